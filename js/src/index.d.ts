// wen-hz: HZ and HZ+ for the web and Node, on the wen filters' loops as
// WebAssembly.

/** Bytes: a Uint8Array or any other view, an ArrayBuffer or a SharedArrayBuffer. */
export type Bytes = ArrayBufferLike | ArrayBufferView;

/** Loads the WebAssembly module (once): from beside the entry point, or
 * from the source given. Every other function needs it loaded. */
export function init(source?: string | URL | Response | Bytes | WebAssembly.Module): Promise<typeof import("./index.js")>;
/** Loads it at once: from the bytes or module given, or (CommonJS and the
 * inline entry) its own. */
export function initSync(source?: Bytes | WebAssembly.Module): typeof import("./index.js");

/** The bytes of memory the WebAssembly instance holds: it never shrinks,
 * and the conversions keep it to the size of a part. */
export function memorySize(): number;

export interface FoldOptions {
  /** Fold lines with line continuation markers, as -t does. */
  fold?: boolean;
  /** The longest line when folding (7 to 32767; 77 by default), as -tN. */
  lineLength?: number;
}
export interface DecodeOptions {
  /** Keep bytes with the high bit set, as -8 does (else masked to 7 bits). */
  eightBit?: boolean;
  /** Write a line continuation marker as a line feed, as -t does. */
  keepLineBreaks?: boolean;
  /** Give the messages, one a recovery, as -v -e writes them. */
  messages?: boolean;
}
export interface Encoded {
  /** The output; it may view part of a larger ArrayBuffer (its unused rest at most an eighth of it). */
  bytes: Uint8Array;
  /** Leads and bytes of the input that were not ASCII or valid characters. */
  unclean: number;
  clean: boolean;
}
export interface Decoded {
  /** The output; it may view part of a larger ArrayBuffer (its unused rest at most an eighth of it). */
  bytes: Uint8Array;
  syntaxErrors: number;
  /** The messages, when asked for; else null. */
  messages: Uint8Array | null;
  /** A byte with the high bit set was masked (8-bit text given by mistake). */
  maskedEightBit: boolean;
  clean: boolean;
}

/** GB 2312 to HZ, byte for byte as wenfold writes it. */
export function gbToHz(data: Bytes, options?: FoldOptions): Encoded;
/** Big5 to HZ+, byte for byte as wenlace writes it. */
export function big5ToHzPlus(data: Bytes, options?: FoldOptions): Encoded;
/** HZ to GB 2312, byte for byte as wenflat writes it. */
export function hzToGb(data: Bytes, options?: DecodeOptions): Decoded;
/** HZ+ to Big5, byte for byte as wenloose writes it. */
export function hzPlusToBig5(data: Bytes, options?: DecodeOptions): Decoded;

/** "hz-gb-2312" (also "hz") or "hz-big5" (also "hzplus"), any case. */
export type HzLabel = string;

export interface Fault {
  /** The byte offset in the stream where the fault begins. */
  offset: number;
  /** What it is, in words ("a tilde that begins no escape"). */
  reason: string;
}

/** HZ or HZ+ bytes to text, shaped like TextDecoder. */
export class HzDecoder {
  constructor(label?: HzLabel, options?: { fatal?: boolean });
  readonly encoding: "hz-gb-2312" | "hz-big5";
  readonly fatal: boolean;
  readonly ignoreBOM: boolean;
  /** The faults met so far: how many, and the first few. */
  readonly faults: { count: number; first: Fault[] };
  /** With {stream: true} what a part leaves waiting goes on in the next;
   * fatal: a fault throws a TypeError with the byte offset (error.offset). */
  decode(input?: Bytes, options?: { stream?: boolean }): string;
}

/** Text to HZ or HZ+ bytes, shaped like TextEncoder. */
export class HzEncoder {
  constructor(label?: HzLabel, options?: FoldOptions);
  readonly encoding: "hz-gb-2312" | "hz-big5";
  /** The canonical form (as the functions' bytes, it may view part of a larger ArrayBuffer);
   * {stream: true} leaves the section open for more. */
  encode(input?: string, options?: { stream?: boolean }): Uint8Array;
}

/** Bytes to strings, as TextDecoderStream. */
export class HzDecoderStream {
  constructor(label?: HzLabel, options?: { fatal?: boolean });
  readonly encoding: "hz-gb-2312" | "hz-big5";
  readonly fatal: boolean;
  /** The faults met so far, as HzDecoder's. */
  readonly faults: { count: number; first: Fault[] };
  readonly readable: ReadableStream<string>;
  readonly writable: WritableStream<Bytes>;
}
/** Strings to bytes, as TextEncoderStream. */
export class HzEncoderStream {
  constructor(label?: HzLabel, options?: FoldOptions);
  readonly encoding: "hz-gb-2312" | "hz-big5";
  readonly readable: ReadableStream<Uint8Array>;
  readonly writable: WritableStream<string>;
}

/** The byte conversions as streams; result settles when the stream ends. */
export class GbToHzStream {
  constructor(options?: FoldOptions);
  readonly readable: ReadableStream<Uint8Array>;
  readonly writable: WritableStream<Bytes>;
  readonly result: Promise<{ unclean: number; clean: boolean }>;
}
export class Big5ToHzPlusStream extends GbToHzStream {}
export class HzToGbStream {
  constructor(options?: DecodeOptions);
  readonly readable: ReadableStream<Uint8Array>;
  readonly writable: WritableStream<Bytes>;
  readonly result: Promise<Omit<Decoded, "bytes">>;
}
export class HzPlusToBig5Stream extends HzToGbStream {}

/** The project's version. */
export const version: string;

declare const wen: {
  init: typeof init;
  initSync: typeof initSync;
  memorySize: typeof memorySize;
  gbToHz: typeof gbToHz;
  big5ToHzPlus: typeof big5ToHzPlus;
  hzToGb: typeof hzToGb;
  hzPlusToBig5: typeof hzPlusToBig5;
  HzDecoder: typeof HzDecoder;
  HzEncoder: typeof HzEncoder;
  HzDecoderStream: typeof HzDecoderStream;
  HzEncoderStream: typeof HzEncoderStream;
  GbToHzStream: typeof GbToHzStream;
  Big5ToHzPlusStream: typeof Big5ToHzPlusStream;
  HzToGbStream: typeof HzToGbStream;
  HzPlusToBig5Stream: typeof HzPlusToBig5Stream;
  version: string;
};
export default wen;
