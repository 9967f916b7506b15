// What the tests share: the native build the package is held against (its
// programs, Python module and iconv module, named by the environment the
// README's test command sets, else ../build), and generated inputs.
import { spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

export const here = dirname(fileURLToPath(import.meta.url));
export const root = join(here, "..");
export const top = join(root, "..");
export const native = process.env.WEN_NATIVE_BUILD || join(top, "build");

/** A native program's bytes, messages and status on input, or null where
 * it is not built. */
export function runNative(name, args, input) {
  const path = join(native, name);
  if (!existsSync(path)) return null;
  const r = spawnSync(path, args, { input, argv0: name, maxBuffer: 1 << 30 });
  return { stdout: new Uint8Array(r.stdout), stderr: new Uint8Array(r.stderr), status: r.status };
}

export function needNative(t, name) {
  if (!existsSync(join(native, name))) {
    t.skip("the native " + name + " is not built in " + native + " (WEN_NATIVE_BUILD names the build)");
    return false;
  }
  return true;
}

export const bytes = (s) => new Uint8Array(Buffer.from(s, "latin1"));
export const latin1 = (b) => Buffer.from(b).toString("latin1");

/** A seeded generator, so that every run sees the same inputs. */
export function random(seed) {
  let x = seed >>> 0 || 1;
  return () => {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    return (x >>> 0) / 4294967296;
  };
}

/** Input of every kind, faults included: pieces of HZ, HZ+, GB 2312 and
 * Big5, tildes, control and eight-bit bytes, at random. */
export function mixed(seed, length) {
  const next = random(seed);
  const pieces = ["~", "~~", "~{", "~}", "~>", "~<", "~\n", "\n", "\r\n", " ", "!!", "0!", "<:", "Ky", "w~", "{2",
    "\x80", "\xff", "\xb0", "\xa1", "\xfe", "\xa4\x40", "\xc9\x40", "\xb0\xa1", "\x81\x40", "yy", "x", "abc", "\x01"];
  let s = "";
  while (s.length < length) s += pieces[Math.floor(next() * pieces.length)];
  return bytes(s);
}

/** Every code of GB 2312 (rows 1 to 87) or Big5, as two-byte pairs. */
export function everyCode(big5) {
  const out = [];
  for (let lead = 0xa1; lead <= (big5 ? 0xfe : 0xf7); lead++) {
    for (let trail = big5 ? 0x40 : 0xa1; trail <= 0xfe; trail++) {
      if (big5 && trail > 0x7e && trail < 0xa1) continue;
      out.push(lead, trail);
    }
  }
  return new Uint8Array(out);
}

export function python(code, input) {
  const pythonpath = process.env.WEN_PYTHONPATH || join(native, "python");
  const r = spawnSync("/usr/bin/python3", ["-c", code], {
    input,
    env: { ...process.env, PYTHONPATH: pythonpath },
    maxBuffer: 1 << 28,
  });
  return r.status === 0 ? r.stdout : null;
}

export function iconv(args, input) {
  const gconv = process.env.WEN_GCONV_DIR || join(native, "gconv");
  if (!existsSync(join(gconv, "WENHZ.so"))) return null;
  const r = spawnSync("iconv", args, { input, env: { ...process.env, GCONV_PATH: gconv } });
  return { stdout: r.stdout, stderr: r.stderr.toString(), status: r.status };
}
