// A module of WebKit's web process, loaded from the window's extension folder: it gives the
// window's own page one function through which a call whose arguments hold long texts (a frame
// log of a hundred megabytes) reaches the window as one memory file, handed over as a
// descriptor. Script messages copy such a text several times on its way, and WebKit's own
// conversions to UTF-8 run at a few hundred megabytes a second; here the text's characters are
// converted on several cores straight into the shared memory.
//
// The page's bridge calls `__vantrelPipe(id, name, rest, key, pieces, key, pieces…)`: `rest` is
// the JSON text of the arguments without the long texts, each `key` names one long text
// argument and `pieces` is that text cut into an array of strings (never inside a surrogate
// pair), which are converted on several cores. In place of `pieces` an ArrayBuffer holds a
// file's bytes, which are copied as they are: the window reads them as a browser reads a file as
// text. The function answers false (the bridge then
// sends the call as script messages) when its arguments are not of that form or the memory file
// cannot be written.
//
// The window reads the message "vantrel.invoke": parameters (d id, s name, t rest's size,
// a(stb) each long text's key, size and whether it is a file's bytes) and one descriptor holding
// rest's bytes, then each text's bytes, in that order. A text that is not well-formed UTF-16 (a
// lone surrogate) is not taken: it goes as script messages, to the JSON reader's verdict.
#include <JavaScriptCore/JavaScript.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/gtk/piped_call.h"
#include "shell/gtk/web_process/utf16.h"

namespace {

constexpr std::string_view kPage = "vantrel://app/";
constexpr const char* kFunction = "__vantrelPipe";
constexpr const char* kMessage = "vantrel.invoke";

bool ours(const char* uri) {
    return uri && std::string_view(uri).starts_with(kPage);
}

// A string argument's characters, held while they are read.
class Chars {
  public:
    Chars(JSContextRef context, JSValueRef value)
        : string_(JSValueToStringCopy(context, value, nullptr)) {}
    ~Chars() {
        if (string_) JSStringRelease(string_);
    }
    Chars(const Chars&) = delete;
    Chars& operator=(const Chars&) = delete;
    bool ok() const { return string_ != nullptr; }
    std::u16string_view view() const {
        const JSChar* p = JSStringGetCharactersPtr(string_);
        return {reinterpret_cast<const char16_t*>(p), JSStringGetLength(string_)};
    }

