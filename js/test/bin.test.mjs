// The four filters under Node (the package's bin): the programs' command
// lines, bytes, messages and exit statuses, a write error included.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { bytes, mixed, native, needNative, root, runNative } from "./helpers.mjs";

function runBin(name, args, input, stdout) {
  const r = spawnSync(process.execPath, [join(root, "bin", name + ".cjs"), ...args], {
    input,
    stdio: [input === undefined ? "ignore" : "pipe", stdout || "pipe", "pipe"],
    maxBuffer: 1 << 28,
  });
  return { stdout: r.stdout ? new Uint8Array(r.stdout) : null, stderr: new Uint8Array(r.stderr), status: r.status };
}

const INPUTS = ["", "plain ~ text\n", "A\xb0\xa1~ \xa4\x40\xc9\x40\n", "~{0!~}\n~{0! \n0!~}\n~x\n~\n\xb0\xa1\n~{\xb0\nend ~",
  "~>!! \n!!~}\n~<!!\n~{0!\n"].map(bytes).concat([mixed(4, 20000), mixed(5, 200000)]);
const LINES = {
  wenfold: [[], ["-t"], ["-t20"], ["-t6"], ["-x"], ["-t", "extra"]],
  wenlace: [[], ["-t"], ["-t99999"], ["-v"]],
  wenflat: [[], ["-v"], ["-v", "-e"], ["-8"], ["-t"], ["-e", "-8", "-t", "-v"], ["-x"], ["-vx"]],
  wenloose: [[], ["-v", "-e"], ["-8", "-t"], ["--help"]],
};

test("the programs' bytes, messages and statuses", (t) => {
  if (!needNative(t, "wenfold")) return;
  for (const [name, lines] of Object.entries(LINES)) {
    for (const args of lines) {
      for (const input of INPUTS) {
        const want = runNative(name, args, input);
        const got = runBin(name, args, input);
        assert.deepEqual(got, want, name + " " + args.join(" ") + " on " + input.length + " bytes");
      }
    }
  }
});

test("a write error is status 3 with the program's message", (t) => {
  if (!needNative(t, "wenflat") || !existsSync("/dev/full")) return;
  const input = bytes("~{0!~} text\n".repeat(1000));
  const full = (...command) => spawnSync("sh", ["-c", 'exec "$@" > /dev/full', "sh", ...command], { input });
  for (const name of ["wenfold", "wenflat"]) {
    const want = full(join(native, name));
    const got = full(process.execPath, join(root, "bin", name + ".cjs"));
    assert.equal(got.status, 3);
    assert.equal(got.stderr.toString(), name + ": write error: No space left on device\n");
    assert.deepEqual([got.status, got.stderr.toString()], [want.status, want.stderr.toString()]);
  }
});
