// The encoder engine: one conversion loop from 8-bit text to a tilde stream,
// shared by both encoders. An encoder supplies a Code with what differs:
//   is_lead(b), joins(lead, next)  which bytes begin a pair and which byte
//                                  after a lead is taken as its trail
//   is_valid(lead, trail)          whether the pair is a character
//   is_clean_text(b)               whether a text byte is ASCII, not stray
//   section_of(lead), map(...)     the pair's section and its 7-bit bytes
//   substitute                     what a pair that is no character becomes
// and for the fast path move_pairs, a kernel for runs of valid pairs, and
// blocks, its side of the block kernel (tilde/encode_blocks.hpp) that takes
// whole blocks of text and pairs before the run-by-run loop. Everything
// else, sections, tilde doubling and line folding, is the engine's.
//
// Folding (settings.folding) keeps each output line near the maximum. The
// column count col is the number of bytes on the current output line; before
// each step one test (tilde::fold) decides whether to break the line first:
// "~}~\n" before a pair in an open section, "~\n" before a pair that opens
// one or before a text byte (after the "~}" that closes a section).
//
// The per-byte loop at the end is the reference; with Fast, move_runs first
// takes what needs no decision.
//
// Bad input never goes into a pair: a lead whose next byte cannot be its
// trail leaves that byte unread, and what does not form a valid character is
// written as the encoder's substitute character, so the output always decodes
// cleanly.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "encode/encoder.hpp"
#include "io/stream.hpp"
#include "tilde/format.hpp"
#include "tilde/kernels.hpp"

