// The package's speed, in one run (npm run bench, after a native build):
// MB/s of input of each conversion under Node, the SIMD128 build (dist/)
// against its scalar build (build/scalar/) and against the native library
// on SSE2 (js/bench/native.cpp, built here against the native build): its
// loops into a buffer kept, and its functions that return a new string as
// the package's return a new Uint8Array; and HzDecoder against Node's
// TextDecoder("gbk") / ("big5") on the GB 2312 / Big5 form of the same
// text, and the same in Chromium (Debian's, driven by playwright-core,
// where both are here). Rounds in turns; in each, the best of five.
//   node bench/bench.mjs [GB_FILE BIG5_FILE] [--copies N] [--rounds N]
// WEN_NATIVE_BUILD names the native build (../build by default).
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { native, root, top } from "../test/helpers.mjs";

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  if (i < 0) return fallback;
  const v = Number(args[i + 1]);
  args.splice(i, 2);
  return v;
};
const copies = option("--copies", 8);
const rounds = option("--rounds", 3);
const simd = await import("../dist/index.mjs");
await simd.init();
const scalarWasm = join(root, "build", "scalar", "js", "wen.wasm");
const scalar = existsSync(scalarWasm) ? await import("../dist/index.mjs?scalar") : null;
if (scalar) await scalar.init(readFileSync(scalarWasm));

const repeat = (b, n) => Buffer.concat(Array.from({ length: n }, () => b));
let gb, big5;
if (args.length === 2) {
  gb = repeat(readFileSync(args[0]), copies);
  big5 = repeat(readFileSync(args[1]), copies);
} else {
  // Generated: ASCII words and runs of characters, as in mail (characters
  // one code lacks are written as "?").
  const text = "中文 text, 繁體 ~ 字 and words " + "漢字的歷史很長。".repeat(3) + "\n";
  gb = repeat(Buffer.from(simd.hzToGb(new simd.HzEncoder("hz").encode(text.repeat(20000))).bytes), copies);
  big5 = repeat(Buffer.from(simd.hzPlusToBig5(new simd.HzEncoder("hz-big5").encode(text.repeat(20000))).bytes), copies);
}
const hz = simd.gbToHz(gb).bytes;
const hzplus = simd.big5ToHzPlus(big5).bytes;

const conversions = {
  gbToHz: [gb, (w) => w.gbToHz(gb)],
  "gbToHz-fold": [gb, (w) => w.gbToHz(gb, { fold: true })],
  big5ToHzPlus: [big5, (w) => w.big5ToHzPlus(big5)],
  "big5ToHzPlus-fold": [big5, (w) => w.big5ToHzPlus(big5, { fold: true })],
  hzToGb: [hz, (w) => w.hzToGb(hz)],
  hzPlusToBig5: [hzplus, (w) => w.hzPlusToBig5(hzplus)],
  "HzDecoder-hz": [hz, (w) => new w.HzDecoder("hz").decode(hz)],
  "HzDecoder-hzplus": [hzplus, (w) => new w.HzDecoder("hz-big5").decode(hzplus)],
};
const best = (input, f) => {
  let t = Infinity;
  for (let i = 0; i < 5; i++) {
    const s = process.hrtime.bigint();
    f();
    t = Math.min(t, Number(process.hrtime.bigint() - s) / 1e9);
  }
  return input.length / t / 1e6;
};

// The native side, built against the native build's library.
let nativeBin = null;
const library = join(native, "libwen.a");
if (existsSync(library)) {
  const dir = mkdtempSync(join(tmpdir(), "wen-bench-"));
  nativeBin = join(dir, "native");
  execFileSync("c++", ["-std=c++20", "-O2", "-I" + top, "-I" + join(native, "include"), join(root, "bench", "native.cpp"),
    library, "-o", nativeBin]);
  for (const [name, data] of [["gb", gb], ["big5", big5], ["hz", hz], ["hzp", hzplus]]) {
    writeFileSync(join(dir, name), data);
  }
  nativeBin = [nativeBin, dir];
}

const results = {};
const push = (key, v) => (results[key] ||= []).push(v);
const gbk = new TextDecoder("gbk");
const big5Decoder = new TextDecoder("big5");
for (let r = 0; r < rounds; r++) {
  for (const [name, [input, f]] of Object.entries(conversions)) {
    push(name + " simd", best(input, () => f(simd)));
    if (scalar) push(name + " scalar", best(input, () => f(scalar)));
  }
  push("TextDecoder-gbk", best(gb, () => gbk.decode(gb)));
  push("TextDecoder-big5", best(big5, () => big5Decoder.decode(big5)));
  if (nativeBin) {
    const [bin, dir] = nativeBin;
    const out = execFileSync(bin, ["sse2", "5", join(dir, "gb"), join(dir, "big5"), join(dir, "hz"), join(dir, "hzp")],
      { encoding: "utf8" });
    for (const line of out.trim().split("\n")) {
      const [name, v] = line.split(" ");
      push(name + " native", Number(v));
    }
  }
}
const median = (v) => (v ? [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)] : NaN);
const f1 = (x) => (Number.isNaN(x) ? "" : x.toFixed(0));
const f2 = (x) => (Number.isNaN(x) ? "" : x.toFixed(2));

console.log(`input: ${args.length === 2 ? "the files given" : "generated text"} x${copies}, ` +
  `${(gb.length / 1e6).toFixed(0)} MB of GB 2312, ${(big5.length / 1e6).toFixed(0)} MB of Big5; ` +
  `Node ${process.version}; ${rounds} rounds in turns, medians of each round's best of 5\n`);
