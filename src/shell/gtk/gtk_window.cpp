// The native window on Linux: WebKitGTK 4.1. The page is served from memory on the scheme
// "vantrel" (origin vantrel://app, the same at every start, so the page's local storage in the
// data folder persists); the page bridge is a user script; commands arrive through a script
// message handler (those with long texts through the window's module of the web process, as
// one memory file) and their answers and the engine's events are evaluated into the page. No
// network socket is opened.
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "core/json.h"
#include "core/text.h"
#include "shell/assets.h"
#include "shell/gtk/gtk_window.h"
#include "shell/gtk/page_bridge.h"
#include "shell/gtk/piped_call.h"
#include "shell/gtk/toolkit.h"
#include "shell/shell.h"
#include "shell/window.h"

namespace vantrel::shell {

namespace {

constexpr const char* kScheme = "vantrel";
constexpr std::string_view kOrigin = "vantrel://app";
constexpr const char* kChannel = "vantrel";
// What the window's module in the web process sends for a call with long texts (see
// web_process/page_channel.cpp): (d id, s name, t rest's size, a(st) each text's key and size),
// one descriptor with the bytes.
constexpr const char* kPipeMessage = "vantrel.invoke";
constexpr const char* kPipeParameters = "(dsta(stb))";

// The page bridge, injected into our page before any of its scripts run: the same contract as
// the loopback bridge. `window.__VANTREL_NATIVE__` is where the window delivers answers and
// events.
// (It lives in page_bridge.js; the build embeds it.)
const char* kBridge = generated::kPageBridge;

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

// Runs as the body of an async function, so its return value comes back to on_probe_result. The
// guard at the top makes the storage step happen once per page load: the old value is read before
// the new one replaces it, so stored holds what the previous load wrote.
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

// The character after the origin must be a slash, since a bare prefix test would also accept a
// host that merely begins with app, such as app2. The origin alone, with nothing after it, is
// refused too.
bool in_origin(const char* uri) {
    if (!uri) return false;
    const std::string_view u = uri;
    return u.starts_with(kOrigin) && u.size() > kOrigin.size() && u[kOrigin.size()] == '/';
}

// Work for the GTK main loop, from any thread.
gboolean run_posted(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    // Each piece of work runs once; removing the source makes GLib call delete_posted, which frees
    // the function object.
    return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

// The work does not run inside this call, even on the main thread: it waits for an idle turn of
// the loop. The function moves to the heap because a C callback carries just a pointer.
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
    // Keeps the source installed, because run_gtk_window removes all three by id afterwards and
    // GLib complains about an id that is already gone.
    return G_SOURCE_CONTINUE;
}

// Joins the page, the shell and the GTK widgets. Calls come in through on_message or
// on_user_message, go to the shell together with the number of the current page, and return
// through answer; events arrive through a subscription and leave through drain_events. Widgets and
// page state belong to the main thread, so other threads post work instead of touching them. The
// object outlives its widgets: work that runs late finds null pointers and does nothing.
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
        // The title is captured by value, since the caller's string may be gone when the work
        // runs. The result true means only that the work was posted.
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
    // Asks for a normal close, which destroys the window; on_destroy then ends the main loop, and
    // run_gtk_window goes on to shut down.
    void close() override {
        on_main([this] {
            if (window_) gtk_window_close(GTK_WINDOW(window_));
        });
    }

  private:
    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
    static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                           gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
        return nullptr;
    }
    static gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_probe_tick(gpointer self);
    static void on_probe_result(GObject* view, GAsyncResult* result, gpointer self);

    // Calls `window.__VANTREL_NATIVE__.<fn>` in the page with arguments passed as values, never
    // spliced into the script's text.
    void call_page(const char* body, GVariant* arguments);
    void invoke(double id, const char* name, std::string args_json);
    void add_piece(double id, const char* name, JSCValue* piece, double end, double total);
    void answer(double id, unsigned page, bool ok, std::string json);
    void drain_events();
    void set_icon();

