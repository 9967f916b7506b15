// The page in a real browser (Debian's chromium, driven by playwright-core
// with no browser of its own): opened from disk and from a web server, it
// reads an HZ file and a Big5 file (a large one through its Worker), shows
// the text and its guess, and its downloads equal the native programs'
// bytes; markup in a file stays characters. A screenshot goes to
// test-output/.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync, mkdtempSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join } from "node:path";
import { after, before, test } from "node:test";

import * as wen from "../dist/index.mjs";
import { bytes, needNative, root, runNative, top } from "./helpers.mjs";

const CHROMIUM = process.env.CHROMIUM || "/usr/bin/chromium";
let chromium = null;
try {
  ({ chromium } = await import("playwright-core"));
} catch {
  chromium = null;
}
const skip = !chromium ? "playwright-core is not installed (npm ci installs it)"
  : !existsSync(CHROMIUM) ? "no chromium at " + CHROMIUM + " (Debian: apt-get install chromium)" : false;

await wen.init();
const work = mkdtempSync(join(tmpdir(), "wen-page-"));
const output = join(root, "test-output");
let browser, server, base;

before(async () => {
  if (skip) return;
  browser = await chromium.launch({ executablePath: CHROMIUM, args: ["--no-sandbox", "--disable-gpu"] });
  const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".wasm": "application/wasm" };
  server = createServer((req, res) => {
    const path = join(root, decodeURIComponent(new URL(req.url, "http://x").pathname));
    if (!path.startsWith(root) || !existsSync(path)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "content-type": types[extname(path)] || "application/octet-stream" }).end(readFileSync(path));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  base = "http://127.0.0.1:" + server.address().port;
});
after(async () => {
  await browser?.close();
  server?.close();
});

async function open(url) {
  const page = await browser.newPage({ acceptDownloads: true });
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(url);
  await page.waitForSelector("body[data-ready=true]");
  page.errors = errors;
  return page;
}

async function pick(page, path) {
  await page.setInputFiles("#file", path);
  await page.waitForFunction((name) => document.getElementById("name").textContent === name &&
    !document.getElementById("save-utf8").disabled, path.split("/").pop(), { timeout: 60000 });
}

async function download(page, button) {
  const [d] = await Promise.all([page.waitForEvent("download"), page.click(button)]);
  return { name: d.suggestedFilename(), bytes: new Uint8Array(readFileSync(await d.path())) };
}

test("opened from disk: an HZ file, its faults, its downloads, markup as characters", { skip }, async (t) => {
  if (!needNative(t, "wenflat")) return;
  const hz = Buffer.concat([readFileSync(join(top, "examples", "hello.hz")),
    bytes('<img src=x onerror="document.title=\'owned\'"><b>bold</b> ~x ~{yy~} end\n')]);
  const file = join(work, "letter.hz");
  writeFileSync(file, hz);
  const page = await open("file://" + join(root, "page", "index.html"));
  await pick(page, file);
  assert.match(await page.textContent("#guess"), /HZ \(GB 2312/);
  const shown = await page.textContent("#text");
  assert.equal(shown, new wen.HzDecoder().decode(hz));
  assert.match(shown, /你好，世界！/);
  assert.match(shown, /<img src=x/);
  assert.equal(await page.$$eval("#text *", (e) => e.length), 0); // text, no element
  assert.notEqual(await page.title(), "owned");
  assert.match(await page.textContent("#faults"), /^2 faults/); // a stray tilde, and a pair of no character
  assert.match(await page.textContent("#first-faults"), /a tilde that begins no escape/);
  const gb = await download(page, "#save-other");
  assert.equal(gb.name, "letter.gb");
  assert.deepEqual(gb.bytes, runNative("wenflat", ["-e"], hz).stdout); // its report apart from the text
  const utf8 = await download(page, "#save-utf8");
  assert.equal(Buffer.from(utf8.bytes).toString("utf8"), shown);
  mkdirSync(output, { recursive: true });
  await page.screenshot({ path: join(output, "page.png"), fullPage: true });
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("from a web server: a large Big5 file through the Worker, and the guess changed", { skip }, async (t) => {
  if (!needNative(t, "wenlace")) return;
  const one = bytes("\xa4\xa4\xa4\xe5 Big5 \xc9\x40 text ~ \xa4\x40\n");
  const big5 = Buffer.concat(Array.from({ length: 40000 }, () => one)); // past what runs on the page itself
  const file = join(work, "archive.big5");
  writeFileSync(file, big5);
  const page = await open(base + "/page/index.html");
  await pick(page, file);
  assert.match(await page.textContent("#guess"), /Big5/);
  assert.equal(await page.isHidden("#progress"), true);
  const text = new wen.HzDecoder("hz-big5").decode(wen.big5ToHzPlus(big5).bytes);
  assert.equal(await page.textContent("#text"), text);
  const hzp = await download(page, "#save-other");
  assert.equal(hzp.name, "archive.hzp");
  assert.deepEqual(hzp.bytes, runNative("wenlace", [], big5).stdout);
  // Read as GB 2312 instead, as a person may choose.
  await page.selectOption("#format", "gb");
  await page.waitForFunction(() => document.getElementById("save-other").textContent.endsWith("HZ") &&
    !document.getElementById("save-utf8").disabled);
  assert.match(await page.textContent("#faults"), /not ASCII or GB 2312/);
  const hzFile = await download(page, "#save-other");
  assert.deepEqual(hzFile.bytes, runNative("wenfold", [], big5).stdout);
  assert.deepEqual(page.errors, []);
  await page.close();
});
