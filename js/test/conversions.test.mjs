// The conversions against the native programs, the Python module and the
// iconv module: bytes, counts, messages, text, faults and their offsets,
// whole and in parts.
import assert from "node:assert/strict";
import { test } from "node:test";

import * as wen from "../dist/index.mjs";
import { bytes, everyCode, iconv, latin1, mixed, needNative, python, random, runNative } from "./helpers.mjs";

await wen.init();

const ENCODERS = [
  ["wenfold", wen.gbToHz],
  ["wenlace", wen.big5ToHzPlus],
];
const DECODERS = [
  ["wenflat", wen.hzToGb],
  ["wenloose", wen.hzPlusToBig5],
];

const INPUTS = [
  "",
  "plain text ~ and ~~ tildes\n",
  "A\xb0\xa1~ \xb0\xa1\xb0\xa3 and a long line ".repeat(20) + "\n",
  "\xa4\x40\xc9\x40 Big5 ~ \xa4\x40\xa4\x40\n".repeat(10),
  "bad \xb0\n\x81\x40 \xff\x80 \xa4",
  "~{0!~}\n~{0! \n0!~}\n~x\n~\n\xb0\xa1\n~{\xb0\n0!~}\nend ~",
  "~>!! \n!!~}\n~<!!\n~{0!\n0!~}\n~>!~<{3{3",
].map(bytes).concat([mixed(1, 3000), mixed(2, 70000),
  // Output far longer and far shorter than its input, across many parts.
  bytes("~".repeat(150000) + "\xb0\xa1".repeat(40000))]);

test("the byte conversions give the programs' bytes, counts and messages", (t) => {
  if (!needNative(t, "wenfold")) return;
  for (const input of INPUTS) {
    for (const [program, convert] of ENCODERS) {
      for (const [args, options] of [[[], {}], [["-t"], { fold: true }], [["-t30"], { fold: true, lineLength: 30 }],
        [["-t7"], { fold: true, lineLength: 7 }]]) {
        const want = runNative(program, args, input);
        const got = convert(input, options);
        assert.deepEqual(got.bytes, want.stdout, program + " " + args);
        assert.equal(got.clean, want.status === 0, program + " " + args);
      }
    }
    for (const [program, convert] of DECODERS) {
      for (const flags of [[], ["-8"], ["-t"], ["-8", "-t"]]) {
        const want = runNative(program, ["-v", "-e", ...flags], input);
        const options = { eightBit: flags.includes("-8"), keepLineBreaks: flags.includes("-t"), messages: true };
        const got = convert(input, options);
        assert.deepEqual(got.bytes, want.stdout, program + " " + flags);
        const summary = got.syntaxErrors ? "\nNumber of syntax errors caught and recovered = " + got.syntaxErrors + "\n" : "";
        assert.equal(latin1(got.messages) + summary, latin1(want.stderr), program + " " + flags);
        assert.equal(got.clean, want.status === 0, program + " " + flags);
        assert.equal(convert(input, { ...options, messages: false }).messages, null);
      }
    }
  }
});

test("every character of both codes, both ways, as the programs", (t) => {
  if (!needNative(t, "wenfold")) return;
  for (const [big5, encode, decode, wenc, wdec] of [[false, wen.gbToHz, wen.hzToGb, "wenfold", "wenflat"],
    [true, wen.big5ToHzPlus, wen.hzPlusToBig5, "wenlace", "wenloose"]]) {
    const codes = everyCode(big5);
    for (const fold of [false, true]) {
      const hz = encode(codes, { fold });
      assert.deepEqual(hz.bytes, runNative(wenc, fold ? ["-t"] : [], codes).stdout, wenc);
      assert.deepEqual(decode(hz.bytes).bytes, runNative(wdec, [], hz.bytes).stdout, wdec);
    }
  }
});

test("text of every character reads as the Python module reads it", (t) => {
  for (const [label, name, big5, encode] of [["hz-gb-2312", "wen-hz", false, wen.gbToHz],
    ["hz-big5", "hz-big5", true, wen.big5ToHzPlus]]) {
    const hz = encode(everyCode(big5), { fold: true }).bytes;
    // Codes with no character are written as pairs that read as faults.
    const want = python(`import sys, wen
sys.stdout.buffer.write(sys.stdin.buffer.read().decode("${name}", "replace").encode("utf-8"))`, hz);
    if (want === null) return t.skip("the Python module is not built here");
    const text = new wen.HzDecoder(label).decode(hz);
    assert.equal(text, want.toString("utf8"), label);
    // And back: the characters written as HZ read as the same characters.
    const characters = text.replaceAll("\ufffd", "");
    assert.equal(new wen.HzDecoder(label).decode(new wen.HzEncoder(label).encode(characters)), characters, label);
  }
});

test("HzDecoder gives the Python module's replace, fault for fault", (t) => {
  const inputs = INPUTS.concat(Array.from({ length: 40 }, (_, i) => mixed(100 + i, 200 + 37 * i)));
  const code = `import sys, json, base64, wen
out = []
for name, data in json.load(sys.stdin):
    out.append(base64.b64decode(data).decode(name, "replace"))
json.dump(out, sys.stdout)`;
  const jobs = [];
  for (const input of inputs) {
    for (const name of ["wen-hz", "hz-big5"]) jobs.push([name, Buffer.from(input).toString("base64")]);
  }
  const out = python(code, JSON.stringify(jobs));
  if (out === null) return t.skip("the Python module is not built here");
  const want = JSON.parse(out.toString());
  jobs.forEach(([name, data], i) => {
    const label = name === "wen-hz" ? "hz-gb-2312" : "hz-big5";
    assert.equal(new wen.HzDecoder(label).decode(Buffer.from(data, "base64")), want[i], name + " " + data);
  });
});

