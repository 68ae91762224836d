// The native window on Linux: WebKitGTK 4.1. The page is served from memory on the scheme
// "vantrel" (origin vantrel://app, the same at every start, so the page's local storage in the
// data folder persists); the page bridge is a user script; commands arrive through a script
// message handler and their answers and the engine's events are evaluated into the page. No
// network socket is opened.
#include <sodium.h>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <variant>

#include "core/json.h"
#include "core/text.h"
#include "shell/assets.h"
#include "shell/gtk/gtk_window.h"
#include "shell/gtk/toolkit.h"
#include "shell/http_bridge.h"
#include "shell/shell.h"
#include "shell/window.h"

namespace vantrel::shell {

namespace {

constexpr const char* kScheme = "vantrel";
constexpr std::string_view kOrigin = "vantrel://app";
constexpr std::string_view kInvokePath = "/invoke/";
constexpr const char* kKeyHeader = "X-Vantrel-Key";
constexpr const char* kLengthHeader = "X-Vantrel-Length";

// The page bridge, injected into our page's top frame before any of its scripts run: the same
// contract as the loopback bridge. A command is a POST of its JSON arguments to
// vantrel://app/invoke/<name>, answered with the command's JSON (200) or its error (4xx); the
// request carries the window's key, which only this script holds, so no other frame and no
// other page can call. `window.__VANTREL_NATIVE__.dispatch` is where the window delivers events.
// "@KEY@" is replaced by the window's key.
constexpr std::string_view kBridge = R"JS((function () {
  'use strict';
  if (window.__VANTREL__) return;
  var send = window.fetch.bind(window);
  var KEY = '@KEY@';
  var listeners = new Map();
  function parse(text) {
    if (text === '') return null;
    try { return JSON.parse(text); } catch (e) { return text; }
  }
  function invoke(name, args) {
    var text;
    try {
      text = JSON.stringify(args === undefined || args === null ? {} : args);
    } catch (e) {
      return Promise.reject(String(e));
    }
    return send('vantrel://app/invoke/' + encodeURIComponent(String(name)), {
      method: 'POST',
      cache: 'no-store',
      // The length in characters: the engine reserves the body's buffer from it.
      headers: { 'Content-Type': 'application/json', 'X-Vantrel-Key': KEY, 'X-Vantrel-Length': String(text.length) },
      body: text
    }).then(function (res) {
      return res.text().then(function (answer) {
        var value = parse(answer);
        if (res.ok) return value;
        throw value;
      });
    }, function (e) { console.log('FETCHFAIL ' + String(e)); throw String(e); });
  }
  function listen(event, handler) {
    var name = String(event);
    var set = listeners.get(name);
    if (!set) { set = new Set(); listeners.set(name, set); }
    var entry = function (payload) { handler({ event: name, payload: payload }); };
    set.add(entry);
    return Promise.resolve(function () { set.delete(entry); });
  }
  function dispatch(event, json) {
    var set = listeners.get(event);
    if (!set || set.size === 0) return;
    var payload = parse(json);
    Array.from(set).forEach(function (fn) {
      try { fn(payload); } catch (e) { setTimeout(function () { throw e; }); }
    });
  }
  function fixed(name, value) {
    Object.defineProperty(window, name, { value: Object.freeze(value), writable: false, configurable: false });
  }
  fixed('__VANTREL__', { invoke: invoke, listen: listen });
  fixed('__VANTREL_NATIVE__', { dispatch: dispatch });
})();
)JS";

// For the window test only (VANTREL_WINDOW_PROBE=<file>): what the page shows, written to the
// file a few times a second, with every policy violation and script error since the page's
// start. It also keeps one value in local storage, so that a second start can show that the
// stored data survived.
const char* kProbeWatch = R"JS((function () {
  var seen = [];
  Object.defineProperty(window, '__vantrelProblems', { value: seen });
  document.addEventListener('securitypolicyviolation', function (e) {
    seen.push('policy: ' + e.violatedDirective + ' ' + e.blockedURI);
  });
  window.addEventListener('error', function (e) { seen.push('error: ' + e.message); });
  window.addEventListener('unhandledrejection', function (e) { seen.push('rejection: ' + String(e.reason)); });
})();
)JS";

