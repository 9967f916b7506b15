// The decoder state machine shared by both decoders. A tilde stream is in one
// of four states; a decoder converts the pairs of its native sections and
// passes the text state and its foreign sections through byte by byte. A Code
// supplies what differs: which sections are native, how a pair converts, the
// full-width space, the 8-bit pairs that "-8" lets through unchanged, and for
// the fast path a kernel that converts a run of valid pairs.
//
// Pass-through states:
//   X (not "~")            X
//   "~~"                   "~"
//   "~\n"                  nothing ("\n" with -t)
//   "~" + native opening   nothing, or "~}" when leaving a foreign section
//   "~}" or other opening  the escape itself; the state it selects
//   "~" + other Y          invalid escape; "~" and Y
// Native sections, X in 0x20-0x7E, then Y:
//   valid pair             the converted pair (or invalid code, substitute)
//   "~}" / native opening  nothing; the state it selects
//   other opening          the escape itself; the state it selects
//   "~" + other Y          invalid code; "~" and Y; text state
//   space + Y              invalid code; Y alone
//   X + space              invalid code; the full-width space
//   X + Y outside 0x20-0x7E invalid code; X and Y; text state
// Native sections, X outside 0x20-0x7E:
//   8-bit pair (only -8)   copied unchanged
//   anything else          invalid first byte; X; text state (a byte after an
//                          8-bit lead that is no trail is left for the next step)
// End of input where a first byte is due ends decoding quietly; after a tilde
// or a first byte it is reported once. Every recovery makes exactly one report.
//
// For a caller that needs the place of each fault (the iconv module), the
// loop can instead recover writing only the control bytes of each recovery
// (the line feed that ends a section stays a line feed), or stop before any
// step above that recovers. It can also stop before an opening escape of a foreign
// section, for a caller that converts those sections itself; the loop is then
// never in a foreign section, so a "~}" in the text state has nothing to
// close in the output and writes nothing.
//
// The per-byte loop is the reference. With Fast, runs that need no decision,
// pass-through bytes other than a tilde and valid pairs of a native section,
// are moved straight between the buffers first (whole blocks first, through
// the block kernel of the Code's sections); the per-byte loop takes over
// at the first byte that needs care and at a buffer's end.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "decode/decoder.hpp"
#include "io/stream.hpp"
#include "tilde/runs.hpp"
#include "tilde/tilde.hpp"

