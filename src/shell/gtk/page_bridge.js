(function () {
  'use strict';
  if (window.__VANTREL__) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.vantrel;
  if (!channel) return;
  var pending = new Map();
  var listeners = new Map();
  var nextId = 1;
  // A long arguments text goes to the window in pieces of this many characters: one message
  // of a hundred megabytes costs seconds in the web view, pieces let the window read each one
  // while the page sends the next.
  var PIECE = 1 << 22;
  // The window's module in the web process gives our page `__vantrelPipe`: arguments holding
  // texts of a megabyte or more go through it as one memory file, each text in pieces that the
  // module converts on several cores, and a file's bytes as they are. The bridge keeps it out of the page's reach.
  var pipe = window.__vantrelPipe || null;
  delete window.__vantrelPipe;
  var LONG = 1 << 20;
  // Pieces of at most `size` characters, never between the two halves of a surrogate pair.
  function cut(text, size) {
    var pieces = [];
    for (var at = 0; at < text.length; ) {
      var end = Math.min(text.length, at + size);
      var unit = text.charCodeAt(end - 1);
      if (end < text.length && unit >= 0xd800 && unit <= 0xdbff) end -= 1;
      pieces.push(text.substring(at, end));
      at = end;
    }
    return pieces;
  }
  // `files` names the arguments that hold a file's bytes (an ArrayBuffer): they go to the
  // memory file as they are, and the window reads them as the page would read the file as text.
  function piped(id, name, args, files) {
    if (!pipe || typeof args !== 'object' || args === null || Array.isArray(args) ||
        typeof args.toJSON === 'function') return false;
    var rest = {};
    var sent = [id, name, ''];
    Object.keys(args).forEach(function (key) {
      var value = args[key];
      if (files.indexOf(key) >= 0) sent.push(key, value);
      else if (typeof value === 'string' && value.length >= LONG) sent.push(key, cut(value, PIECE));
      else rest[key] = value;
    });
    if (sent.length === 3) return false;
    sent[2] = JSON.stringify(rest);
    return Reflect.apply(pipe, null, sent) === true;
  }
  function post(id, name, text) {
    if (text.length <= PIECE) {
      channel.postMessage({ id: id, name: name, args: text });
      return;
    }
    var end = 0;
    cut(text, PIECE).forEach(function (piece) {
      end += piece.length;
      channel.postMessage({ id: id, name: name, piece: piece, end: end, total: text.length });
    });
  }
  function parse(text) {
    if (text === '') return null;
    try { return JSON.parse(text); } catch (e) { return text; }
  }
  // A file (a File or Blob) as an argument's value: its bytes, for the memory file, or its text
  // where the page has no memory file.
  function fileKeys(args) {
    if (typeof Blob === 'undefined' || typeof args !== 'object' || args === null ||
        Array.isArray(args)) return [];
    return Object.keys(args).filter(function (k) { return args[k] instanceof Blob; });
  }
  function invoke(name, args) {
    var files = fileKeys(args);
    if (files.length === 0) return send(name, args, files);
    var read = function (k) { return pipe ? args[k].arrayBuffer() : args[k].text(); };
    return Promise.all(files.map(read)).then(function (values) {
      var copy = Object.assign({}, args);
      files.forEach(function (k, i) { copy[k] = values[i]; });
      return send(name, copy, pipe ? files : []);
    }, function (e) { throw String(e); });
  }
  // The text of each file's bytes, as the browser reads a file as text (a byte-order mark
  // dropped, each invalid sequence replaced).
  function asTexts(args, files) {
    if (files.length === 0) return args;
    var copy = Object.assign({}, args);
    files.forEach(function (k) { copy[k] = new TextDecoder().decode(copy[k]); });
    return copy;
  }
  function send(name, args, files) {
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        if (!piped(id, String(name), args, files)) {
          var text = asTexts(args, files);
          post(id, String(name), JSON.stringify(text === undefined || text === null ? {} : text));
        }
      } catch (e) {
        pending.delete(id);
        reject(String(e));
      }
    });
  }
  function listen(event, handler) {
    var name = String(event);
    var set = listeners.get(name);
    if (!set) { set = new Set(); listeners.set(name, set); }
    var entry = function (payload) { handler({ event: name, payload: payload }); };
    set.add(entry);
    return Promise.resolve(function () { set.delete(entry); });
  }
  function answer(id, ok, json) {
    var p = pending.get(id);
    if (!p) return;
    pending.delete(id);
    var value = parse(json);
    if (ok === 1) p.resolve(value); else p.reject(value);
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
  fixed('__VANTREL_NATIVE__', { answer: answer, dispatch: dispatch });
})();