const char* kProbe = R"JS(
if (!window.__vantrelProbe) {
  window.__vantrelProbe = { stored: localStorage.getItem('vantrel.probe'), written: String(Date.now()) };
  localStorage.setItem('vantrel.probe', window.__vantrelProbe.written);
}
var foot = document.querySelector('.sidebar-foot div');
var paint = performance.getEntriesByName('first-contentful-paint')[0];
return JSON.stringify({
  title: document.title,
  footer: foot ? foot.textContent : null,
  nav: document.querySelectorAll('.nav-btn').length,
  badges: Array.from(document.querySelectorAll('.topbar .badge')).map(function (b) { return b.textContent; }),
  first_paint: paint ? performance.timeOrigin + paint.startTime : null,
  stored: window.__vantrelProbe.stored,
  written: window.__vantrelProbe.written,
  problems: window.__vantrelProblems || ['no watch']
});
)JS";

bool in_origin(const char* uri) {
    if (!uri) return false;
    const std::string_view u = uri;
    return u.starts_with(kOrigin) && u.size() > kOrigin.size() && u[kOrigin.size()] == '/';
}

// A command's name as the page encoded it in the path: %XX decoded, anything else (a malformed
// sequence too) kept as it is.
std::string percent_decode(std::string_view s) {
    auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            const int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

std::string random_key() {
    if (sodium_init() < 0) fatal("libsodium no se pudo iniciar");
    unsigned char raw[32];
    randombytes_buf(raw, sizeof raw);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : raw) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

std::string json_string(std::string_view text) {
    std::string out;
    append_json_string(out, text);
    return out;
}

// Answers a command's request with a JSON body, which the response's stream owns.
void finish(WebKitURISchemeRequest* request, guint status, std::string json) {
    auto* owned = new std::string(std::move(json));
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
        owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    const gint64 size = gint64(g_bytes_get_size(bytes));
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_status(response, status, nullptr);
    webkit_uri_scheme_response_set_content_type(response, "application/json");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", "application/json");
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

struct Refusal {
    guint status;
    std::string text;
};

// A command's body, read from the request straight into the one buffer that becomes the
// command's arguments; `hint` is the size the page announced (its length in characters, the
// size in bytes of an ASCII text), so the usual body is read with no reallocation.
std::variant<std::string, Refusal> read_body(WebKitURISchemeRequest* request, std::size_t hint) {
    constexpr std::size_t kLimit = HttpBridge::kBodyLimit;
    std::string body;
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (!stream) return body;
    // One byte past the limit shows a body that is too large.
    body.resize(std::clamp<std::size_t>(hint, 64, kLimit + 1));
    std::size_t have = 0;
    bool failed = false;
    while (true) {
        if (have == body.size()) {
            if (body.size() > kLimit) break;
            body.resize(std::min(body.size() * 2, kLimit + 1));
        }
        const gssize n =
            g_input_stream_read(stream, body.data() + have, body.size() - have, nullptr, nullptr);
        if (n < 0) failed = true;
        if (n <= 0) break;
        have += static_cast<std::size_t>(n);
    }
    g_object_unref(stream);
    if (failed) return Refusal{400, "Peticion no valida."};
    if (have > kLimit) {
        return Refusal{413, "El cuerpo de la peticion supera el limite de " +
                                std::to_string(kLimit >> 20) + " MiB."};
    }
    body.resize(have);
    return body;
}

// Work for the GTK main loop, from any thread.
gboolean run_posted(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

void on_main(std::function<void()> work) {
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, run_posted, new std::function<void()>(std::move(work)),
                    delete_posted);
}

class GtkLoop final : public MainLoop {
  public:
    explicit GtkLoop(GMainLoop* loop) : loop_(loop) {}
    void post(std::function<void()> work) override { on_main(std::move(work)); }
    void quit() override { g_main_loop_quit(loop_); }

  private:
    GMainLoop* loop_;
};

gboolean on_signal(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_CONTINUE;
}

class NativeWindow final : public PageWindow {
  public:
    NativeWindow(Shell& shell, GMainLoop* loop, const WindowOptions& options)
        : shell_(shell), loop_(loop), options_(options) {
        if (const char* p = std::getenv("VANTREL_WINDOW_PROBE"); p && *p) probe_path_ = p;
    }

    void open();
    void closed();

    // Window, PageWindow: callable from any thread; the work runs on the main thread.
    bool set_title(const std::string& title) override {
        on_main([this, title] {
            if (window_) gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
        });
        return true;
    }
    bool unminimize() override {
        on_main([this] {
            if (window_) gtk_window_deiconify(GTK_WINDOW(window_));
        });
        return true;
    }
    bool show() override {
        on_main([this] {
            if (window_) gtk_widget_show(window_);
        });
        return true;
    }
    bool set_focus() override {
        on_main([this] {
            if (window_) gtk_window_present(GTK_WINDOW(window_));
        });
        return true;
    }
    void evaluate(std::string script) override {
        on_main([this, script = std::move(script)] {
            if (view_) {
                webkit_web_view_evaluate_javascript(view_, script.data(), gssize(script.size()),
                                                    nullptr, nullptr, nullptr, nullptr, nullptr);
            }
        });
    }
    void close() override {
        on_main([this] {
            if (window_) gtk_window_close(GTK_WINDOW(window_));
        });
    }

  private:
    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
        return nullptr;
    }
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_probe_tick(gpointer self);
    static void on_probe_result(GObject* view, GAsyncResult* result, gpointer self);

    // Calls `window.__VANTREL_NATIVE__.<fn>` in the page with arguments passed as values, never
    // spliced into the script's text.
    void call_page(const char* body, GVariant* arguments);
    void serve_page(WebKitURISchemeRequest* request, const char* path);
    void command(WebKitURISchemeRequest* request, std::string_view path);
    bool from_our_page(WebKitURISchemeRequest* request) const;
    void drain_events();
    void set_icon();

    Shell& shell_;
    GMainLoop* loop_;
    WindowOptions options_;
    std::string probe_path_;
    GtkWidget* window_ = nullptr;  // main thread only; null once destroyed
    WebKitWebView* view_ = nullptr;
    const std::string key_ = random_key();  // what the page bridge shows with each command
    std::shared_ptr<Subscription> events_;
    std::atomic<bool> drain_scheduled_{false};
    int probe_ticks_ = 0;
};

void NativeWindow::open() {
    const std::filesystem::path base = options_.data_dir / "webview";
    WebKitWebsiteDataManager* data =
        webkit_website_data_manager_new("base-data-directory", (base / "data").c_str(),
                                        "base-cache-directory", (base / "cache").c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(context, kScheme, on_scheme_request, this, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(context), kScheme);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string pattern = std::string(kOrigin) + "/*";
    const char* allow[] = {pattern.c_str(), nullptr};
    std::string script(kBridge);
    script.replace(script.find("@KEY@"), 5, key_);
    WebKitUserScript* bridge =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, bridge);
    webkit_user_script_unref(bridge);
    if (!probe_path_.empty()) {
        WebKitUserScript* watch =
            webkit_user_script_new(kProbeWatch, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
        webkit_user_content_manager_add_script(content, watch);
        webkit_user_script_unref(watch);
    }

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                         "user-content-manager", content, nullptr));
    g_object_unref(content);
    g_object_unref(context);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    if (std::getenv("VT_DEBUG"))
        reinterpret_cast<void (*)(WebKitSettings*, gboolean)>(toolkit::function(
            "webkit_settings_set_enable_write_console_messages_to_stdout"))(settings, TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);

    const WindowConfig& wc = shell_.config().window;
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), wc.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), wc.width, wc.height);
    GdkGeometry min{};
    min.min_width = wc.min_width;
    min.min_height = wc.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &min, GDK_HINT_MIN_SIZE);
    set_icon();
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);

    // Events from any thread are drained on the main loop; one drain is scheduled at a time.
    events_ = shell_.events().subscribe(256, [this] {
        if (!drain_scheduled_.exchange(true)) on_main([this] { drain_events(); });
    });

    gtk_widget_show_all(window_);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    webkit_web_view_load_uri(view_, (std::string(kOrigin) + "/" + wc.url).c_str());
}