    Shell& shell_;
    GMainLoop* loop_;
    WindowOptions options_;
    std::string probe_path_;
    GtkWidget* window_ = nullptr;  // main thread only; null once destroyed
    WebKitWebView* view_ = nullptr;
    unsigned page_ = 0;  // counts loads: answers for an earlier page are dropped
    // Arguments texts that arrive in pieces, by call, until their last piece (main thread).
    std::map<double, std::string> pieces_;
    std::shared_ptr<Subscription> events_;
    // True from the moment a drain is posted until that drain starts.
    std::atomic<bool> drain_scheduled_{false};
    // Zero until the first finished load starts the probe's timer; it then counts up and is not
    // set back, so a reload starts no second timer.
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
    if (!options_.extension_dir.empty()) {
        webkit_web_context_set_web_extensions_directory(context, options_.extension_dir.c_str());
    }
    webkit_web_context_register_uri_scheme(context, kScheme, on_scheme_request, this, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(context), kScheme);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string pattern = std::string(kOrigin) + "/*";
    const char* allow[] = {pattern.c_str(), nullptr};
    WebKitUserScript* bridge =
        webkit_user_script_new(kBridge, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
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
    g_signal_connect(content, (std::string("script-message-received::") + kChannel).c_str(),
                     G_CALLBACK(on_message), this);
    webkit_user_content_manager_register_script_message_handler(content, kChannel);

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                         "user-content-manager", content, nullptr));
    g_object_unref(content);
    g_object_unref(context);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "user-message-received", G_CALLBACK(on_user_message), this);

    const WindowConfig& wc = shell_.config().window;
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), wc.title.c_str());
    // The size fits the work area of the screen the window opens on (its primary monitor).
    GdkRectangle area{0, 0, 0, 0};
    if (GdkDisplay* display = gdk_display_get_default()) {
        GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
        if (!monitor && gdk_display_get_n_monitors(display) > 0)
            monitor = gdk_display_get_monitor(display, 0);
        if (monitor) gdk_monitor_get_workarea(monitor, &area);
    }
    const WindowSize size = fit_window(wc, area.width, area.height);
    gtk_window_set_default_size(GTK_WINDOW(window_), size.width, size.height);
    GdkGeometry min{};
    min.min_width = size.min_width;
    min.min_height = size.min_height;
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
    // Unsubscribing comes first so that no new events are queued for a window about to go. If the
    // user closed the window, on_destroy has already cleared window_ and the widget is not
    // destroyed twice.
    if (events_) shell_.events().unsubscribe(events_);
    if (window_) gtk_widget_destroy(window_);
}

