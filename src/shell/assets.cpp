#include "shell/assets.h"

#include <vector>

namespace vantrel::shell {

namespace {

// Until the interface's build is embedded, the page says what it is.
const char* kPlaceholderPage = R"(<!doctype html>
<html lang="es"><head><meta charset="utf-8"><title>Vantrel</title>
<script src="/vantrel-bridge.js"></script></head>
<body><h1>Vantrel</h1><p>El motor de Vantrel esta en marcha. La interfaz todavia no forma parte de esta version.</p></body></html>
)";

const char* kBridge = R"JS((function () {
  'use strict';
  if (window.__VANTREL__) return;
  var stream = null;
  function parse(text) {
    if (text === '') return null;
    try { return JSON.parse(text); } catch (e) { return text; }
  }
  function invoke(name, args) {
    return fetch('/invoke/' + encodeURIComponent(name), {
      method: 'POST',
      credentials: 'same-origin',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(args === undefined || args === null ? {} : args)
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

const std::vector<Asset>& table() {
    static const std::vector<Asset> assets = {
        {"/index.html", "text/html; charset=utf-8", kPlaceholderPage},
    };
    return assets;
}

}  // namespace

std::string_view content_type_for(std::string_view path) {
    const auto dot = path.rfind('.');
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
    for (const auto& a : table()) {
        if (a.path == path) return &a;
    }
    return nullptr;
}

std::string_view loopback_bridge_script() { return kBridge; }

}  // namespace vantrel::shell
