// What HZ and HZ+ share: ASCII in which a tilde begins a two-byte escape,
// and escapes that select one of four states. The facts of each code (its
// bytes, pairs and sections) are in tilde/gb/facts.hpp and tilde/big5/facts.hpp. No I/O
// and no state: every function here is a plain computation on integers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "wen/format.hpp"

namespace wen::tilde {

// Every position of a tilde stream lies in one of four states, each named by
// the byte that follows the tilde in the escape selecting it, so a decoder can
// set its state straight from an escape's second byte.
enum class state : std::uint8_t {
    text = 0x7D,   // "~}"
    gb = 0x7B,     // "~{"  GB 2312 pairs
    lower = 0x3E,  // "~>"  Big5 leads 0xA1-0xC8
    upper = 0x3C,  // "~<"  Big5 leads 0xC9-0xFE
};

inline constexpr int tilde_byte = 0x7E;
inline constexpr int line_feed_byte = 0x0A;

// The escapes: "~~" a tilde, "~\n" a line continuation marker, and a state's
// identifying byte after a tilde selects that state from any state.
constexpr bool selects_state(int y) {
    return y == static_cast<int>(state::text) || y == static_cast<int>(state::gb) ||
           y == static_cast<int>(state::lower) || y == static_cast<int>(state::upper);
}
constexpr bool opens_section(int y) { return selects_state(y) && y != static_cast<int>(state::text); }
constexpr bool is_escape(int y) { return y == tilde_byte || y == line_feed_byte || selects_state(y); }

// In a section, a step that begins with a printable byte (a space to a
// tilde) reads the byte after it: a pair, an escape, or a fault of the two.
// Control bytes never belong to a pair or an escape.
constexpr bool is_printable(int b) { return b >= 0x20 && b <= 0x7E; }

// The bytes that a pair's first and second byte may be, inside a section;
// a tilde where a first byte is due begins an escape.
inline constexpr int pair_byte_first = 0x21;
inline constexpr int pair_byte_last = 0x7E;
constexpr bool is_pair_byte(int b) { return b >= pair_byte_first && b <= pair_byte_last; }

// The escapes exactly as the encoders write them (wen/format.hpp).
using wen::escape_close;
using wen::escape_close_continue;
using wen::escape_continue;

constexpr std::string_view opening_escape(state s) {
    switch (s) {
        case state::gb:
            return wen::escape_open_gb;
        case state::lower:
            return wen::escape_open_lower;
        case state::upper:
            return wen::escape_open_upper;
        case state::text:
            break;
    }
    return escape_close;
}

// HZ+ carries Big5 in two plane sections, "~>" and "~<": the plane of a lead
// and of a section is one bit, one comparison or one flag. Each binary trick
// of the kernels that relies on it says so with a static_assert.
inline constexpr int plane_sections = 2;

// A pair in either form: lead and trail (8-bit) or first and second byte (7-bit).
struct byte_pair {
    int first;
    int second;
};

// Line folding. A step breaks the line first when the column count is above
// the maximum less the room the step keeps on the line: its own bytes, and
// what may have to follow them for the line to end there (the "~}" after a
// pair, and the tilde of the "~\n"; the line feed is not counted).
namespace fold {
inline constexpr long text_byte_room = 1 + 1;             // the byte, "~"
inline constexpr long tilde_room = 2 + 1;                 // "~~", "~"
inline constexpr long pair_room = 2 + 2 + 1;              // the pair, "~}", "~"
inline constexpr long opening_pair_room = 2 + pair_room;  // "~{" and the above

// Before a text byte (after the "~}" that closes an open section): "~\n".
constexpr bool before_text(long col, long max, int b) {
    return col > max - (b == tilde_byte ? tilde_room : text_byte_room);
}
// Before a pair: "~}~\n" when a section is open, else "~\n".
constexpr bool before_pair(bool section_open, long col, long max) {
    return col > max - (section_open ? pair_room : opening_pair_room);
}
// Text bytes other than a tilde that go on the line from col before the
// next one folds (at least one, after a fold).
constexpr long text_bytes_before_fold(long col, long max) { return max - text_byte_room + 1 - col; }
// Bytes of pairs in an open section that go on the line from col before the
// next pair folds: an even count, none when the first folds.
constexpr long pair_bytes_before_fold(long col, long max) {
    return col > max - pair_room ? 0 : 2 * ((max - pair_room - col) / 2 + 1);
}
}  // namespace fold

// The block kernels take 64 bytes at a time, each block classified into
// 64-bit masks. They read up to a block past the one they take (a pair or
// an escape across its end) and store whole vectors past the bytes they
// write, so they take a block only while two blocks of input are left and
// room for what a block writes at most and two blocks more: an encoder the
// longest folded step a byte, a decoder no more than it reads.
namespace block {
inline constexpr std::size_t size = 64;
inline constexpr std::size_t input_margin = 2 * size;
inline constexpr std::size_t encode_room = size * wen::longest_folded_step + 2 * size;
inline constexpr std::size_t decode_room = size + 2 * size;
}  // namespace block

}  // namespace wen::tilde