void NativeWindow::set_icon() {
    // The emblem of the embedded interface; without it the window simply has no icon.
    for (std::string_view path : asset_paths()) {
        // The part of the name in between may vary, so the prefix and the ending decide; the first
        // match is used, even if it then fails to decode.
        if (!path.starts_with("/assets/vantrel-emblem") || !path.ends_with(".png")) continue;
        const Asset* a = find_asset(path);
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
        const bool ok = gdk_pixbuf_loader_write(
            loader, reinterpret_cast<const guchar*>(a->body.data()), a->body.size(), nullptr);
        // The close stands first in the condition so that it runs after a failed write as well; a
        // loader must be closed before its last reference goes.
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
    // Only our own origin has files; the injected bridge makes the page's bridge script empty.
    const char* path = webkit_uri_scheme_request_get_path(request);
    const bool ours = in_origin(webkit_uri_scheme_request_get_uri(request)) && path;
    // A request from outside our origin is looked up as an empty path. The empty transport origin
    // leaves the content policy as configured, since there is no network address to add to it.
    const PageResponse page = page_response(w->shell_.config(), ours ? path : "", "", "");

    // The bytes live as long as the process: the stream does not copy them.
    GInputStream* stream =
        g_memory_input_stream_new_from_data(page.body.data(), gssize(page.body.size()), nullptr);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, gint64(page.body.size()));
    webkit_uri_scheme_response_set_status(response, guint(page.status),
                                          page.status == 200 ? "OK" : "Not Found");
    // The charset is cut off here and stays in the header below: text/html; charset=utf-8 gives
    // text/html. A type without a semicolon, such as image/png, is kept whole because find returns
    // npos.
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

// Receives one message from the bridge's post function. A message with args is a whole call; one
// with piece, end and total is part of a long arguments text and goes to add_piece. Messages of
// another shape are ignored without an answer.
void NativeWindow::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                              gpointer self) {
    auto* w = static_cast<NativeWindow*>(self);
    // Commands come only from our own page.
    if (!w->view_ || !in_origin(webkit_web_view_get_uri(w->view_))) return;
    JSCValue* message = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_object(message)) return;
    // Each lookup returns a new reference, also for a property the message lacks, which reads as
    // undefined. That is why all four are released at the end, whichever branch ran.
    JSCValue* id = jsc_value_object_get_property(message, "id");
    JSCValue* name = jsc_value_object_get_property(message, "name");
    JSCValue* args = jsc_value_object_get_property(message, "args");
    JSCValue* piece = jsc_value_object_get_property(message, "piece");
    if (jsc_value_is_number(id) && jsc_value_is_string(name)) {
        const double call = jsc_value_to_double(id);
        gchar* n = jsc_value_to_string(name);
        if (jsc_value_is_string(args)) {
            // Taken as bytes with a size, so a NUL inside the text does not cut it short. For an
            // empty text the data pointer may be null, and a std::string must not be built from
            // null.
            GBytes* a = jsc_value_to_string_as_bytes(args);
            gsize size = 0;
            const auto* bytes = static_cast<const char*>(g_bytes_get_data(a, &size));
            std::string args_json(bytes ? bytes : "", size);
            g_bytes_unref(a);
            w->invoke(call, n, std::move(args_json));
        } else if (jsc_value_is_string(piece)) {
            JSCValue* end = jsc_value_object_get_property(message, "end");
            JSCValue* total = jsc_value_object_get_property(message, "total");
            if (jsc_value_is_number(end) && jsc_value_is_number(total)) {
                w->add_piece(call, n, piece, jsc_value_to_double(end), jsc_value_to_double(total));
            }
            g_object_unref(total);
            g_object_unref(end);
        }
        g_free(n);
    }
    g_object_unref(piece);
    g_object_unref(args);
    g_object_unref(name);
    g_object_unref(id);
}

// Notes the page number at the moment of the call; the answer may come much later, and answer()
// needs the number to tell whether the page that asked is still there.
void NativeWindow::invoke(double id, const char* name, std::string args_json) {
    const unsigned page = page_;
    shell_.invoke(
        name, ArgsText(std::move(args_json)),
        [this, id, page](bool ok, std::string json) { answer(id, page, ok, std::move(json)); });
}

// Collects the pieces of one call in the order they arrive and invokes it when end reaches total.
// The bridge cuts at 4,194,304 characters, so an ASCII text of 10,000,000 arrives with end at
// 4,194,304, then 8,388,608, then 10,000,000, and the third piece completes it. Both numbers count
// UTF-16 units while the stored text is UTF-8, so the text's own size can't tell when it is
// complete.
void NativeWindow::add_piece(double id, const char* name, JSCValue* piece, double end,
                             double total) {
    auto [it, first] = pieces_.try_emplace(id);
    std::string& text = it->second;
    // The length in characters is the length in bytes of an ASCII text (the usual JSON).
    if (first && total > 0 && total < 1e10) text.reserve(static_cast<std::size_t>(total));
    GBytes* bytes = jsc_value_to_string_as_bytes(piece);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    if (data) text.append(data, size);
    g_bytes_unref(bytes);
    if (end < total) return;
    // The reference text points into the map's entry, so the string is moved out before erase
    // destroys that entry.
    std::string args_json = std::move(text);
    pieces_.erase(it);
    invoke(id, name, std::move(args_json));
}