namespace wen::encode {

// A fold before a pair: "~}~\n" (the section closes) or "~\n", when the
// line has no room left for it.
inline void fold_before_pair(io::output& out, tilde::state& mode, long& col, long max) {
    if (!tilde::fold::before_pair(mode != tilde::state::text, col, max)) return;
    out.write(mode != tilde::state::text ? tilde::escape_close_continue : tilde::escape_continue);
    mode = tilde::state::text;
    col = 0;
}

// The fast path: moves the text bytes of the text state and valid pairs
// straight between the buffers, and writes the "~}", opening escapes and
// line folds between them, with the column count kept as the per-byte loop
// keeps it. It stops at a tilde, at anything that is not ASCII or a valid
// character, and where either buffer ends, leaving that byte to the per-byte
// loop.
template <class Code, class Unit>
void move_runs(io::input& in, io::output& out, const settings& s, tilde::state& mode_ref, long& col_ref) {
    using tilde::state;
    // Local copies: stores through o could alias the references.
    state mode = mode_ref;
    long col = col_ref;
    const std::uint8_t* p = in.data_begin();
    const std::uint8_t* const e = in.data_end();
    std::uint8_t* o = out.room_begin();
    std::uint8_t* const oe = out.room_end();
    // The settings too: stores through o could alias them.
    const long max = s.max_line_length;
    const bool folding = s.folding;
    const auto put = [&o](std::string_view escape) {
        for (const char c : escape) *o++ = static_cast<std::uint8_t>(c);
    };
    // Whole blocks first; the loop below takes the rest run by run.
    p += tilde::blocks::text_to_tilde<typename Code::blocks, Unit>(p, static_cast<std::size_t>(e - p), o, oe - o, mode,
                                                                   folding, max, col);

    while (p != e) {
        const std::uint8_t* const before = p;
        if (*p < 0x80 && *p != tilde::tilde_byte) {
            if (oe - o < static_cast<long>(tilde::escape_close_continue.size() + 1)) break;  // "~}~\n" and a byte
            if (mode != state::text) {
                // "~}" counts toward the folding test of the byte after it.
                put(tilde::escape_close);
                col += 2;
                mode = state::text;
            }
            if (folding) {
                // Each text byte, a line feed too, folds as a text byte; a line
                // feed starts the count again.
                for (;;) {
                    if (p == e || *p >= 0x80 || *p == tilde::tilde_byte ||
                        oe - o < static_cast<long>(tilde::escape_continue.size() + 1))  // "~\n" and a byte
                        break;
                    if (tilde::fold::before_text(col, max, *p)) {
                        put(tilde::escape_continue);
                        col = 0;
                    }
                    const std::size_t room = std::min<std::size_t>(e - p, oe - o);
                    const std::size_t window = std::min<std::size_t>(
                        room, static_cast<std::size_t>(tilde::fold::text_bytes_before_fold(col, max)));
                    const std::size_t k = tilde::runs::copy_plain_ascii_line<Unit>(p, o, window);
                    p += k;
                    o += k;
                    col += static_cast<long>(k);
                    if (k < window && *p == tilde::line_feed_byte) {
                        *o++ = *p++;
                        col = 0;
                    }
                }
            } else {
                const std::size_t k = tilde::runs::copy_plain_ascii<Unit>(p, o, std::min<std::size_t>(e - p, oe - o));
                p += k;
                o += k;
            }
        } else if (e - p >= 2 && Code::is_lead(p[0]) && Code::joins(p[0], p[1]) && Code::is_valid(p[0], p[1])) {
            const state section = Code::section_of(p[0]);
            if (oe - o < static_cast<long>(wen::longest_folded_step)) break;  // "~}~\n", an opening escape, the pair
            if (folding && tilde::fold::before_pair(mode != state::text, col, max)) {
                put(mode != state::text ? tilde::escape_close_continue : tilde::escape_continue);
                mode = state::text;
                col = 0;
            }
            if (mode != section) {
                put(tilde::opening_escape(section));
                col += 2;
                mode = section;
            }
            const tilde::byte_pair pair = Code::map(p[0], p[1]);
            *o++ = static_cast<std::uint8_t>(pair.first);
            *o++ = static_cast<std::uint8_t>(pair.second);
            p += 2;
            col += 2;
            // That pair has passed its folding test; the run goes on up to
            // the next that folds.
            Code::template move_pairs<Unit>(p, e, o, oe, mode, col,
                                            folding ? max : std::numeric_limits<long>::max() / 2);
        }
        if (p == before) break;
    }
    in.consume(p);
    out.commit(o);
    mode_ref = mode;
    col_ref = col;
}

// The fast path on the unit chosen at start, in the unit's own function.
template <class Code>
void fast_path(tilde::units::id unit, io::input& in, io::output& out, const settings& s, tilde::state& mode,
               long& col) {
    tilde::units::with(unit, [&]<class Unit>() { Unit::enter([&] { move_runs<Code, Unit>(in, out, s, mode, col); }); });
}

template <class Code, bool Fast>
void run_engine(io::input& in, io::output& out, const settings& s, progress& ref, std::uint64_t& unclean_ref) {
    using tilde::state;
    const long max = s.max_line_length;
    // Locals while the loop runs: stores through the output buffer could
    // alias the caller's structs. Written back whenever the loop returns.
    state mode = ref.mode;
    long col = ref.col;
    int lead = ref.lead;
    std::uint64_t unclean = unclean_ref;
    const tilde::units::id unit = Fast ? tilde::units::chosen() : tilde::units::id::scalar;

    for (;;) {
        int b = lead;
        if (b == progress::no_lead) {
            if constexpr (Fast) fast_path<Code>(unit, in, out, s, mode, col);
            b = in.get();
            if (b == io::input::end) {
                if (!in.more_follows() && mode != state::text) {
                    out.write(tilde::escape_close);
                    mode = state::text;
                }
                break;
            }
            if (!Code::is_lead(b)) {
                if (!Code::is_clean_text(b)) ++unclean;
                if (mode != state::text) {
                    out.write(tilde::escape_close);
                    col += 2;
                    mode = state::text;
                }
                if (s.folding && tilde::fold::before_text(col, max, b)) {
                    out.write(tilde::escape_continue);
                    col = 0;
                }
                out.put(static_cast<std::uint8_t>(b));
                ++col;
                if (b == tilde::line_feed_byte) {
                    col = 0;
                } else if (b == tilde::tilde_byte) {
                    out.put(static_cast<std::uint8_t>(b));
                    ++col;
                }
                continue;
            }
        }
        // A lead: the byte after it decides whether it is a character.
        int trail = in.peek();
        if (trail == io::input::end) {
            if (in.more_follows()) {
                lead = b;
                break;
            }
            // A failed read or write cut the input short: the lead is not
            // known to stand alone, so nothing is written for it.
            if (in.cut_short()) {
                lead = progress::no_lead;
                continue;
            }
        }
        lead = progress::no_lead;
        const bool joined = Code::joins(b, trail);
        if (joined) in.get();
        if (!joined || !Code::is_valid(b, trail)) {
            ++unclean;
            b = Code::substitute.first;
            trail = Code::substitute.second;
        }
        if (s.folding) fold_before_pair(out, mode, col, max);
        const state section = Code::section_of(b);
        if (mode != section) {
            out.write(tilde::opening_escape(section));
            col += 2;
            mode = section;
        }
        const tilde::byte_pair p = Code::map(b, trail);
        out.put(static_cast<std::uint8_t>(p.first));
        out.put(static_cast<std::uint8_t>(p.second));
        col += 2;
    }
    ref = {mode, col, lead};
    unclean_ref = unclean;
}

}  // namespace wen::encode