void NativeWindow::closed() {
    if (events_) shell_.events().unsubscribe(events_);
    if (window_) gtk_widget_destroy(window_);
}

void NativeWindow::set_icon() {
    // The emblem of the embedded interface; without it the window simply has no icon.
    for (std::string_view path : asset_paths()) {
        if (!path.starts_with("/assets/vantrel-emblem") || !path.ends_with(".png")) continue;
        const Asset* a = find_asset(path);
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
        const bool ok = gdk_pixbuf_loader_write(
            loader, reinterpret_cast<const guchar*>(a->body.data()), a->body.size(), nullptr);
        if (gdk_pixbuf_loader_close(loader, nullptr) && ok) {
            if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) {
                gtk_window_set_icon(GTK_WINDOW(window_), icon);
            }
        }
        g_object_unref(loader);
        return;
    }
}

void NativeWindow::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
    auto* w = static_cast<NativeWindow*>(self);
    const char* path = webkit_uri_scheme_request_get_path(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (std::getenv("VT_DEBUG")) {
        std::fprintf(stderr, "REQ %s %s %s\n", method ? method : "-", path ? path : "-",
                     webkit_uri_scheme_request_get_uri(request));
        if (auto* h = webkit_uri_scheme_request_get_http_headers(request)) {
            for (const char* k : {"Origin", "X-Vantrel-Key", "X-Vantrel-Length", "Content-Length",
                                  "Content-Type"}) {
                const char* v = soup_message_headers_get_one(h, k);
                std::fprintf(stderr, "  %s: %s\n", k, v ? v : "(none)");
            }
        }
    }
    if (path && method && std::string_view(method) == "POST" &&
        std::string_view(path).starts_with(kInvokePath)) {
        w->command(request, path);
    } else {
        w->serve_page(request, path);
    }
}

