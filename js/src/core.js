// The package's API over the library's WebAssembly (js/src/glue.cpp). This
// file is the body of every entry point: js/build.mjs wraps it as an ES
// module, a CommonJS module and a classic script, each of which defines
// locateWasm() (where the .wasm is, or its bytes) before it. No rule of the
// formats is here: every byte and every fault comes from the library.

const PART = 64 * 1024; // bytes of input a call converts, and the most UTF-16 units of text
let wasm = null; // the instance's exports
let input = 0; // the input buffer in wasm memory, 3 * PART bytes (UTF-8 of PART units)
const utf16 = new TextDecoder("utf-16le");
const utf8 = new TextEncoder();
const latin1 = new TextDecoder("latin1");

function imports() {
  return {
    env: { emscripten_notify_memory_growth() {} },
    wasi_snapshot_preview1: {
      proc_exit(code) {
        throw new Error("wen: the WebAssembly module stopped (" + code + ")");
      },
    },
  };
}

function started(instance) {
  wasm = instance.exports;
  wasm._initialize(); // the tables made at start
  input = wasm.wen_alloc(3 * PART);
  return api;
}

/** Loads the WebAssembly module: from where the package keeps it, or from
 * source (a URL, a Response, bytes or a WebAssembly.Module). */
async function init(source) {
  if (wasm) return api;
  let from = source === undefined ? await locateWasm() : source;
  if (typeof from === "string" || (typeof URL !== "undefined" && from instanceof URL)) from = await fetch(from);
  if (typeof Response !== "undefined" && from instanceof Response) {
    from = await from.arrayBuffer();
  }
  const result = from instanceof WebAssembly.Module
    ? await WebAssembly.instantiate(from, imports())
    : (await WebAssembly.instantiate(from, imports())).instance;
  return started(result);
}

/** Loads the WebAssembly module at once, from bytes or a
 * WebAssembly.Module (or, where the entry has them, its own bytes): in
 * Node and in a Worker; a browser's main thread compiles only small
 * modules synchronously. */
function initSync(source) {
  if (wasm) return api;
  const from = source === undefined ? locateWasmSync() : source;
  const module = from instanceof WebAssembly.Module ? from : new WebAssembly.Module(from);
  return started(new WebAssembly.Instance(module, imports()));
}

function ready() {
  if (!wasm) throw new Error("wen: call init() (or initSync()) first");
  return wasm;
}

function bytesOf(data, what) {
  if (data instanceof Uint8Array) return data;
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  if (data instanceof ArrayBuffer || (typeof SharedArrayBuffer !== "undefined" && data instanceof SharedArrayBuffer)) {
    return new Uint8Array(data);
  }
  throw new TypeError(what + ": the input must be a Uint8Array, an ArrayBuffer or another BufferSource");
}

function memory() {
  return new Uint8Array(wasm.memory.buffer);
}

// Copies a part of bytes into the input buffer.
function put(part) {
  memory().set(part, input);
}

// Where a conversion's output goes. A whole-input function gathers it in
// one buffer, copied there once from wasm memory; a stream takes a chunk a
// part.
class Gathered {
  constructor(estimate) {
    this.buffer = new Uint8Array(estimate);
    this.length = 0;
  }
  add(at, n) {
    if (this.length + n > this.buffer.length) {
      const bigger = new Uint8Array(Math.max(this.length + n, 2 * this.buffer.length));
      bigger.set(this.buffer.subarray(0, this.length));
      this.buffer = bigger;
    }
    this.buffer.set(new Uint8Array(wasm.memory.buffer, at, n), this.length);
    this.length += n;
  }
  // A view of the buffer where little of it is left over (as a Node
  // Buffer may view a larger one), else a copy of just the bytes.
  bytes() {
    const b = this.buffer;
    return b.length - this.length <= b.length / 8 ? b.subarray(0, this.length) : b.slice(0, this.length);
  }
}
class Chunks {
  constructor() {
    this.list = [];
  }
  add(at, n) {
    this.list.push(memory().slice(at, at + n));
  }
}

// Hands what the converter wrote for the last part to the sink, and clears it.
function takeOut(handle, sink) {
  const w = wasm;
  const n = w.wen_out_size(handle);
  if (n) sink.add(w.wen_out(handle), n);
}
function takeText(handle) {
  const w = wasm;
  const n = w.wen_text_out_size(handle);
  if (n === 0) return "";
  const text = utf16.decode(new Uint8Array(w.memory.buffer, w.wen_text_out(handle), 2 * n));
  w.wen_text_clear(handle);
  return text;
}

