#include "shell/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "core/result.h"
#include "shell/embedded.h"

namespace vantrel::shell {

namespace {

const char* kBridge = R"JS((function () {
  'use strict';
  if (window.__VANTREL__) return;
  var stream = null;
  function parse(text) {
    if (text === '') return null;
    try { return JSON.parse(text); } catch (e) { return text; }
  }
  // A file (a File or Blob) as an argument's value goes as the request's body, streamed by the
  // browser and never made a string; the other arguments go beside it in the query.
  function fileKey(args) {
    if (typeof Blob === 'undefined' || typeof args !== 'object' || args === null ||
        Array.isArray(args)) return null;
    var keys = Object.keys(args);
    for (var i = 0; i < keys.length; i++) if (args[keys[i]] instanceof Blob) return keys[i];
    return null;
  }
  function request(name, args) {
    var target = '/invoke/' + encodeURIComponent(name);
    var key = fileKey(args);
    if (key === null) {
      return { target: target, headers: { 'Content-Type': 'application/json' },
               body: JSON.stringify(args === undefined || args === null ? {} : args) };
    }
    var rest = {};
    Object.keys(args).forEach(function (k) { if (k !== key) rest[k] = args[k]; });
    return { target: target + '?file=' + encodeURIComponent(key) + '&args=' +
                     encodeURIComponent(JSON.stringify(rest)),
             headers: {}, body: args[key] };
  }
  function invoke(name, args) {
    var r = request(name, args);
    return fetch(r.target, {
      method: 'POST',
      credentials: 'same-origin',
      headers: r.headers,
      body: r.body
    }).then(function (res) {
      return res.text().then(function (text) {
        var value = parse(text);
        if (res.ok) return value;
        throw value;
      });
    });
  }
  function listen(event, handler) {
    if (!stream) stream = new EventSource('/events');
    var fn = function (e) { handler({ event: event, payload: parse(e.data) }); };
    stream.addEventListener(event, fn);
    return Promise.resolve(function () { stream.removeEventListener(event, fn); });
  }
  Object.defineProperty(window, '__VANTREL__', {
    value: Object.freeze({ invoke: invoke, listen: listen }),
    writable: false,
    configurable: false
  });
})();
)JS";

// A once_flag can be neither copied nor moved, so the table holds entries by pointer and sorting
// moves just the pointers.
struct Entry {
    const embedded::File* file;
    std::once_flag once;
    Asset asset;
};

// One entry per embedded file, sorted by path.
std::vector<std::unique_ptr<Entry>>& table() {
    static std::vector<std::unique_ptr<Entry>> entries = [] {
        std::vector<std::unique_ptr<Entry>> out;
        for (const auto& f : embedded::files()) {
            auto e = std::make_unique<Entry>();
            e->file = &f;
            e->asset.path = f.path;
            e->asset.content_type = content_type_for(f.path);
            out.push_back(std::move(e));
        }
        // The binary search in find_asset depends on this order.
        std::sort(out.begin(), out.end(),
                  [](const auto& a, const auto& b) { return a->file->path < b->file->path; });
        return out;
    }();
    return entries;
}

void decompress(Entry& e) {
    std::string plain(e.file->plain_size, '\0');
    // Goes in as the room available and comes out as the bytes written, so a stream shorter than
    // plain_size is caught as well as one that fails to decode.
    std::size_t size = plain.size();
    const auto r = BrotliDecoderDecompress(
        e.file->stored.size(), reinterpret_cast<const std::uint8_t*>(e.file->stored.data()), &size,
        reinterpret_cast<std::uint8_t*>(plain.data()));
    // The stream was written by our own build: anything else is a broken executable.
    if (r != BROTLI_DECODER_RESULT_SUCCESS || size != plain.size()) {
        fatal("archivo de la interfaz danado en el ejecutable: " + std::string(e.file->path));
    }
    e.asset.body = std::move(plain);
}

}  // namespace

std::string_view content_type_for(std::string_view path) {
    const auto dot = path.rfind('.');
    // Only the text after the last dot counts, and case matters: app.min.js gives js, while a name
    // ending in PNG falls through to the general type.
    const std::string_view ext = dot == std::string_view::npos ? "" : path.substr(dot + 1);
    if (ext == "html") return "text/html; charset=utf-8";
    if (ext == "js" || ext == "mjs") return "text/javascript; charset=utf-8";
    if (ext == "css") return "text/css; charset=utf-8";
    if (ext == "png") return "image/png";
    if (ext == "svg") return "image/svg+xml";
    if (ext == "ico") return "image/x-icon";
    if (ext == "json") return "application/json";
    if (ext == "woff2") return "font/woff2";
    return "application/octet-stream";
}

const Asset* find_asset(std::string_view path) {
    if (path == "/") path = "/index.html";
    auto& entries = table();
    auto it = std::lower_bound(entries.begin(), entries.end(), path,
                               [](const auto& e, std::string_view p) { return e->file->path < p; });
    // The search gives the first path not less than the one asked for, which may be a different
    // file.
    if (it == entries.end() || (*it)->file->path != path) return nullptr;
    Entry& e = **it;
    // Threads asking for the same file at once wait here until one of them has unpacked it, so the
    // body is complete before a pointer to it goes out.
    std::call_once(e.once, [&e] { decompress(e); });
    return &e.asset;
}

std::vector<std::string_view> asset_paths() {
    std::vector<std::string_view> out;
    for (const auto& e : table()) out.push_back(e->file->path);
    return out;
}

std::string_view loopback_bridge_script() {
    return kBridge;
}

PageResponse page_response(const AppConfig& config, std::string_view path,
                           std::string_view transport_origin, std::string_view bridge_script) {
    PageResponse r;
    r.headers = {{"Content-Security-Policy", content_policy(config, transport_origin)},
                 {"X-Frame-Options", "DENY"},
                 {"X-Content-Type-Options", "nosniff"},
                 {"Cache-Control", "no-store"}};
    if (path == kBridgePath) {
        r.content_type = "text/javascript; charset=utf-8";
        r.body = bridge_script;
    } else if (const Asset* a = find_asset(path)) {
        r.content_type = a->content_type;
        r.body = a->body;
    } else {
        r.status = 404;
        r.content_type = "text/plain; charset=utf-8";
        r.body = "No encontrado.";
    }
    return r;
}

}  // namespace vantrel::shell