void NativeWindow::serve_page(WebKitURISchemeRequest* request, const char* path) {
    // Only our own origin has files; the injected bridge makes the page's bridge script empty.
    const bool ours = in_origin(webkit_uri_scheme_request_get_uri(request)) && path;
    const PageResponse page = page_response(shell_.config(), ours ? path : "", "", "");
    // The bytes live as long as the process: the stream does not copy them.
    GInputStream* stream =
        g_memory_input_stream_new_from_data(page.body.data(), gssize(page.body.size()), nullptr);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, gint64(page.body.size()));
    webkit_uri_scheme_response_set_status(response, guint(page.status),
                                          page.status == 200 ? "OK" : "Not Found");
    const std::string mime = page.content_type.substr(0, page.content_type.find(';'));
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", page.content_type.c_str());
    for (const auto& [name, value] : page.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

bool NativeWindow::from_our_page(WebKitURISchemeRequest* request) const {
    // Our page, loaded in our view, from its top frame: only the bridge injected there knows
    // the key, and the browser sets the Origin of a frame of any other origin.
    if (!view_ || webkit_uri_scheme_request_get_web_view(request) != view_) return false;
    if (!in_origin(webkit_web_view_get_uri(view_)) ||
        !in_origin(webkit_uri_scheme_request_get_uri(request))) {
        return false;
    }
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    if (!headers) return false;
    const char* origin = soup_message_headers_get_one(headers, "Origin");
    const char* key = soup_message_headers_get_one(headers, kKeyHeader);
    return (!origin || origin == kOrigin) && key && key_.size() == std::strlen(key) &&
           sodium_memcmp(key, key_.data(), key_.size()) == 0;
}

void NativeWindow::command(WebKitURISchemeRequest* request, std::string_view path) {
    if (!from_our_page(request)) {
        finish(request, 403, "\"Origen no permitido.\"");
        return;
    }
    std::size_t hint = 0;
    if (const char* length = soup_message_headers_get_one(
            webkit_uri_scheme_request_get_http_headers(request), kLengthHeader)) {
        hint = static_cast<std::size_t>(std::strtoull(length, nullptr, 10));
    }
    auto body = read_body(request, hint);
    if (const auto* refused = std::get_if<Refusal>(&body)) {
        finish(request, refused->status, json_string(refused->text));
        return;
    }
    // The request stays ours until its answer, which may come from any thread.
    g_object_ref(request);
    shell_.invoke(text::utf8_lossy(percent_decode(path.substr(kInvokePath.size()))),
                  std::move(std::get<std::string>(body)), [request](bool ok, std::string json) {
                      on_main([request, ok, json = std::move(json)]() mutable {
                          finish(request, ok ? 200 : 400, std::move(json));
                          g_object_unref(request);
                      });
                  });
}

void NativeWindow::drain_events() {
    drain_scheduled_ = false;
    for (const auto& e : events_->drain()) {
        if (!view_) return;
        std::string payload = e->payload;
        if (!g_utf8_validate(payload.data(), gssize(payload.size()), nullptr)) {
            payload = text::utf8_lossy(payload);
        }
        GVariantDict args;
        g_variant_dict_init(&args, nullptr);
        g_variant_dict_insert_value(&args, "event", g_variant_new_string(e->name.c_str()));
        g_variant_dict_insert_value(&args, "json", g_variant_new_string(payload.c_str()));
        call_page("window.__VANTREL_NATIVE__.dispatch(event, json);", g_variant_dict_end(&args));
    }
}

void NativeWindow::call_page(const char* body, GVariant* arguments) {
    webkit_web_view_call_async_javascript_function(view_, body, -1, arguments, nullptr, nullptr,
                                                   nullptr, nullptr, nullptr);
}

gboolean NativeWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer) {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            // The window shows our page only: navigation elsewhere is refused.
            auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
            WebKitURIRequest* request = webkit_navigation_action_get_request(
                webkit_navigation_policy_decision_get_navigation_action(nav));
            if (in_origin(webkit_uri_request_get_uri(request))) {
                webkit_policy_decision_use(decision);
            } else {
                webkit_policy_decision_ignore(decision);
            }
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            webkit_policy_decision_ignore(decision);  // one window only
            return TRUE;
        default:
            return FALSE;
    }
}

void NativeWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* w = static_cast<NativeWindow*>(self);
    if (event != WEBKIT_LOAD_FINISHED) return;
    if (w->options_.on_page_loaded) w->options_.on_page_loaded(*w);
    if (!w->probe_path_.empty() && w->probe_ticks_ == 0) {
        w->probe_ticks_ = 1;
        g_timeout_add(200, on_probe_tick, w);
    }
}

void NativeWindow::on_destroy(GtkWidget*, gpointer self) {
    auto* w = static_cast<NativeWindow*>(self);
    w->window_ = nullptr;
    w->view_ = nullptr;
    g_main_loop_quit(w->loop_);
}

gboolean NativeWindow::on_probe_tick(gpointer self) {
    auto* w = static_cast<NativeWindow*>(self);
    if (!w->view_ || ++w->probe_ticks_ > 300) return G_SOURCE_REMOVE;
    webkit_web_view_call_async_javascript_function(w->view_, kProbe, -1, nullptr, nullptr, nullptr,
                                                   nullptr, on_probe_result, w);
    return G_SOURCE_CONTINUE;
}

void NativeWindow::on_probe_result(GObject* view, GAsyncResult* result, gpointer self) {
    auto* w = static_cast<NativeWindow*>(self);
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                            result, nullptr);
    if (!value) return;
    gchar* text = jsc_value_to_string(value);
    nlohmann::json out;
    if (w->window_) {
        GtkWindow* win = GTK_WINDOW(w->window_);
        int width = 0, height = 0;
        gtk_window_get_size(win, &width, &height);
        out["window_title"] = gtk_window_get_title(win);
        out["window_size"] = {width, height};
        out["window_icon"] = gtk_window_get_icon(win) != nullptr;
    }
    out["page"] = nlohmann::json::parse(text ? text : "", nullptr, false);
    g_free(text);
    g_object_unref(value);
    const std::string tmp = w->probe_path_ + ".tmp";
    {
        std::ofstream f(tmp, std::ios::trunc);
        f << out.dump() << "\n";
    }
    std::rename(tmp.c_str(), w->probe_path_.c_str());
}

}  // namespace

int run_gtk_window(Shell& shell, const WindowOptions& options) {
    if (const auto opened = toolkit::open(); !opened) {
        std::fprintf(stderr,
                     "No se pudo abrir la ventana de Vantrel: falta WebKitGTK (%s). Usa `vantrel "
                     "--serve` para abrir la interfaz en un navegador.\n",
                     opened.error().c_str());
        return 1;
    }
    g_set_prgname("vantrel");
    g_set_application_name(shell.config().product_name.c_str());
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fputs(
            "No se pudo abrir la ventana de Vantrel: no hay pantalla disponible. Usa `vantrel "
            "--serve` para abrir la interfaz en un navegador.\n",
            stderr);
        return 1;
    }
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    GtkLoop main_loop(loop);
    shell.set_main_loop(&main_loop);
    // The setup step runs on the main loop before the first invocation is dispatched.
    main_loop.post([&shell] { shell.run_setup(); });

    // Kept for the life of the process: other threads may still hold it through `App::window`.
    auto* window = new NativeWindow(shell, loop, options);
    window->open();
    shell.add_window(shell.config().window.label, window);

    const guint signals[] = {g_unix_signal_add(SIGINT, on_signal, loop),
                             g_unix_signal_add(SIGTERM, on_signal, loop),
                             g_unix_signal_add(SIGHUP, on_signal, loop)};
    g_main_loop_run(loop);
    for (guint s : signals) g_source_remove(s);

    shell.remove_window(shell.config().window.label);
    window->closed();
    shell.run_exit();
    shell.set_main_loop(nullptr);
    g_main_loop_unref(loop);
    return 0;
}

int run_window(Shell& shell, platform::Platform&, const std::filesystem::path& data_dir) {
    return run_gtk_window(shell, {.data_dir = data_dir, .on_page_loaded = {}});
}

}  // namespace vantrel::shell
