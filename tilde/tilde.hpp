// The tilde-escape formats HZ and HZ+: their states, the escape strings the
// encoders write, and the arithmetic between 8-bit pairs (GB 2312, Big5) and
// the 7-bit pairs of a section. No I/O and no state: every function here is a
// plain computation on integers that checks nothing; callers bring the ranges
// and write each result as one byte (its low 8 bits).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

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

// The escapes exactly as the encoders write them, each as one string.
inline constexpr std::string_view escape_tilde = "~~";
inline constexpr std::string_view escape_continue = "~\n";  // line continuation marker
inline constexpr std::string_view escape_open_gb = "~{";
inline constexpr std::string_view escape_close = "~}";
inline constexpr std::string_view escape_open_lower = "~>";
inline constexpr std::string_view escape_open_upper = "~<";
inline constexpr std::string_view escape_close_continue = "~}~\n";

constexpr std::string_view opening_escape(state s) {
    switch (s) {
        case state::gb:
            return escape_open_gb;
        case state::lower:
            return escape_open_lower;
        case state::upper:
            return escape_open_upper;
        case state::text:
            break;
    }
    return escape_close;
}

// A pair in either form: lead and trail (8-bit) or first and second byte (7-bit).
struct byte_pair {
    int first;
    int second;
};

// GB pair rule: each 7-bit byte is the 8-bit byte minus 0x80, and back again
// the 8-bit byte is the 7-bit byte with bit 0x80 set.
constexpr byte_pair encode_gb_pair(int lead, int trail) { return {(lead - 0x80) & 0xFF, (trail - 0x80) & 0xFF}; }

constexpr byte_pair decode_gb_pair(int first, int second) { return {first | 0x80, second | 0x80}; }

// Big5 planes. Each plane numbers its codes on its own, 157 to a lead, and
// lays the numbers out again 94 to an HZ+ first byte, so both planes begin at
// the HZ+ pair 0x21 0x21.
enum class plane : std::uint8_t { lower, upper };

inline constexpr int lower_plane_base = 0xA1;  // leads 0xA1-0xC8, "~>"
inline constexpr int upper_plane_base = 0xC9;  // leads 0xC9-0xFE, "~<"

constexpr plane plane_of_lead(int lead) { return lead >= upper_plane_base ? plane::upper : plane::lower; }

constexpr state section_of(plane p) { return p == plane::upper ? state::upper : state::lower; }

// The plane whose pairs a plane section holds.
constexpr plane plane_of(state section) { return section == state::upper ? plane::upper : plane::lower; }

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
    for (int r = 0; r < 54; ++r) rows[r] = {0x21 + 157 * r / 94, 0x21 + 157 * r % 94};
    return rows;
}();

inline constexpr std::array<decode_row, 94> decode_rows = [] {
    std::array<decode_row, 94> rows{};
    for (int k = 0; k < 94; ++k) rows[k] = {94 * k / 157, 94 * k % 157 + 31};
    return rows;
}();

// Big5 column: trail - 0x40 for 0x40-0x7E (columns 0-62), trail - 0x62 for
// 0xA1-0xFE (columns 63-156). Added to the row's base the second byte is at
// most 0x7E + 156, so two carries of 94 always bring it back into 0x21-0x7E.
constexpr byte_pair encode_big5_pair(int lead, int trail) {
    const int row = lead >= upper_plane_base ? lead - upper_plane_base : lead - lower_plane_base;
    int first = static_cast<int>(encode_rows[row].first_byte);
    int second = static_cast<int>(encode_rows[row].second_base) + (trail >= 0xA1 ? trail - 0x62 : trail - 0x40);
    // Each compare-and-subtract is written as a mask so that it needs no
    // branch: carries fall at random in running text.
    const int carry1 = (0x7E - second) >> 31;  // -1 when second > 0x7E, else 0
    second -= carry1 & 94;
    first -= carry1;
    const int carry2 = (0x7E - second) >> 31;
    second -= carry2 & 94;
    first -= carry2;
    return {first & 0xFF, second & 0xFF};
}

// The trail first holds 0x40 plus a column that may run past the Big5 row
// named by the table; one carry of 157 fixes the row, then columns 63-156 jump
// from 0x7F-0xDC to 0xA1-0xFE. The carry must come before the jump. The lead
// may come out past 0xFE for pairs past the upper plane's last code.
constexpr byte_pair decode_big5_pair(plane p, int first, int second) {
    const decode_row row = decode_rows[first - 0x21];
    int lead = (p == plane::upper ? upper_plane_base : lower_plane_base) + static_cast<int>(row.lead_offset);
    int trail = second + static_cast<int>(row.trail_base);
    const int carry = (220 - trail) >> 31;  // -1 when trail > 220, else 0
    lead -= carry;
    trail -= carry & 157;
    trail += ((126 - trail) >> 31) & 34;
    return {lead, trail};
}

// Valid 8-bit codes.
constexpr bool is_gb_lead(int b) { return b >= 0xA1 && b <= 0xF7; }  // rows 1-87
constexpr bool is_gb_trail(int b) { return b >= 0xA1 && b <= 0xFE; }
constexpr bool is_big5_lead(int b) { return b >= 0xA1 && b <= 0xFE; }
// Big5 trails 0x40-0x7E and 0xA1-0xFE as a bitmap, one bit a byte value,
// so that the test needs no branch between the two ranges: trails of either
// kind mix at random in running text.
inline constexpr std::array<std::uint64_t, 4> big5_trail_bits = [] {
    std::array<std::uint64_t, 4> bits{};
    for (int b = 0; b < 256; ++b)
        if ((b >= 0x40 && b <= 0x7E) || (b >= 0xA1 && b <= 0xFE)) bits[b >> 6] |= std::uint64_t{1} << (b & 63);
    return bits;
}();

constexpr bool is_big5_trail(int b) {
    return static_cast<unsigned>(b) < 256 && ((big5_trail_bits[b >> 6] >> (b & 63)) & 1) != 0;
}

// What the programs write where a character cannot be given: the white
// square, in GB 2312 (0xA1 0xF5) and in Big5 (0xA1 0xBC).
inline constexpr byte_pair gb_white_square{0xA1, 0xF5};
inline constexpr byte_pair big5_white_square{0xA1, 0xBC};

}  // namespace wen::tilde