  private:
    JSStringRef string_;
};

// The memory file of one call, mapped while it is written.
class Shared {
  public:
    Shared() : fd_(memfd_create("vantrel-call", MFD_CLOEXEC)) {}
    ~Shared() {
        if (map_) munmap(map_, size_);
        if (fd_ >= 0) close(fd_);
    }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;
    char* map(std::size_t size) {
        if (fd_ < 0 || size == 0 || ftruncate(fd_, off_t(size)) != 0) return nullptr;
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
        if (p == MAP_FAILED) return nullptr;
        map_ = p;
        size_ = size;
        return static_cast<char*>(p);
    }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_;
    void* map_ = nullptr;
    std::size_t size_ = 0;
};

// The UTF-8 of a short string; none when it is not well-formed.
std::optional<std::string> utf8_of(const Chars& chars) {
    const auto text = chars.view();
    const auto size = vantrel::utf16::utf8_size(text);
    if (!size) return std::nullopt;
    std::string out(*size, '\0');
    vantrel::utf16::to_utf8(text, out.data());
    return out;
}

// `__vantrelPipe(id, name, rest, key, pieces, key, pieces…)`, each `pieces` an array of the
// strings that make one long text: true once the call is on its way.
JSValueRef send_call(JSContextRef context, JSObjectRef function, JSObjectRef, size_t count,
                     const JSValueRef arguments[], JSValueRef*) {
    const JSValueRef no = JSValueMakeBoolean(context, false);
    auto* page = static_cast<WebKitWebPage*>(JSObjectGetPrivate(function));
    if (!page || !ours(webkit_web_page_get_uri(page))) return no;
    if (count < 5 || (count - 3) % 2 != 0 || !JSValueIsNumber(context, arguments[0]) ||
        !JSValueIsString(context, arguments[1]) || !JSValueIsString(context, arguments[2])) {
        return no;
    }
    const double id = JSValueToNumber(context, arguments[0], nullptr);
    const Chars name(context, arguments[1]);
    const Chars rest(context, arguments[2]);
    if (!name.ok() || !rest.ok()) return no;

    // The pieces of every text in order, and where each text's pieces end.
    std::vector<std::string> keys;
    std::vector<std::unique_ptr<Chars>> pieces;
    std::vector<std::size_t> ends;
    // A file's bytes, beside the pieces: none for a text.
    std::vector<std::optional<std::string_view>> files;
    std::vector<JSObjectRef> buffers(count, nullptr);  // each file's ArrayBuffer, by argument
    JSStringRef length = JSStringCreateWithUTF8CString("length");
    bool ok = true;
    for (size_t i = 3; ok && i + 1 < count; i += 2) {
        const bool bytes = JSValueGetTypedArrayType(context, arguments[i + 1], nullptr) ==
                           kJSTypedArrayTypeArrayBuffer;
        if (!JSValueIsString(context, arguments[i]) ||
            (!bytes && !JSValueIsArray(context, arguments[i + 1]))) {
            ok = false;
            break;
        }
        const Chars key(context, arguments[i]);
        auto key_text = key.ok() ? utf8_of(key) : std::nullopt;
        if (!key_text) {
            ok = false;
            break;
        }
        keys.push_back(std::move(*key_text));
        JSObjectRef list = JSValueToObject(context, arguments[i + 1], nullptr);
        if (bytes) {
            // Its bytes are taken after the last other call into the engine.
            buffers[i + 1] = list;
            files.emplace_back(std::string_view());
            ends.push_back(pieces.size());
            continue;
        }
        files.emplace_back(std::nullopt);
        const double n =
            JSValueToNumber(context, JSObjectGetProperty(context, list, length, nullptr), nullptr);
        for (unsigned j = 0; ok && j < n; ++j) {
            JSValueRef piece = JSObjectGetPropertyAtIndex(context, list, j, nullptr);
            ok = JSValueIsString(context, piece);
            if (ok) pieces.push_back(std::make_unique<Chars>(context, piece));
            ok = ok && pieces.back()->ok();
        }
        ends.push_back(pieces.size());
    }
    JSStringRelease(length);
    if (!ok) return no;
    // The page holds each buffer (an argument of this call) until the call returns.
    for (size_t i = 3, k = 0; i + 1 < count; i += 2, ++k) {
        if (!buffers[i + 1]) continue;
        const auto* data = static_cast<const char*>(
            JSObjectGetArrayBufferBytesPtr(context, buffers[i + 1], nullptr));
        const std::size_t size = JSObjectGetArrayBufferByteLength(context, buffers[i + 1], nullptr);
        if (!data && size != 0) return no;
        files[k] = std::string_view(data ? data : "", size);
    }

    // Each piece's size in UTF-8, then each written at its place, on several cores.
    const unsigned cores = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    std::vector<std::optional<std::size_t>> sizes(pieces.size());
    vantrel::utf16::on_cores(pieces.size(), cores, [&](std::size_t i) {
        sizes[i] = vantrel::utf16::utf8_size(pieces[i]->view());
    });
    const auto rest_text = utf8_of(rest);
    const auto name_text = utf8_of(name);
    if (!rest_text || !name_text) return no;
    // Each text's pieces and each file's bytes in the order of their keys, after rest.
    std::vector<std::size_t> at(pieces.size());
    std::vector<std::size_t> file_at(files.size());
    bool any_file = false;
    std::size_t total = rest_text->size();
    for (std::size_t k = 0, from = 0; k < keys.size(); from = ends[k], ++k) {
        if (files[k]) {
            any_file = true;
            file_at[k] = total;
            total += files[k]->size();
        }
        for (std::size_t i = from; i < ends[k]; ++i) {
            // A text that is not well-formed goes the other road, to the JSON reader's verdict.
            if (!sizes[i]) return no;
            at[i] = total;
            total += *sizes[i];
        }
    }
    // Larger calls than the window takes this way go as script messages.
    if (total > (any_file ? vantrel::shell::kPipedFileLimit : vantrel::shell::kPipedLimit)) {
        return no;
    }
    Shared shared;
    char* out = shared.map(total);
    if (!out) return no;
    std::copy(rest_text->begin(), rest_text->end(), out);
    vantrel::utf16::on_cores(pieces.size(), cores, [&](std::size_t i) {
        vantrel::utf16::to_utf8(pieces[i]->view(), out + at[i]);
    });
    // The files in slices, copied on several cores.
    constexpr std::size_t kSlice = std::size_t(1) << 22;
    std::vector<std::pair<const char*, std::size_t>> slices;  // from, size; `to` follows
    std::vector<char*> to;
    for (std::size_t k = 0; k < files.size(); ++k) {
        if (!files[k]) continue;
        for (std::size_t off = 0; off < files[k]->size(); off += kSlice) {
            slices.emplace_back(files[k]->data() + off, std::min(kSlice, files[k]->size() - off));
            to.push_back(out + file_at[k] + off);
        }
    }
    vantrel::utf16::on_cores(slices.size(), cores, [&](std::size_t i) {
        std::copy_n(slices[i].first, slices[i].second, to[i]);
    });

    GVariantBuilder texts;
    g_variant_builder_init(&texts, G_VARIANT_TYPE("a(stb)"));
    for (std::size_t k = 0, from = 0; k < keys.size(); from = ends[k], ++k) {
        std::size_t size = files[k] ? files[k]->size() : 0;
        for (std::size_t i = from; i < ends[k]; ++i) size += *sizes[i];
        g_variant_builder_add(&texts, "(stb)", keys[k].c_str(), guint64(size),
                              gboolean(files[k].has_value()));
    }
    GVariant* parameters =
        g_variant_new("(dsta(stb))", id, name_text->c_str(), guint64(rest_text->size()), &texts);
    const int fd = shared.release();
    GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
    WebKitUserMessage* message = webkit_user_message_new_with_fd_list(kMessage, parameters, fds);
    g_object_unref(fds);
    webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
    return JSValueMakeBoolean(context, true);
}

JSClassRef pipe_class() {
    static JSClassRef once = [] {
        JSClassDefinition d = kJSClassDefinitionEmpty;
        d.className = "VantrelPipe";
        d.callAsFunction = send_call;
        return JSClassCreate(&d);
    }();
    return once;
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
    // Only the top frame of our own page gets the function.
    if (!webkit_frame_is_main_frame(frame) || !ours(webkit_frame_get_uri(frame))) return;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSGlobalContextRef context = webkit_frame_get_javascript_context_for_script_world(frame, world);
    G_GNUC_END_IGNORE_DEPRECATIONS
    JSObjectRef function = JSObjectMake(context, pipe_class(), page);
    JSStringRef name = JSStringCreateWithUTF8CString(kFunction);
    // Deletable, so that the bridge can take it out of the page's reach once it holds it.
    JSObjectSetProperty(context, JSContextGetGlobalObject(context), name, function,
                        kJSPropertyAttributeNone, nullptr);
    JSStringRelease(name);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(on_window_object_cleared), nullptr);
}
