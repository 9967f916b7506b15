// The page: a file picked or dropped, its format guessed (and changeable),
// its text shown as text, its faults counted and the first ones placed, and
// downloads as UTF-8 and as the other form. The work is the package's
// (WenHz, ../dist/wen-hz.js); a large file is converted in a Worker made
// from that same script, so that the page stays responsive and works
// opened from disk, where a browser loads no module script and no worker
// file.
"use strict";

const SHOWN = 2 * 1024 * 1024; // characters of text shown; the downloads hold all
const IN_WORKER = 256 * 1024; // files from this size are converted in a Worker

const OTHER = {
  hz: { name: "GB 2312", suffix: ".gb" },
  hzplus: { name: "Big5", suffix: ".big5" },
  gb: { name: "HZ", suffix: ".hz" },
  big5: { name: "HZ+", suffix: ".hzp" },
};

// The guess: 7-bit text is HZ, or HZ+ where its Big5 sections outnumber
// GB ones; 8-bit text is GB 2312 or Big5, whichever the encoders find the
// fewer bytes wrong in (GB 2312 where both take it whole).
function guess(W, bytes) {
  const sample = bytes.subarray(0, 1 << 20);
  if (sample.every((b) => b < 0x80)) {
    const text = new TextDecoder("latin1").decode(sample);
    const count = (s) => text.split(s).length - 1;
    return count("~>") + count("~<") > count("~{") ? "hzplus" : "hz";
  }
  return W.big5ToHzPlus(sample).unclean < W.gbToHz(sample).unclean ? "big5" : "gb";
}

// Converts file as format: the text (its first shown characters to show,
// all of it as UTF-8), the other form, and the faults. Runs in a Worker or
// here, so it uses nothing of the page but its arguments.
async function work(W, file, format, progress, shown) {
  const size = file.size || 1;
  let done = 0;
  const counted = (weight) =>
    new TransformStream({
      transform(chunk, controller) {
        done += chunk.byteLength * weight;
        progress(Math.min(1, done / size));
        controller.enqueue(chunk);
      },
    });
  const hz = format === "hz" || format === "gb";
  const label = hz ? "hz-gb-2312" : "hz-big5";
  const encoded = format === "gb" || format === "big5";
  // The text: HZ or HZ+ decoded; GB 2312 or Big5 through its HZ form.
  let source = file.stream().pipeThrough(counted(0.5));
  let encoder = null;
  if (encoded) {
    encoder = hz ? new W.GbToHzStream() : new W.Big5ToHzPlusStream();
    source = source.pipeThrough(encoder);
  }
  const decoder = new W.HzDecoderStream(label);
  const utf8 = [];
  let head = "";
  let length = 0;
  const reader = source.pipeThrough(decoder).getReader();
  const bytes = new TextEncoder();
  for (;;) {
    const { value, done: end } = await reader.read();
    if (end) break;
    if (head.length < shown) head += value.slice(0, shown - head.length);
    length += value.length;
    utf8.push(bytes.encode(value));
  }
  // The other form, converted on its own.
  const other = encoded
    ? hz ? new W.GbToHzStream() : new W.Big5ToHzPlusStream()
    : hz ? new W.HzToGbStream() : new W.HzPlusToBig5Stream();
  const parts = [];
  const r = file.stream().pipeThrough(counted(0.5)).pipeThrough(other).getReader();
  for (;;) {
    const { value, done: end } = await r.read();
    if (end) break;
    parts.push(value);
  }
  const found = await other.result;
  progress(1);
  return {
    head,
    length,
    utf8: new Blob(utf8, { type: "text/plain;charset=utf-8" }),
    other: new Blob(parts, { type: "application/octet-stream" }),
    faults: decoder.faults,
    unclean: encoded ? (await encoder.result).unclean : 0,
    syntaxErrors: encoded ? 0 : found.syntaxErrors,
  };
}

// A Worker made from the package's script and work(), or null where none
// can be made.
function makeWorker() {
  try {
    const source = WenHz.source + "\nWenHz.initSync();\nconst work = " + work.toString() + ";\n" +
      "self.onmessage = async (e) => {\n" +
      "  try {\n" +
      "    const r = await work(WenHz, e.data.file, e.data.format, (p) => self.postMessage({ progress: p }),\n" +
      "      e.data.shown);\n" +
      "    self.postMessage({ result: r });\n" +
      "  } catch (error) {\n" +
      "    self.postMessage({ error: String(error) });\n" +
      "  }\n" +
      "};\n";
    return new Worker(URL.createObjectURL(new Blob([source], { type: "text/javascript" })));
  } catch (e) {
    return null;
  }
}

