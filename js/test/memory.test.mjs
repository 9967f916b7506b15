// The WebAssembly's memory never shrinks: every conversion goes in parts,
// so that it stays the size of a part whatever the input's. Alone in its
// process, so that nothing else has grown it.
import assert from "node:assert/strict";
import { test } from "node:test";

import * as wen from "../dist/index.mjs";
import { everyCode } from "./helpers.mjs";

await wen.init();

test("64 MB through a stream, and 48 MB whole each way, in a memory of about a megabyte", async () => {
  const start = wen.memorySize();
  const block = wen.gbToHz(everyCode(false)).bytes;
  let total = 0;
  const source = new ReadableStream({
    pull(c) {
      if (total >= 64 << 20) return c.close();
      total += block.length;
      c.enqueue(block);
    },
  });
  let read = 0;
  for await (const chunk of source.pipeThrough(new wen.HzDecoderStream())) read += chunk.length;
  assert.ok(read > 20e6);
  const huge = new Uint8Array(48 << 20).fill(0x41);
  assert.equal(wen.hzToGb(huge).bytes.length, huge.length);
  assert.equal(wen.gbToHz(huge, { fold: true }).bytes.length > huge.length, true);
  assert.equal(new wen.HzDecoder().decode(huge).length, huge.length);
  assert.equal(new wen.HzEncoder("hz-big5").encode("a".repeat(48 << 20)).length, 48 << 20);
  assert.ok(wen.memorySize() <= Math.max(start, 2 << 20), "the module holds " + wen.memorySize() + " bytes");
});
