// The native window's transport against a real WebKitGTK page on an Xvfb display of its own:
// the page bridge's contract, events from another thread, the refused navigation and windows,
// the scheme's answers with their policy, long arguments on both their roads (the window's
// module of the web process, and script messages without it), and the order of the setup step,
// the first command and the exit step.
#include <gtest/gtest.h>

#ifdef VANTREL_HAS_WINDOW

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/dispatch.h"
#include "core/text.h"
#include "platform/host/host.h"
#include "shell/gtk/gtk_window.h"
#include "shell/shell.h"
#include "support/temp_dir.h"

namespace vantrel::shell {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A virtual display for this test program; DISPLAY points at it while it lives.
class Display {
  public:
    explicit Display(platform::HostPlatform& host) {
        auto spawned = host.spawn(
            "Xvfb", {"-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"});
        if (auto* c = std::get_if<std::unique_ptr<platform::Child>>(&spawned))
            child_ = std::move(*c);
        if (!child_) return;
        std::string out;
        while (out.find('\n') == std::string::npos) {
            const std::string chunk = child_->read_some(64);
            if (chunk.empty()) return;
            out += chunk;
        }
        name_ = ":" + out.substr(0, out.find('\n'));
        ::setenv("DISPLAY", name_.c_str(), 1);
    }
    ~Display() {
        if (child_) {
            child_->kill();
            child_->wait();
        }
    }
    const std::string& name() const { return name_; }