namespace wen::decode {

// The fast path: moves pass-through bytes other than a tilde and valid pairs
// of a native section straight between the buffers, and takes the escapes that
// enter and leave native sections. It stops at every other escape, at any
// byte that needs a report, and where either buffer ends, leaving that byte
// to the per-byte loop.
template <class Code, int W>
void move_runs(io::input& in, io::output& out, tilde::state& st_ref, int mask, bool keep_line_breaks, unsigned& seen) {
    using tilde::state;
    state st = st_ref;  // a local copy: stores through o could alias the reference
    const std::uint8_t* p = in.data_begin();
    const std::uint8_t* const e = in.data_end();
    std::uint8_t* o = out.room_begin();
    std::uint8_t* const oe = out.room_end();
    // Whole blocks first; the loop below takes the rest run by run.
    p += tilde::runs::tilde_to_text<typename Code::sections, W>(p, static_cast<std::size_t>(e - p), o, oe - o, st,
                                                                static_cast<std::uint8_t>(mask), keep_line_breaks, seen);

    while (p != e) {
        const std::uint8_t* const before = p;
        const std::size_t n = std::min<std::size_t>(e - p, oe - o);
        std::size_t k = 0;
        if (!Code::is_native(st)) {
            k = tilde::runs::copy_masked_until_tilde<W>(p, o, n, static_cast<std::uint8_t>(mask), seen);
            p += k;
            o += k;
            if (e - p < 2 || oe - o < 2 || (p[0] & mask) != tilde::tilde_byte) break;
            const int y = p[1] & mask;
            if (!Code::is_native(static_cast<state>(y))) break;
            if (st != state::text) {  // leaving a foreign section
                *o++ = '~';
                *o++ = '}';
            }
            seen |= p[0] | p[1];
            st = static_cast<state>(y);
            p += 2;
        } else {
            k = Code::template move_pairs<W>(p, o, n, st, mask, seen);
            p += k;
            o += k;
            if (e - p < 2 || (p[0] & mask) != tilde::tilde_byte) break;
            const int y = p[1] & mask;
            if (y != '}' && !Code::is_native(static_cast<state>(y))) break;
            seen |= p[0] | p[1];
            st = static_cast<state>(y);
            p += 2;
        }
        if (p == before) break;
    }
    in.consume(p);
    out.commit(o);
    st_ref = st;
}

#if defined(__x86_64__)
// The fast path for AVX2: a function of its own, compiled for AVX2 with all
// it calls inlined into it, run only where the processor has AVX2.
template <class Code>
[[gnu::target("avx2"), gnu::flatten]] void move_runs_avx2(io::input& in, io::output& out, tilde::state& st, int mask,
                                                          bool keep_line_breaks, unsigned& seen) {
    move_runs<Code, 32>(in, out, st, mask, keep_line_breaks, seen);
}
#endif

// The fast path at the vector width chosen at start.
template <class Code>
void fast_path(int width, io::input& in, io::output& out, tilde::state& st, int mask, bool keep_line_breaks,
               unsigned& seen) {
#if defined(__x86_64__)
    if (width == 32) return move_runs_avx2<Code>(in, out, st, mask, keep_line_breaks, seen);
#endif
    if constexpr (tilde::simd::has_vectors)
        if (width == 16) return move_runs<Code, 16>(in, out, st, mask, keep_line_breaks, seen);
    move_runs<Code, 0>(in, out, st, mask, keep_line_breaks, seen);
}

template <class Code, bool Fast>
void run_machine(io::input& in, io::output& out, const settings& s, diagnostics& d, progress& ref) {
    using tilde::state;
    // Without -8 every byte is masked to 7 bits before any test and is copied as masked.
    const int mask = s.pass_8bit ? 0xFF : 0x7F;
    // At a fault: recover and write what the recovery writes, recover
    // writing nothing, or stop before it.
    const bool recovering = s.faults == at_fault::recover;
    const bool skipping = s.faults == at_fault::skip;
    const bool stopping = s.faults == at_fault::stop;
    const bool stop_at_foreign = s.stop_at_foreign;
    // Locals while the loop runs, written back when it returns.
    state st = ref.st;
    int pending = ref.pending;
    stop stopped = stop::none;
    unsigned seen = 0;  // every raw byte read, ORed
    const int width = Fast ? tilde::simd::width() : 0;
    const bool keep_line_breaks = s.keep_line_breaks;
    const auto put2 = [&out](int a, int b) {
        out.put(static_cast<std::uint8_t>(a));
        out.put(static_cast<std::uint8_t>(b));
    };
    // What a recovery writes: all of it as the programs do, or, skipping,
    // its control bytes alone (a line feed that ends a section, say): no
    // pair or escape holds one, so it is text that the fault ran into.
    const auto recover = [&](std::initializer_list<int> bytes) {
        for (const int b : bytes)
            if (recovering || (skipping && (b < 0x20 || b == 0x7F))) out.put(static_cast<std::uint8_t>(b));
    };
    const auto is_opening = [](int y) { return y == '{' || y == '>' || y == '<'; };

    for (;;) {
        int x = pending;
        if (x == progress::none) {
            if constexpr (Fast) fast_path<Code>(width, in, out, st, mask, keep_line_breaks, seen);
            x = in.get();
            if (x == io::input::end) break;  // where a first byte is due: a quiet end
            seen |= x;
            x &= mask;
            if (!Code::is_native(st)) {
                if (x != tilde::tilde_byte) {
                    out.put(static_cast<std::uint8_t>(x));
                    continue;
                }
            } else if ((x < 0x20 || x > 0x7E) && !Code::is_lead(x)) {
                if (stopping) {
                    pending = x;
                    stopped = stop::fault;
                    break;
                }
                d.report_invalid_first_byte(x);
                recover({x});
                st = state::text;
                continue;
            }
        }

        // x waits for the byte after it.
        int y = in.peek();
        if (y == io::input::end) {
            if (in.more_follows()) {
                pending = x;
                break;
            }
            pending = progress::none;
            d.report_unexpected_eof();
            break;
        }
        pending = progress::none;
        // Each step decides on the masked byte before it is read, so that a
        // stop leaves it unread.
        const int ym = y & mask;

        if (!Code::is_native(st)) {  // x is a tilde
            const bool escape = ym == '~' || ym == '\n' || ym == '}' || is_opening(ym);
            const bool foreign = is_opening(ym) && !Code::is_native(static_cast<state>(ym));
            if ((stopping && !escape) || (stop_at_foreign && foreign)) {
                pending = x;
                stopped = escape ? stop::foreign : stop::fault;
                break;
            }
            in.get();
            seen |= y;
            y = ym;
            switch (y) {
                case '~':
                    out.put('~');
                    break;
                case '\n':
                    if (s.keep_line_breaks) out.put('\n');
                    break;
                case '{':
                case '}':
                case '>':
                case '<':
                    if (Code::is_native(static_cast<state>(y))) {
                        if (st != state::text) out.write(tilde::escape_close);
                    } else if (!(stop_at_foreign && y == '}')) {
                        put2('~', y);
                    }
                    st = static_cast<state>(y);
                    break;
                default:
                    d.report_invalid_escape(y);
                    recover({'~', y});
            }
            continue;
        }

        if (x >= 0x20 && x <= 0x7E) {
            // The fault, or the section of the other format, that a step meets.
            tilde::byte_pair p{};
            bool fault = true;
            bool foreign = false;
            if (x == tilde::tilde_byte) {
                fault = ym != '}' && !is_opening(ym);
                foreign = is_opening(ym) && !Code::is_native(static_cast<state>(ym));
            } else if (x != ' ' && ym >= 0x21 && ym <= 0x7E) {
                fault = !Code::convert(st, x, ym, p);
            }
            if ((stopping && fault) || (stop_at_foreign && foreign)) {
                pending = x;
                stopped = fault ? stop::fault : stop::foreign;
                break;
            }
            in.get();
            seen |= y;
            y = ym;
            if (x == tilde::tilde_byte) {
                if (!fault) {
                    if (foreign) put2('~', y);
                    st = static_cast<state>(y);
                } else {
                    d.report_invalid_code(x, y);
                    recover({'~', y});
                    st = state::text;
                }
            } else if (x == ' ') {
                d.report_invalid_code(x, y);
                recover({y});
            } else if (y >= 0x21 && y <= 0x7E) {
                if (fault) {
                    d.report_invalid_code(x, y);
                    recover({Code::substitute.first, Code::substitute.second});
                } else {
                    put2(p.first, p.second);
                }
            } else if (y == ' ') {
                d.report_invalid_code(x, y);
                recover({Code::full_width_space.first, Code::full_width_space.second});
            } else {
                d.report_invalid_code(x, y);
                recover({x, y});
                st = state::text;
            }
            continue;
        }

        // x is an 8-bit lead, which only -8 lets through: with its trail it
        // is copied; a byte that is no trail is left for the next step.
        if (Code::is_trail(y)) {
            in.get();
            put2(x, y);
            continue;
        }
        if (stopping) {
            pending = x;
            stopped = stop::fault;
            break;
        }
        d.report_invalid_first_byte(x);
        recover({x});
        st = state::text;
    }
    ref.st = st;
    ref.pending = pending;
    ref.stopped = stopped;
    if (mask != 0xFF && (seen & 0x80) != 0) ref.masked = true;
}

}  // namespace wen::decode