function cString(p) {
  const m = memory();
  let end = p;
  while (m[end] !== 0) end++;
  return latin1.decode(m.subarray(p, end));
}

// Converters are freed when their object is collected, and at once by the
// whole-input functions.
const registry = typeof FinalizationRegistry !== "undefined"
  ? new FinalizationRegistry((handle) => wasm.wen_delete(handle))
  : null;

function lineLengthOf(options, what) {
  const fold = options.fold === undefined ? false : options.fold;
  if (typeof fold !== "boolean") throw new TypeError(what + ": fold is true or false");
  const w = ready();
  const n = options.lineLength === undefined ? w.wen_default_line_length() : options.lineLength;
  if (!Number.isInteger(n) || n < w.wen_least_line_length() || n > w.wen_greatest_line_length()) {
    throw new RangeError(
      what + ": lineLength must be a line length of " + w.wen_least_line_length() + " to " +
        w.wen_greatest_line_length() + ", not " + n,
    );
  }
  return { fold, lineLength: n };
}

function flag(options, name, what) {
  const v = options[name] === undefined ? false : options[name];
  if (typeof v !== "boolean") throw new TypeError(what + ": " + name + " is true or false");
  return v;
}

// The byte conversions, incremental: push parts, then end. Each part's
// output goes to the sink, a decoder's messages to notes (an encoder
// writes none).
class ByteConverter {
  constructor(handle, feed) {
    this.handle = handle;
    this.feed = feed;
    registry && registry.register(this, handle, this);
  }
  take(sink, notes) {
    const w = wasm;
    takeOut(this.handle, sink);
    const n = w.wen_messages_size(this.handle);
    if (n) notes.add(w.wen_messages(this.handle), n);
    w.wen_clear(this.handle);
  }
  push(data, sink, notes) {
    for (let at = 0; at < data.length; at += PART) {
      const part = data.subarray(at, at + PART);
      put(part);
      this.feed(this.handle, input, part.length);
      this.take(sink, notes);
    }
  }
  free() {
    registry && registry.unregister(this);
    wasm.wen_delete(this.handle);
  }
}

class ByteEncoder extends ByteConverter {
  constructor(big5, options, what) {
    const o = lineLengthOf(options || {}, what);
    super(ready().wen_encoder_new(big5 ? 1 : 0, o.fold ? 1 : 0, o.lineLength), wasm.wen_encoder_feed);
  }
  end(sink, notes) {
    const clean = wasm.wen_encoder_finish(this.handle) !== 0;
    this.take(sink, notes);
    return { clean, unclean: wasm.wen_encoder_unclean(this.handle) };
  }
}

class ByteDecoder extends ByteConverter {
  constructor(big5, options, what) {
    options = options || {};
    const eightBit = flag(options, "eightBit", what);
    const keepLineBreaks = flag(options, "keepLineBreaks", what);
    const messages = flag(options, "messages", what);
    super(ready().wen_decoder_new(big5 ? 1 : 0, eightBit ? 1 : 0, keepLineBreaks ? 1 : 0, messages ? 1 : 0),
      wasm.wen_decoder_feed);
    this.messages = messages;
  }
  end(sink, notes) {
    const w = wasm;
    w.wen_decoder_finish(this.handle);
    this.take(sink, notes);
    const syntaxErrors = w.wen_decoder_syntax_errors(this.handle);
    const maskedEightBit = w.wen_decoder_masked_8bit(this.handle) !== 0;
    return { syntaxErrors, maskedEightBit, clean: syntaxErrors === 0 && !maskedEightBit };
  }
  free() {
    registry && registry.unregister(this);
    wasm.wen_delete(this.handle);
  }
}

function encodeWhole(big5, data, options, what) {
  const bytes = bytesOf(data, what);
  const e = new ByteEncoder(big5, options, what);
  try {
    // HZ of GB 2312 is the input's size and a little more: the escapes and
    // doubled tildes (folding adds a marker a line).
    const out = new Gathered(bytes.length + (bytes.length >> 3) + 64);
    e.push(bytes, out);
    const r = e.end(out);
    return { bytes: out.bytes(), unclean: r.unclean, clean: r.clean };
  } finally {
    e.free();
  }
}

