// Every way in: ES module, CommonJS, the inline entries, the classic script
// in a context of its own; the types compile; the version is the project's;
// the WebAssembly stays within its size.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, readFileSync, writeFileSync, mkdtempSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import vm from "node:vm";
import { gzipSync } from "node:zlib";

import { root, top } from "./helpers.mjs";

const require = createRequire(import.meta.url);
const HELLO = "~{<:Ky2;S{#,~}Hello";
const check = (wen) => assert.equal(new wen.HzDecoder().decode(Buffer.from(HELLO)), "己所不欲，Hello");

test("ES module, CommonJS and the inline entries all load", async () => {
  const esm = await import("../dist/index.mjs");
  await esm.init();
  check(esm);
  const cjs = require("../dist/index.cjs");
  cjs.initSync();
  check(cjs);
  const inline = await import("../dist/inline.mjs");
  inline.initSync();
  check(inline);
  const inlineCjs = require("../dist/inline.cjs");
  await inlineCjs.init();
  check(inlineCjs);
  // By the package's own name, as a user imports it.
  const named = spawnSync(process.execPath, ["--input-type=module", "-e",
    "import * as w from 'wen-hz'; await w.init(); const c = (await import('module')).createRequire(import.meta.url)('wen-hz'); c.initSync(); console.log(new w.HzDecoder().decode(Buffer.from('~{0!~}')) + new c.HzDecoder().decode(Buffer.from('~{0!~}')))"],
  { cwd: join(root, "test"), encoding: "utf8" });
  assert.equal(named.stdout.trim(), "啊啊", named.stderr);
});

test("the classic script in a context of its own, as a page or a Worker has it", async () => {
  const context = { TextDecoder, TextEncoder, WebAssembly, atob, Uint8Array, console };
  context.self = context;
  vm.createContext(context);
  vm.runInContext(readFileSync(join(root, "dist", "wen-hz.js"), "utf8"), context);
  await context.WenHz.init();
  check(context.WenHz);
  // WenHz.source makes it again, as the page's Worker does.
  const again = { TextDecoder, TextEncoder, WebAssembly, atob, Uint8Array };
  again.self = again;
  vm.createContext(again);
  vm.runInContext(context.WenHz.source, again);
  again.WenHz.initSync();
  check(again.WenHz);
});

test("the types compile, and say what the API is", (t) => {
  const tsc = join(root, "node_modules", "typescript", "bin", "tsc");
  if (!existsSync(tsc)) return t.skip("typescript is not installed (npm ci installs it)");
  const dir = mkdtempSync(join(tmpdir(), "wen-types-"));
  writeFileSync(join(dir, "use.ts"), `import wen, { init, gbToHz, HzDecoder, HzEncoder, HzDecoderStream, type Decoded } from "${join(root, "dist", "index.js")}";
async function main(): Promise<void> {
  await init();
  const r = gbToHz(new Uint8Array([0xb0, 0xa1]), { fold: true, lineLength: 30 });
  const n: number = r.unclean;
  const d: Decoded = wen.hzToGb(r.bytes, { messages: true });
  const s: string = new HzDecoder("hz-big5", { fatal: true }).decode(d.bytes, { stream: true });
  const b: Uint8Array = new HzEncoder("hz").encode(s);
  const readable: ReadableStream<string> = new HzDecoderStream().readable;
  const offset: number = new HzDecoder().faults.first[0]?.offset ?? n + b.length;
  void readable; void offset;
}
void main();
`);
  // dist/index.js resolves to the declarations beside index.mjs.
  writeFileSync(join(dir, "tsconfig.json"), JSON.stringify({ compilerOptions: { strict: true, noEmit: true,
    target: "es2022", module: "nodenext", moduleResolution: "nodenext", lib: ["es2022", "dom"], skipLibCheck: false,
    types: [] }, files: ["use.ts"] }));
  const r = spawnSync(process.execPath, [tsc, "-p", dir], { encoding: "utf8" });
  assert.equal(r.status, 0, r.stdout + r.stderr);
});

test("the version is the project's, and the WebAssembly within 130 KB gzipped", () => {
  const project = /project\(wen VERSION ([0-9.]+)/.exec(readFileSync(join(top, "CMakeLists.txt"), "utf8"))[1];
  const pkg = JSON.parse(readFileSync(join(root, "package.json"), "utf8"));
  assert.equal(pkg.version, project + ".0");
  assert.equal(require("../dist/index.cjs").version, project);
  const size = gzipSync(readFileSync(join(root, "dist", "wen.wasm")), { level: 9 }).length;
  assert.ok(size <= 130 * 1024, "wen.wasm is " + size + " bytes gzipped");
});