// A call from the module in the web process: its arguments' bytes are read from the memory
// file on a task, put together as the arguments' JSON text and invoked from there.
gboolean NativeWindow::on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer self) {
    auto* w = static_cast<NativeWindow*>(self);
    if (g_strcmp0(webkit_user_message_get_name(message), kPipeMessage) != 0) return FALSE;
    // Commands come only from our own page.
    if (!w->view_ || !in_origin(webkit_web_view_get_uri(w->view_))) return TRUE;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    GUnixFDList* fds = webkit_user_message_get_fd_list(message);
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kPipeParameters)) || !fds ||
        g_unix_fd_list_get_length(fds) != 1) {
        return TRUE;
    }
    PipedCall call;
    const char* name = nullptr;
    GVariantIter* texts = nullptr;
    g_variant_get(parameters, "(d&sta(stb))", &call.id, &name, &call.rest_size, &texts);
    call.name = name;
    const char* key = nullptr;
    guint64 size = 0;
    gboolean file = FALSE;
    while (g_variant_iter_next(texts, "(&stb)", &key, &size, &file)) {
        call.texts.push_back({key, size, file != FALSE});
    }
    g_variant_iter_free(texts);
    call.fd = g_unix_fd_list_get(fds, 0, nullptr);  // a duplicate of ours to close
    const unsigned page = w->page_;
    w->shell_.tasks().spawn([w, page, call = std::move(call)]() mutable {
        auto args = read_piped_args(call);
        ::close(call.fd);
        if (!args) {
            w->answer(call.id, page, false, json_string(args.error()));
            return;
        }
        w->shell_.invoke(std::move(call.name), std::move(*args),
                         [w, id = call.id, page](bool ok, std::string json) {
                             w->answer(id, page, ok, std::move(json));
                         });
    });
    return TRUE;
}

// Callable from any thread: the check against page_ and the call into the page run on the main
// loop. An answer for page 1 that arrives after a reload has made page_ 2 is dropped; the new page
// numbers its calls from 1 again, so the id could match a different call.
void NativeWindow::answer(double id, unsigned page, bool ok, std::string json) {
    on_main([this, id, page, ok, json = std::move(json)]() mutable {
        if (!view_ || page != page_) return;
        // A GVariant string must be valid UTF-8, so broken bytes are replaced first; the check
        // spares valid text the conversion.
        if (!g_utf8_validate(json.data(), gssize(json.size()), nullptr))
            json = text::utf8_lossy(json);
        GVariantDict args;
        g_variant_dict_init(&args, nullptr);
        g_variant_dict_insert_value(&args, "id", g_variant_new_double(id));
        g_variant_dict_insert_value(&args, "ok",
                                    g_variant_new_int32(ok ? 1 : 0));  // no booleans here
        g_variant_dict_insert_value(&args, "json", g_variant_new_string(json.c_str()));
        call_page("window.__VANTREL_NATIVE__.answer(id, ok, json);", g_variant_dict_end(&args));
    });
}

void NativeWindow::drain_events() {
    // Cleared before the queue is read. In the other order, an event pushed after the read but
    // before the clearing would find the flag still set, post no drain and stay queued until the
    // next event.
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

// The callers check view_ first, as this does not. The length -1 means that body ends at its NUL,
// the null world selects the page's own, where the bridge lives, and without a callback the result
// is dropped.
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
    if (event == WEBKIT_LOAD_COMMITTED) {
        // A commit is the point where the new document replaces the old one. The count moves here,
        // so calls still unanswered from the old page carry an earlier number and their answers
        // are dropped.
        ++w->page_;
        w->pieces_.clear();  // what an earlier page began to send
    }
    if (event != WEBKIT_LOAD_FINISHED) return;
    if (w->options_.on_page_loaded) w->options_.on_page_loaded(*w);
    if (!w->probe_path_.empty() && w->probe_ticks_ == 0) {
        w->probe_ticks_ = 1;
        g_timeout_add(200, on_probe_tick, w);
    }
}