function decodeWhole(big5, data, options, what) {
  const bytes = bytesOf(data, what);
  const d = new ByteDecoder(big5, options, what);
  try {
    const out = new Gathered(bytes.length + 64); // the escapes go: a little less than the input
    const notes = new Gathered(0);
    d.push(bytes, out, notes);
    const r = d.end(out, notes);
    return {
      bytes: out.bytes(),
      syntaxErrors: r.syntaxErrors,
      messages: d.messages ? notes.bytes() : null,
      maskedEightBit: r.maskedEightBit,
      clean: r.clean,
    };
  } finally {
    d.free();
  }
}

/** GB 2312 to HZ as wenfold writes it; {fold: true} folds lines at 77
 * bytes or at lineLength, as -t and -tN do. */
function gbToHz(data, options) {
  return encodeWhole(false, data, options, "gbToHz");
}
/** Big5 to HZ+ as wenlace writes it; options as for gbToHz. */
function big5ToHzPlus(data, options) {
  return encodeWhole(true, data, options, "big5ToHzPlus");
}
/** HZ to GB 2312 as wenflat writes it: {eightBit} is -8, {keepLineBreaks}
 * -t; {messages: true} gives its messages (as -v -e writes them). */
function hzToGb(data, options) {
  return decodeWhole(false, data, options, "hzToGb");
}
/** HZ+ to Big5 as wenloose writes it; options as for hzToGb. */
function hzPlusToBig5(data, options) {
  return decodeWhole(true, data, options, "hzPlusToBig5");
}

const LABELS = { "hz-gb-2312": "hz-gb-2312", hz: "hz-gb-2312", "hz-big5": "hz-big5", hzplus: "hz-big5" };

function encodingOf(label, what) {
  const name = LABELS[String(label === undefined ? "hz-gb-2312" : label).trim().toLowerCase()];
  if (!name) throw new RangeError(what + ": the label '" + label + "' names no HZ encoding");
  return name;
}

/** HZ or HZ+ bytes to text, shaped like TextDecoder: decode(input,
 * {stream: true}) keeps what a part leaves waiting for the next. Each byte
 * of a fault is a U+FFFD; with {fatal: true} a fault throws a TypeError
 * that names the byte offset where it begins (error.offset). */
class HzDecoder {
  constructor(label, options) {
    options = options || {};
    this.encoding = encodingOf(label, "HzDecoder");
    this.fatal = flag(options, "fatal", "HzDecoder");
    this.ignoreBOM = false;
    this.handle = ready().wen_text_decoder_new(this.encoding === "hz-big5" ? 1 : 0, this.fatal ? 1 : 0);
    registry && registry.register(this, this.handle, this);
  }
  /** The faults met since the decoder was made: how many, and where the
   * first ones begin (byte offsets of the stream) with what they are. */
  get faults() {
    const w = wasm;
    const first = [];
    for (let i = 0; i < w.wen_text_faults_kept(this.handle); i++) {
      first.push({ offset: w.wen_text_fault_offset(this.handle, i), reason: cString(w.wen_text_fault_what(this.handle, i)) });
    }
    return { count: w.wen_text_faults(this.handle), first };
  }
  decode(data, options) {
    const stream = options !== undefined && options.stream === true;
    const w = wasm;
    const bytes = data === undefined ? new Uint8Array(0) : bytesOf(data, "HzDecoder.decode");
    const pieces = [];
    let at = 0;
    do {
      const part = bytes.subarray(at, at + PART);
      at += part.length;
      const last = !stream && at >= bytes.length;
      put(part);
      if (w.wen_text_decode(this.handle, input, part.length, last ? 1 : 0) !== 0) {
        const offset = w.wen_text_fault_offset(this.handle, 0);
        const reason = cString(w.wen_text_fault_what(this.handle, 0));
        const error = new TypeError("The " + this.encoding + " input is not valid at byte " + offset + ": " + reason);
        error.offset = offset;
        throw error;
      }
      pieces.push(takeText(this.handle));
    } while (at < bytes.length);
    return pieces.length === 1 ? pieces[0] : pieces.join("");
  }
}

/** Text to HZ or HZ+ bytes, shaped like TextEncoder: encode(string) gives
 * the canonical form, as wenfold and wenlace write it ({fold: true} and
 * lineLength as they fold with -t), a character the code lacks as "?";
 * encode(string, {stream: true}) leaves the section open for more. */