console.log("| conversion | SIMD128 MB/s | scalar build MB/s | × scalar | native SSE2 loops MB/s | × loops | " +
  "native SSE2 functions MB/s | × functions |");
console.log("|---|---:|---:|---:|---:|---:|---:|---:|");
for (const name of Object.keys(conversions)) {
  const s = median(results[name + " simd"]);
  const c = median(results[name + " scalar"]);
  const n = median(results[name + " native"]);
  const w = median(results[name + "-whole native"]);
  console.log(`| ${name} | ${f1(s)} | ${f1(c)} | ${f2(s / c)} | ${f1(n)} | ${f2(s / n)} | ${f1(w)} | ${f2(s / w)} |`);
}
const gbk1 = median(results["TextDecoder-gbk"]);
const b51 = median(results["TextDecoder-big5"]);
console.log("\nstrings: MB/s of the bytes each decoder reads, HzDecoder of the HZ form against TextDecoder of the " +
  "GB 2312 or Big5 form; × is of the text each gives a second (the same text, from inputs of different sizes)\n");
console.log("| text | HzDecoder MB/s | TextDecoder MB/s | × TextDecoder, text a second |");
console.log("|---|---:|---:|---:|");
const hzText = median(results["HzDecoder-hz simd"]);
const hzpText = median(results["HzDecoder-hzplus simd"]);
console.log(`| GB 2312 (gbk) | ${f1(hzText)} | ${f1(gbk1)} | ${f2((hzText / hz.length) / (gbk1 / gb.length))} |`);
console.log(`| Big5 (big5) | ${f1(hzpText)} | ${f1(b51)} | ${f2((hzpText / hzplus.length) / (b51 / big5.length))} |`);

const browser = await inChromium();
if (browser) {
  console.log(`\nthe same in Chromium ${browser.version} (the classic script, wasm inlined), ` +
    `on the files x1: ${(browser.sizes.gb / 1e6).toFixed(1)} MB of GB 2312, ${(browser.sizes.big5 / 1e6).toFixed(1)} MB of Big5\n`);
  console.log("| text | HzDecoder MB/s | TextDecoder MB/s | × TextDecoder, text a second |");
  console.log("|---|---:|---:|---:|");
  for (const [name, key, code, sizeHz, sizeCode] of [["GB 2312 (gbk)", "hz", "gbk", "hz", "gb"],
    ["Big5 (big5)", "hzplus", "big5", "hzplus", "big5"]]) {
    const h = browser.results[key], t = browser.results[code];
    console.log(`| ${name} | ${f1(h)} | ${f1(t)} | ${f2((h / browser.sizes[sizeHz]) / (t / browser.sizes[sizeCode]))} |`);
  }
} else {
  console.log("\n(no Chromium run: it needs /usr/bin/chromium, or CHROMIUM, and playwright-core)");
}

// HzDecoder and TextDecoder in Chromium, on one copy of the files (a page's
// input), rounds in turns; medians of each round's best of five.
async function inChromium() {
  const exe = process.env.CHROMIUM || "/usr/bin/chromium";
  let chromium;
  try {
    ({ chromium } = await import("playwright-core"));
  } catch {
    return null;
  }
  if (!existsSync(exe)) return null;
  const one = (b) => b.subarray(0, b.length / copies);
  const files = {
    "index.html": "<!doctype html><meta charset=utf-8><script src=wen-hz.js></script>",
    "wen-hz.js": readFileSync(join(root, "dist", "wen-hz.js")),
    gb: one(gb), big5: one(big5), hz: simd.gbToHz(one(gb)).bytes, hzplus: simd.big5ToHzPlus(one(big5)).bytes,
  };
  const b = await chromium.launch({ executablePath: exe, args: ["--no-sandbox", "--disable-gpu"] });
  try {
    const page = await b.newPage();
    await page.route("http://bench.invalid/**", (route) => {
      const name = new URL(route.request().url()).pathname.slice(1);
      route.fulfill({ body: Buffer.from(files[name]), contentType: name.endsWith(".html") ? "text/html"
        : name.endsWith(".js") ? "text/javascript" : "application/octet-stream" });
    });
    await page.goto("http://bench.invalid/index.html");
    const results = await page.evaluate(async (rounds) => {
      const get = async (n) => new Uint8Array(await (await fetch(n)).arrayBuffer());
      const data = { gb: await get("gb"), big5: await get("big5"), hz: await get("hz"), hzplus: await get("hzplus") };
      await WenHz.init();
      const best = (input, f) => {
        let t = Infinity;
        for (let i = 0; i < 5; i++) {
          const s = performance.now();
          f();
          t = Math.min(t, performance.now() - s);
        }
        return input.length / t / 1e3;
      };
      const runs = { hz: [], hzplus: [], gbk: [], big5: [] };
      for (let r = 0; r < rounds; r++) {
        runs.hz.push(best(data.hz, () => new WenHz.HzDecoder("hz").decode(data.hz)));
        runs.hzplus.push(best(data.hzplus, () => new WenHz.HzDecoder("hz-big5").decode(data.hzplus)));
        runs.gbk.push(best(data.gb, () => new TextDecoder("gbk").decode(data.gb)));
        runs.big5.push(best(data.big5, () => new TextDecoder("big5").decode(data.big5)));
      }
      const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
      return Object.fromEntries(Object.entries(runs).map(([k, v]) => [k, median(v)]));
    }, rounds);
    const sizes = Object.fromEntries(["gb", "big5", "hz", "hzplus"].map((k) => [k, files[k].length]));
    return { results, sizes, version: b.version() };
  } finally {
    await b.close();
  }
}