// Runs both when the user closes the window and when closed() destroys it. In the second case the
// loop has already ended and quitting it again has no effect.
void NativeWindow::on_destroy(GtkWidget*, gpointer self) {
    auto* w = static_cast<NativeWindow*>(self);
    w->window_ = nullptr;
    w->view_ = nullptr;
    g_main_loop_quit(w->loop_);
}

gboolean NativeWindow::on_probe_tick(gpointer self) {
    auto* w = static_cast<NativeWindow*>(self);
    // The count starts at 1 and is raised before the test, so at most 299 probes run, 200 ms
    // apart, for about a minute, and the next tick removes the timer.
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
    // The script's result arrives later than the tick that asked for it, so the window may be gone
    // by now; the page's part is then written without the window's.
    if (w->window_) {
        GtkWindow* win = GTK_WINDOW(w->window_);
        int width = 0, height = 0;
        gtk_window_get_size(win, &width, &height);
        out["window_title"] = gtk_window_get_title(win);
        out["window_size"] = {width, height};
        out["window_icon"] = gtk_window_get_icon(win) != nullptr;
    }
    // With exceptions off, text that isn't JSON gives a discarded value instead of throwing
    // through a C callback.
    out["page"] = nlohmann::json::parse(text ? text : "", nullptr, false);
    g_free(text);
    g_object_unref(value);
    // Written beside the target and renamed over it, so a reader sees a complete file, old or new.
    // The inner block closes the stream first, which flushes the last bytes before the rename.
    const std::string tmp = w->probe_path_ + ".tmp";
    {
        std::ofstream f(tmp, std::ios::trunc);
        f << out.dump() << "\n";
    }
    std::rename(tmp.c_str(), w->probe_path_.c_str());
}

}  // namespace

// Returns 1 before a loop or window is made when the toolkit can't be opened or there is no
// display, and 0 after a normal end. Work posted before g_main_loop_run waits until the loop
// starts, so the setup step can be queued ahead of the window.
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
    // Opened before it is registered, so whoever looks the window up by its label finds one whose
    // widgets were created.
    window->open();
    shell.add_window(shell.config().window.label, window);

    // GLib turns these signals into main loop callbacks, so on_signal runs as ordinary code, not
    // inside a signal handler. Ctrl+C thus ends the loop and takes the same shutdown path as
    // closing the window.
    const guint signals[] = {g_unix_signal_add(SIGINT, on_signal, loop),
                             g_unix_signal_add(SIGTERM, on_signal, loop),
                             g_unix_signal_add(SIGHUP, on_signal, loop)};
    g_main_loop_run(loop);
    for (guint s : signals) g_source_remove(s);

    // The window is withdrawn from the shell before it is torn down, and the exit step follows
    // once the subscription and the widgets are gone. The shell's loop pointer is cleared before
    // main_loop, a local object, goes out of scope.
    shell.remove_window(shell.config().window.label);
    window->closed();
    shell.run_exit();
    shell.set_main_loop(nullptr);
    g_main_loop_unref(loop);
    return 0;
}

int run_window(Shell& shell, platform::Platform&, const std::filesystem::path& data_dir) {
    // The module of WebKit's web process lives beside the executable.
    std::error_code ec;
    // If the link can't be read, the folder stays empty; open() then sets no extension folder and
    // long texts go through the message channel.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    std::filesystem::path extensions;
    if (!ec) extensions = exe.parent_path() / VANTREL_WEB_EXTENSION_FOLDER;
    return run_gtk_window(
        shell, {.data_dir = data_dir, .extension_dir = extensions, .on_page_loaded = {}});
}

}  // namespace vantrel::shell