class HzEncoder {
  constructor(label, options) {
    options = options || {};
    this.encoding = encodingOf(label, "HzEncoder");
    const o = lineLengthOf(options, "HzEncoder");
    this.handle = ready().wen_text_encoder_new(this.encoding === "hz-big5" ? 1 : 0, o.fold ? 1 : 0, o.lineLength);
    registry && registry.register(this, this.handle, this);
  }
  encode(text, options) {
    const stream = options !== undefined && options.stream === true;
    const w = wasm;
    const s = text === undefined ? "" : String(text);
    // A character is one or two bytes of HZ for its one unit, an ASCII one
    // for ASCII; the escapes add a little.
    const out = new Gathered(s.length + (s.length >> 1) + 64);
    let at = 0;
    do {
      let end = Math.min(s.length, at + PART);
      const c = s.charCodeAt(end - 1);
      if (end < s.length && c >= 0xd800 && c < 0xdc00) end--; // a pair stays whole
      const view = new Uint8Array(w.memory.buffer, input, 3 * PART);
      const { written } = utf8.encodeInto(s.substring(at, end), view);
      at = end;
      w.wen_text_encode(this.handle, input, written, !stream && at >= s.length ? 1 : 0);
      takeOut(this.handle, out);
      w.wen_clear(this.handle);
    } while (at < s.length);
    return out.bytes();
  }
}

function transformer(start) {
  return typeof TransformStream === "undefined" ? null : new TransformStream(start);
}

function streamOf(self, start) {
  const t = transformer(start);
  if (!t) throw new Error("wen: this engine has no TransformStream");
  self.readable = t.readable;
  self.writable = t.writable;
}

/** A TransformStream of bytes to strings, as TextDecoderStream. */
class HzDecoderStream {
  constructor(label, options) {
    const d = new HzDecoder(label, options);
    this.encoding = d.encoding;
    this.fatal = d.fatal;
    Object.defineProperty(this, "faults", { get: () => d.faults });
    streamOf(this, {
      transform(chunk, controller) {
        const s = d.decode(chunk, { stream: true });
        if (s) controller.enqueue(s);
      },
      flush(controller) {
        const s = d.decode();
        if (s) controller.enqueue(s);
      },
    });
  }
}

/** A TransformStream of strings to HZ or HZ+ bytes, as TextEncoderStream. */
class HzEncoderStream {
  constructor(label, options) {
    const e = new HzEncoder(label, options);
    this.encoding = e.encoding;
    streamOf(this, {
      transform(chunk, controller) {
        const b = e.encode(chunk, { stream: true });
        if (b.length) controller.enqueue(b);
      },
      flush(controller) {
        const b = e.encode("");
        if (b.length) controller.enqueue(b);
      },
    });
  }
}

// The byte conversions as TransformStreams; what the conversion found is
// the stream's result once it has ended (a promise).
function byteStream(self, converter) {
  const notes = new Gathered(0); // a decoder's messages, over the whole stream
  let settle;
  self.result = new Promise((resolve) => (settle = resolve));
  streamOf(self, {
    transform(chunk, controller) {
      const out = new Chunks();
      converter.push(bytesOf(chunk, "stream"), out, notes);
      for (const c of out.list) controller.enqueue(c);
    },
    flush(controller) {
      const out = new Chunks();
      const r = converter.end(out, notes);
      for (const c of out.list) controller.enqueue(c);
      converter.free();
      if (converter instanceof ByteDecoder) r.messages = converter.messages ? notes.bytes() : null;
      settle(r);
    },
  });
}

class GbToHzStream {
  constructor(options) {
    byteStream(this, new ByteEncoder(false, options, "GbToHzStream"));
  }
}
class Big5ToHzPlusStream {
  constructor(options) {
    byteStream(this, new ByteEncoder(true, options, "Big5ToHzPlusStream"));
  }
}
class HzToGbStream {
  constructor(options) {
    byteStream(this, new ByteDecoder(false, options, "HzToGbStream"));
  }
}
class HzPlusToBig5Stream {
  constructor(options) {
    byteStream(this, new ByteDecoder(true, options, "HzPlusToBig5Stream"));
  }
}

/** The bytes of memory the WebAssembly instance holds. It never shrinks,
 * and the conversions keep it to the size of a part, whatever the input's. */
function memorySize() {
  return ready().memory.buffer.byteLength;
}

const api = {
  init,
  initSync,
  memorySize,
  gbToHz,
  big5ToHzPlus,
  hzToGb,
  hzPlusToBig5,
  HzDecoder,
  HzEncoder,
  HzDecoderStream,
  HzEncoderStream,
  GbToHzStream,
  Big5ToHzPlusStream,
  HzToGbStream,
  HzPlusToBig5Stream,
  version: VERSION,
};
