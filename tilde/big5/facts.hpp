// Big5 and the plane sections of HZ+. A Big5 code is a lead 0xA1-0xFE and a
// trail 0x40-0x7E or 0xA1-0xFE, 157 columns a lead. The leads fall in two
// planes, each with a section of its own: the lower plane 0xA1-0xC8 in "~>",
// the upper plane 0xC9-0xFE in "~<". Each plane numbers its codes on its
// own, 157 to a lead, and lays the numbers out again 94 to an HZ+ first byte,
// so both planes begin at the HZ+ pair 0x21 0x21. The operations check
// nothing: callers bring the ranges and write each result as one byte.
#pragma once

#include <array>
#include <cstdint>

#include "tilde/format.hpp"

namespace wen::tilde {

enum class plane : std::uint8_t { lower, upper };

inline constexpr int lower_plane_base = 0xA1;  // leads 0xA1-0xC8, "~>"
inline constexpr int upper_plane_base = 0xC9;  // leads 0xC9-0xFE, "~<"
inline constexpr int big5_last_lead = 0xFE;
inline constexpr int big5_columns = 157;
inline constexpr int hzplus_columns = 94;  // second bytes 0x21-0x7E

// Trails 0x40-0x7E are columns 0-62, trails 0xA1-0xFE columns 63-156: the
// column jumps over the 34 bytes 0x7F-0xA0 between the two ranges.
inline constexpr int big5_low_trails_first = 0x40, big5_low_trails_last = 0x7E;
inline constexpr int big5_high_trails_first = 0xA1, big5_high_trails_last = 0xFE;
inline constexpr int big5_trail_gap = big5_high_trails_first - big5_low_trails_last - 1;  // 0x22
constexpr int big5_column(int trail) {
    return trail >= big5_high_trails_first ? trail - big5_low_trails_first - big5_trail_gap
                                           : trail - big5_low_trails_first;
}

constexpr bool is_big5_lead(int b) { return b >= lower_plane_base && b <= big5_last_lead; }
// Big5 trails as a bitmap, one bit a byte value, so that the test needs no
// branch between the two ranges: trails of either kind mix at random in
// running text.
inline constexpr std::array<std::uint64_t, 4> big5_trail_bits = [] {
    std::array<std::uint64_t, 4> bits{};
    for (int b = 0; b < 256; ++b)
        if ((b >= big5_low_trails_first && b <= big5_low_trails_last) ||
            (b >= big5_high_trails_first && b <= big5_high_trails_last))
            bits[b >> 6] |= std::uint64_t{1} << (b & 63);
    return bits;
}();
constexpr bool is_big5_trail(int b) {
    return static_cast<unsigned>(b) < 256 && ((big5_trail_bits[b >> 6] >> (b & 63)) & 1) != 0;
}

static_assert(plane_sections == 2, "a lead's plane is one comparison");
constexpr plane plane_of_lead(int lead) { return lead >= upper_plane_base ? plane::upper : plane::lower; }
constexpr int base_of(plane p) { return p == plane::upper ? upper_plane_base : lower_plane_base; }
constexpr state section_of(plane p) { return p == plane::upper ? state::upper : state::lower; }
// The plane whose pairs a plane section holds.
constexpr plane plane_of(state section) { return section == state::upper ? plane::upper : plane::lower; }
constexpr bool is_plane_section(state s) { return s == state::lower || s == state::upper; }

// The largest first byte of each plane's codes: past it, in a lower-plane
// section, pairs run on into upper-plane codes; in an upper-plane section
// they pass the last code (from 0x7B 0x33).
inline constexpr int lower_last_first_byte = 0x63;
inline constexpr int upper_last_first_byte = 0x7B;

// Row tables, fixed at build time. Encode row R (Big5 lead minus plane base):
// the HZ+ pair of the row's column 0. Decode row K (first byte minus 0x21):
// the Big5 row in which the HZ+ row's column 0 lies, and that code's Big5
// column plus 31 (0x40 - 0x21), so that adding a second byte gives 0x40 plus
// a column counted from the start of that Big5 row.
// The columns hold 16-bit values in the fastest type that has 16 bits: on
// x86-64 the conversion loops run nearly twice as fast as with int16_t.
struct encode_row {
    std::int_fast16_t first_byte;
    std::int_fast16_t second_base;
};

struct decode_row {
    std::int_fast16_t lead_offset;
    std::int_fast16_t trail_base;
};

inline constexpr std::array<encode_row, 54> encode_rows = [] {
    std::array<encode_row, 54> rows{};
    for (int r = 0; r < 54; ++r)
        rows[r] = {0x21 + big5_columns * r / hzplus_columns, 0x21 + big5_columns * r % hzplus_columns};
    return rows;
}();

inline constexpr std::array<decode_row, hzplus_columns> decode_rows = [] {
    std::array<decode_row, hzplus_columns> rows{};
    for (int k = 0; k < hzplus_columns; ++k)
        rows[k] = {hzplus_columns * k / big5_columns, hzplus_columns * k % big5_columns + big5_low_trails_first - 0x21};
    return rows;
}();

// Added to the row's base the second byte is at most 0x7E + 156, so two
// carries of 94 always bring it back into 0x21-0x7E.
constexpr byte_pair encode_big5_pair(int lead, int trail) {
    const int row = lead - base_of(plane_of_lead(lead));
    int first = static_cast<int>(encode_rows[row].first_byte);
    int second = static_cast<int>(encode_rows[row].second_base) + big5_column(trail);
    // Each compare-and-subtract is written as a mask so that it needs no
    // branch: carries fall at random in running text.
    const int carry1 = (0x7E - second) >> 31;  // -1 when second > 0x7E, else 0
    second -= carry1 & hzplus_columns;
    first -= carry1;
    const int carry2 = (0x7E - second) >> 31;
    second -= carry2 & hzplus_columns;
    first -= carry2;
    return {first & 0xFF, second & 0xFF};
}

// The trail first holds 0x40 plus a column that may run past the Big5 row
// named by the table; one carry of 157 fixes the row, then columns 63-156 jump
// from 0x7F-0xDC to 0xA1-0xFE. The carry must come before the jump. The lead
// may come out past 0xFE for pairs past the upper plane's last code.
constexpr byte_pair decode_big5_pair(plane p, int first, int second) {
    const decode_row row = decode_rows[first - 0x21];
    int lead = base_of(p) + static_cast<int>(row.lead_offset);
    int trail = second + static_cast<int>(row.trail_base);
    const int carry = (220 - trail) >> 31;  // -1 when trail > 220, else 0
    lead -= carry;
    trail -= carry & big5_columns;
    trail += ((big5_low_trails_last - trail) >> 31) & big5_trail_gap;
    return {lead, trail};
}

// What the programs write where a character cannot be given (the white
// square), and for a space where a pair is due (the full-width space).
inline constexpr byte_pair big5_white_square{0xA1, 0xBC};
inline constexpr byte_pair big5_full_width_space{0xA1, 0x40};

}  // namespace wen::tilde