  private:
    std::unique_ptr<platform::Child> child_;
    std::string name_;
};

// The page reports to the test through the command "mark": `__mark(value)` in the page.
class Marks {
  public:
    void push(std::string args_json) {
        {
            std::lock_guard lock(mutex_);
            marks_.push_back(json::parse(args_json, nullptr, false)["v"]);
        }
        cv_.notify_one();
    }
    // The next mark, or a text saying none came.
    json next() {
        std::unique_lock lock(mutex_);
        if (!cv_.wait_for(lock, 20s, [this] { return !marks_.empty(); }))
            return "no mark within 20 s";
        json m = std::move(marks_.front());
        marks_.pop_front();
        return m;
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<json> marks_;
};

// Long arguments take one of two roads: through the window's module in the web process (the
// road when the module is there) or as script messages (without it).
class NativeWindow : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(Roads, NativeWindow, ::testing::Values(true, false), [](const auto& info) {
    return std::string(info.param ? "ThroughTheModule" : "AsScriptMessages");
});

TEST_P(NativeWindow, CarriesThePageBridgeAndKeepsThePageOnItsOrigin) {
    const bool module = GetParam();
    platform::HostPlatform host;
    Display display(host);
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    testing::TempDir data;

    Shell shell(host, generate_context());
    Dispatcher dispatcher([&shell](std::function<void()> t) { shell.tasks().spawn(std::move(t)); });
    dispatcher.add_sync("app_version",
                        [](const Args&) -> Result<JsonText> { return JsonText{"\"0.2.7\""}; });
    dispatcher.add("apply_tweak", [](const Args& a) -> Result<JsonText> {
        if (a.text("id") == "bad") return fail("Ya esta aplicado.");
        return JsonText{"\"Aplicado.\""};
    });
    // A text longer than one of the pieces the page sends its arguments in, with multi-byte
    // characters and a surrogate pair where the first piece would end (after the 15 characters
    // of `{"id":1,"csv":"`): it must arrive byte for byte.
    constexpr std::size_t kPiece = std::size_t(1) << 22;
    std::string long_text(kPiece - 16, 'a');
    long_text += "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units
    for (int i = 0; i < 1000; ++i) long_text += "\xC3\xB1";
    long_text += std::string(kPiece, 'b') + "\\\"";
    dispatcher.add("bench_import", [&long_text](const Args& a) -> Result<JsonText> {
        const std::string& csv = a.text("csv");
        if (csv == long_text) return JsonText{"\"intact\""};
        // Id 2: the text's last characters beside the id, as they arrived.
        if (a.i64("id") == 2) {
            return JsonText{json::array({2, text::utf8_lossy(csv.substr(csv.size() - 8))}).dump()};
        }
        return JsonText{std::to_string(csv.size())};
    });
    // Whether the last long argument came apart from the arguments' text (the module's road).
    std::atomic<bool> came_apart{false};

    std::atomic<int> setups{0}, exits{0};
    std::atomic<bool> setup_before_first_command{false};
    std::atomic<int> commands{0};
    Marks marks;
    shell.set_setup([&] { ++setups; });
    shell.set_exit([&] { ++exits; });
    shell.set_invoke_handler([&](std::string_view name, ArgsText args, Reply reply) {
        if (commands++ == 0) setup_before_first_command = setups == 1;
        if (name == "mark") {
            marks.push(std::move(args.json));
            reply.resolve("null");
            return true;
        }
        if (name == "bench_import") came_apart = !args.texts.empty();
        return dispatcher.invoke(name, std::move(args), std::move(reply));
    });

    std::thread checks;
    std::vector<std::string> failures;
    WindowOptions options;
    options.data_dir = data.path();
    if (module)
        options.extension_dir = std::filesystem::path(VANTREL_BINARY_DIR) / "webkit-extension";
    options.on_page_loaded = [&](PageWindow& w) {
        if (checks.joinable()) return;
        checks = std::thread([&, window = &w] {
            auto run = [&](const std::string& script) {
                window->evaluate("(function () { var b = window.__VANTREL__;\n" + script +
                                 "\n})();");
                return marks.next();
            };
            auto expect = [&](const std::string& what, const json& got, const json& want) {
                if (got != want)
                    failures.push_back(what + ": got " + got.dump() + ", want " + want.dump());
            };
            window->evaluate(
                "window.__mark = function (v) { return window.__VANTREL__.invoke('mark', { v: v "
                "}); };");

            expect("the bridge", run("__mark(typeof b.invoke + ' ' + typeof b.listen);"),
                   "function function");
            expect("an answer", run("b.invoke('app_version').then(__mark);"), "0.2.7");
            expect("an error",
                   run("b.invoke('apply_tweak', { id: 'bad' }).then(function (v) { __mark(['ok', "
                       "v]); },"
                       " function (e) { __mark(['err', e]); });"),
                   json::array({"err", "Ya esta aplicado."}));
            expect("an unknown command",
                   run("b.invoke('no_such_command', {}).catch(function (e) { __mark(e); });"),
                   not_found_text("no_such_command"));
            expect("a 100 MB argument",
                   run("b.invoke('bench_import', { id: 1, csv: 'x'.repeat(100 * 1024 * 1024) "
                       "}).then(__mark);"),
                   104857600);
            expect("the road of long arguments", bool(came_apart), module);
            expect("the module's function is the bridge's alone",
                   run("__mark(typeof window.__vantrelPipe);"), "undefined");
            // Other arguments beside a long text.
            expect("an id beside a long text",
                   run(R"(b.invoke('bench_import', { id: 2, csv: 'q"\\'.repeat(1 << 19) +)"
                       R"( '\u00f1' }).then(__mark);)"),
                   json::array({2, "q\"\\q\"\\\xC3\xB1"}));
            expect("the road of a long text beside others", bool(came_apart), module);
            // A text that is not well-formed UTF-16 (a lone surrogate) gets the one verdict of
            // the arguments' reader on both roads.
            expect(
                "a lone surrogate",
                run("b.invoke('bench_import', { id: 2, csv: 'x'.repeat(1 << 20) + '\\ud83d' })"
                    ".then(function (v) { __mark(['ok', v]); }, function (e) {"
                    " __mark(String(e).indexOf('surrogate U+D800..U+DBFF must be followed') > 0);"
                    " });"),
                true);
            expect("the road of a lone surrogate", bool(came_apart), false);
            expect("a long text in pieces",
                   run("b.invoke('bench_import', { id: 1, csv: 'a'.repeat((1 << 22) - 16) + "
                       "'\\u{1F600}' +"
                       " '\\u00f1'.repeat(1000) + 'b'.repeat(1 << 22) + '\\\\\"' }).then(__mark);"),
                   "intact");

            // Events sent from this thread reach the page's listener in order; after unlisten
            // none arrive.
            expect("listening",
                   run("b.listen('tick', function (e) { __mark(e); }).then(function (u) {"
                       " window.__unlisten = u; __mark('listening'); });"),
                   "listening");
            for (int n = 1; n <= 3; ++n) shell.emit("tick", "{\"n\":" + std::to_string(n) + "}");
            for (int n = 1; n <= 3; ++n) {
                expect("event " + std::to_string(n), marks.next(),
                       json{{"event", "tick"}, {"payload", {{"n", n}}}});
            }
            expect("unlisten", run("window.__unlisten(); __mark('stopped');"), "stopped");
            shell.emit("tick", "{\"n\":4}");
            expect("no event after unlisten", run("__mark('after');"), "after");

            // The scheme's answers: the page, the empty bridge script, a missing file.
            expect(
                "the page's answer",
                run("fetch('/index.html').then(function (r) { __mark([r.status,"
                    " r.headers.get('Content-Security-Policy'), r.headers.get('Content-Type')]); "
                    "});"),
                json::array({200, content_policy(shell.config(), ""), "text/html; charset=utf-8"}));
            expect("the bridge script",
                   run("fetch('/vantrel-bridge.js').then(function (r) { return r.text(); "
                       "}).then(__mark);"),
                   "");
            expect("a missing file",
                   run("fetch('/missing.js').then(function (r) { __mark(r.status); });"), 404);

            // Elsewhere is refused: no navigation, no new window.
            expect("a new window", run("__mark(window.open('vantrel://app/index.html') === null);"),
                   true);
            expect("navigation away",
                   run("location.href = 'http://127.0.0.1:9/'; setTimeout(function () { "
                       "__mark(location.href); }, 500);"),
                   "vantrel://app/index.html");

            window->close();
        });
    };
    EXPECT_EQ(run_gtk_window(shell, options), 0);
    if (checks.joinable()) checks.join();
    for (const auto& f : failures) ADD_FAILURE() << f;
    EXPECT_TRUE(setup_before_first_command);
    EXPECT_EQ(setups, 1);
    EXPECT_EQ(exits, 1);
}

}  // namespace
}  // namespace vantrel::shell

// In the sanitizer build: GTK, GLib and fontconfig keep their process-wide caches until the
// end, which the leak checker would report.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgio-2.0.so\nleak:libfontconfig."
           "so\n"
           "leak:libgtk-3.so\nleak:libgdk-3.so\nleak:libwebkit2gtk-4.1.so\nleak:"
           "libjavascriptcoregtk-4.1.so\n"
           "leak:libdbus-1.so\nleak:libpango\nleak:libcairo\nleak:libharfbuzz\nleak:libatk\nleak:"
           "libatspi\n";
}

#else

TEST(NativeWindow, NotInThisBuild) {
    GTEST_SKIP() << "this build has no native window";
}

#endif
