// The encoder engine: one conversion loop from 8-bit text to a tilde stream,
// shared by both encoders. An encoder supplies a Code with four points: the
// lead test, the section of a pair (and so its opening escape), the pair
// mapping, and which bytes make up a valid character. Everything else, the
// sections, tilde doubling and line folding, is the engine's.
//
// Folding (settings.folding) keeps each output line near the maximum M. The
// column count col is the number of bytes on the current output line; before
// each step one test decides whether to break the line first:
//   before a pair, a section open:   col > M - 5  ->  "~}~\n"
//   before a pair, text state:       col > M - 7  ->  "~\n"
//   before a text byte (after "~}"): col > M - 2  ->  "~\n"  (M - 3 for a tilde)
//
// Bad input never goes into a pair: a lead whose next byte cannot be its
// trail leaves that byte unread, and what does not form a valid character is
// written as the encoder's substitute character, so the output always decodes
// cleanly.
#pragma once

#include <cstdint>

#include "encode/encoder.hpp"
#include "io/stream.hpp"
#include "tilde/tilde.hpp"

namespace encode {

template <class Code>
result run_engine(io::input& in, io::output& out, const settings& s) {
    using tilde::state;
    const long max = s.max_line_length;
    state mode = state::text;
    long col = 0;
    result r;

    for (;;) {
        int b = in.get();
        if (b == io::input::end) {
            if (mode != state::text) out.write(tilde::escape_close);
            return r;
        }
        if (Code::is_lead(b)) {
            int trail = in.peek();
            const bool joined = Code::joins(b, trail);
            if (joined) in.get();
            if (!joined || !Code::is_valid(b)) {
                ++r.unclean;
                b = Code::substitute.first;
                trail = Code::substitute.second;
            }
            if (s.folding) {
                if (mode != state::text && col > max - 5) {
                    out.write(tilde::escape_close_continue);
                    mode = state::text;
                    col = 0;
                } else if (mode == state::text && col > max - 7) {
                    out.write(tilde::escape_continue);
                    col = 0;
                }
            }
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
        } else {
            if (!Code::is_clean_text(b)) ++r.unclean;
            if (mode != state::text) {
                out.write(tilde::escape_close);
                col += 2;
                mode = state::text;
            }
            if (s.folding && (col > max - 2 || (b == tilde::tilde_byte && col > max - 3))) {
                out.write(tilde::escape_continue);
                col = 0;
            }
            out.put(static_cast<std::uint8_t>(b));
            ++col;
            if (b == '\n') {
                col = 0;
            } else if (b == tilde::tilde_byte) {
                out.put(static_cast<std::uint8_t>(b));
                ++col;
            }
        }
    }
}

}  // namespace encode