function inWorker(file, format, progress) {
  const worker = makeWorker();
  if (!worker) return null;
  return new Promise((resolve, reject) => {
    worker.onmessage = (e) => {
      if (e.data.progress !== undefined) progress(e.data.progress);
      else {
        worker.terminate();
        if (e.data.error) reject(new Error(e.data.error));
        else resolve(e.data.result);
      }
    };
    worker.onerror = (e) => {
      worker.terminate();
      reject(new Error(e.message || "the worker stopped"));
    };
    worker.postMessage({ file, format, shown: SHOWN });
  });
}

const $ = (id) => document.getElementById(id);
let current = null; // { file, bytes, format, result }

function save(blob, name) {
  const a = document.createElement("a");
  a.href = URL.createObjectURL(blob);
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 10000);
}

function stem(name) {
  return name.replace(/\.(hz|hzp|hzplus|gb|big5|big|txt)$/i, "");
}

function describe(result, format) {
  const encoded = format === "gb" || format === "big5";
  if (encoded) {
    const code = format === "gb" ? "GB 2312" : "Big5";
    $("faults").textContent = result.unclean === 0
      ? "Every byte is ASCII or " + code + "."
      : result.unclean + (result.unclean === 1 ? " byte is" : " bytes are") + " not ASCII or " + code +
        " (each shown as the white square).";
    $("first-faults").replaceChildren();
    return;
  }
  const f = result.faults;
  $("faults").textContent = f.count === 0 ? "No faults." : f.count + (f.count === 1 ? " fault" : " faults") +
    (f.first.length < f.count ? "; the first " + f.first.length + ":" : ":");
  $("first-faults").replaceChildren(...f.first.map((x) => {
    const li = document.createElement("li");
    li.textContent = "byte " + x.offset + ": " + x.reason;
    return li;
  }));
}

async function show(format) {
  const { file } = current;
  current.format = format;
  $("format").value = format;
  $("save-utf8").disabled = $("save-other").disabled = true;
  $("save-other").textContent = "Download as " + OTHER[format].name;
  $("faults").textContent = "Converting…";
  $("first-faults").replaceChildren();
  const bar = $("progress");
  bar.hidden = false;
  bar.value = 0;
  const progress = (p) => (bar.value = p);
  let result = file.size >= IN_WORKER ? inWorker(file, format, progress) : null;
  try {
    result = await (result || work(WenHz, file, format, progress, SHOWN));
  } catch (error) {
    bar.hidden = true;
    $("faults").textContent = "The file could not be converted: " + error.message;
    return;
  }
  if (current.file !== file || current.format !== format) return; // another choice came first
  current.result = result;
  bar.hidden = true;
  // As text, never as markup.
  $("text").textContent = result.head;
  $("text").classList.toggle("tc", format === "hzplus" || format === "big5");
  $("shown").textContent = result.length > result.head.length
    ? "Showing the first " + result.head.length + " of " + result.length + " characters; the downloads hold all."
    : "";
  describe(result, format);
  $("save-utf8").disabled = $("save-other").disabled = false;
}

async function open(file) {
  const bytes = new Uint8Array(await file.slice(0, 1 << 20).arrayBuffer());
  const format = guess(WenHz, bytes);
  current = { file, format };
  $("result").hidden = false;
  $("name").textContent = file.name;
  $("guess").textContent = "Guessed: " + $("format").querySelector("option[value=" + format + "]").textContent;
  await show(format);
}

async function start() {
  await WenHz.init();
  $("file").addEventListener("change", () => $("file").files[0] && open($("file").files[0]));
  const drop = $("drop");
  drop.addEventListener("keydown", (e) => {
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      $("file").click();
    }
  });
  drop.addEventListener("dragover", (e) => {
    e.preventDefault();
    drop.classList.add("over");
  });
  drop.addEventListener("dragleave", () => drop.classList.remove("over"));
  drop.addEventListener("drop", (e) => {
    e.preventDefault();
    drop.classList.remove("over");
    if (e.dataTransfer.files[0]) open(e.dataTransfer.files[0]);
  });
  $("format").addEventListener("change", () => current && show($("format").value));
  $("save-utf8").addEventListener("click", () => save(current.result.utf8, stem(current.file.name) + ".utf8.txt"));
  $("save-other").addEventListener("click", () =>
    save(current.result.other, stem(current.file.name) + OTHER[current.format].suffix));
  document.body.dataset.ready = "true";
}

start();