test("fatal names the byte where the fault begins, as iconv does", (t) => {
  let checked = 0;
  for (let i = 0; i < 60; i++) {
    const input = mixed(500 + i, 100 + 13 * i);
    for (const [label, module] of [["hz-gb-2312", "HZ-GB-2312"], ["hz-big5", "HZ-BIG5"]]) {
      const r = iconv(["-f", module, "-t", "UTF-8"], input);
      if (r === null) return t.skip("the iconv module is not built here");
      const at = /position (\d+)/.exec(r.stderr);
      let offset = null;
      try {
        new wen.HzDecoder(label, { fatal: true }).decode(input);
      } catch (e) {
        assert.ok(e instanceof TypeError);
        assert.match(e.message, new RegExp("at byte " + e.offset + ": "));
        offset = e.offset;
      }
      assert.equal(offset, at ? Number(at[1]) : null, label + " " + latin1(input));
      checked += at ? 1 : 0;
    }
  }
  assert.ok(checked > 50);
});

test("in parts as whole: every split of a table of inputs, and 64 KiB parts", () => {
  for (const input of INPUTS.slice(0, 8)) {
    for (const label of ["hz-gb-2312", "hz-big5"]) {
      const whole = new wen.HzDecoder(label).decode(input);
      for (let k = 0; k <= input.length; k++) {
        const d = new wen.HzDecoder(label);
        assert.equal(d.decode(input.subarray(0, k), { stream: true }) + d.decode(input.subarray(k)), whole, label + k);
      }
    }
  }
  const big = mixed(9, 300000);
  const next = random(3);
  for (const label of ["hz-gb-2312", "hz-big5"]) {
    const whole = new wen.HzDecoder(label).decode(big);
    for (const size of [65536, 0]) {
      const d = new wen.HzDecoder(label);
      let text = "";
      for (let at = 0; at < big.length;) {
        const n = size || 1 + Math.floor(next() * 5000);
        text += d.decode(big.subarray(at, at + n), { stream: true });
        at += n;
      }
      assert.equal(text + d.decode(), whole, label + " parts of " + (size || "random sizes"));
    }
    const text = whole;
    const e = new wen.HzEncoder(label);
    const once = e.encode(text);
    const s = new wen.HzEncoder(label);
    const parts = [];
    for (let at = 0; at < text.length; at += 777) parts.push(s.encode(text.slice(at, at + 777), { stream: true }));
    parts.push(s.encode(""));
    assert.deepEqual(Buffer.concat(parts), Buffer.from(once), label + " encoding in parts");
  }
  // Text whose HZ is twice its length: the output outgrows its first room.
  const tildes = new wen.HzEncoder("hz").encode("~".repeat(100000) + "中".repeat(50000));
  assert.equal(Buffer.from(tildes).toString("latin1"), "~~".repeat(100000) + "~{" + "VP".repeat(50000) + "~}");
});

test("the streams give what the whole functions give", async () => {
  const input = mixed(11, 200000);
  const chunked = (data, size) =>
    new ReadableStream({
      start(c) {
        for (let at = 0; at < data.length; at += size) c.enqueue(data.slice(at, at + size));
        c.close();
      },
    });
  const collect = async (stream) => {
    const out = [];
    for await (const chunk of stream) out.push(chunk);
    return out;
  };
  for (const [Stream, whole, options] of [[wen.GbToHzStream, wen.gbToHz, { fold: true }],
    [wen.Big5ToHzPlusStream, wen.big5ToHzPlus, {}], [wen.HzToGbStream, wen.hzToGb, { messages: true }],
    [wen.HzPlusToBig5Stream, wen.hzPlusToBig5, { keepLineBreaks: true }]]) {
    const s = new Stream(options);
    const out = Buffer.concat(await collect(chunked(input, 4099).pipeThrough(s)));
    const want = whole(input, options);
    assert.deepEqual(new Uint8Array(out), want.bytes, Stream.name);
    const r = await s.result;
    assert.equal(r.clean, want.clean, Stream.name);
    if (want.messages) assert.deepEqual(r.messages, want.messages, Stream.name);
  }
  const text = (await collect(chunked(input, 999).pipeThrough(new wen.HzDecoderStream("hz-big5")))).join("");
  assert.equal(text, new wen.HzDecoder("hz-big5").decode(input));
  const back = Buffer.concat(await collect(chunked(Buffer.from(text), 1 << 20)
    .pipeThrough(new TextDecoderStream()).pipeThrough(new wen.HzEncoderStream("hz-big5"))));
  assert.deepEqual(new Uint8Array(back), new wen.HzEncoder("hz-big5").encode(text));
});

test("options and labels by one rule, with clear errors", () => {
  assert.throws(() => wen.gbToHz(bytes("x"), { fold: true, lineLength: 6 }), /7 to 32767/);
  assert.throws(() => wen.gbToHz(bytes("x"), { fold: 1 }), TypeError);
  assert.throws(() => wen.hzToGb(bytes("x"), { eightBit: "yes" }), /eightBit is true or false/);
  assert.throws(() => wen.hzToGb("text"), /Uint8Array/);
  assert.throws(() => new wen.HzDecoder("gbk"), RangeError);
  for (const label of ["HZ-GB-2312", " hz ", "HZ"]) assert.equal(new wen.HzDecoder(label).encoding, "hz-gb-2312");
  for (const label of ["hz-big5", "HZPLUS"]) assert.equal(new wen.HzEncoder(label).encoding, "hz-big5");
  assert.deepEqual(new wen.HzEncoder().encode("\uac00a"), bytes("?a")); // a character neither code has
  assert.deepEqual(wen.gbToHz(new ArrayBuffer(2)).bytes, new Uint8Array([0, 0]));
});
