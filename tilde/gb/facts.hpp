// GB 2312 and HZ. A GB 2312 character is a lead 0xA1-0xF7 (rows 1-87; rows
// 88-94 hold none) and a trail 0xA1-0xFE. In a GB section, opened by "~{",
// each byte of its pair is the 8-bit byte less 0x80: first bytes 0x21-0x77,
// second bytes 0x21-0x7E. The operations check nothing: callers bring the
// ranges and write each result as one byte (its low 8 bits).
#pragma once

#include "tilde/format.hpp"

namespace wen::tilde {

inline constexpr int gb_first_lead = 0xA1;
inline constexpr int gb_last_lead = 0xF7;
inline constexpr int gb_first_trail = 0xA1;
inline constexpr int gb_last_trail = 0xFE;
inline constexpr int gb_rows = gb_last_lead - gb_first_lead + 1;       // 87
inline constexpr int gb_columns = gb_last_trail - gb_first_trail + 1;  // 94

constexpr bool is_gb_lead(int b) { return b >= gb_first_lead && b <= gb_last_lead; }
constexpr bool is_gb_trail(int b) { return b >= gb_first_trail && b <= gb_last_trail; }

// GB pair rule: each 7-bit byte is the 8-bit byte minus 0x80, and back again
// the 8-bit byte is the 7-bit byte with bit 0x80 set.
constexpr byte_pair encode_gb_pair(int lead, int trail) { return {(lead - 0x80) & 0xFF, (trail - 0x80) & 0xFF}; }
constexpr byte_pair decode_gb_pair(int first, int second) { return {first | 0x80, second | 0x80}; }

// The first bytes of the HZ pairs of characters: past them, the empty rows.
inline constexpr int hz_first_first_byte = gb_first_lead - 0x80;  // 0x21
inline constexpr int hz_last_first_byte = gb_last_lead - 0x80;    // 0x77

constexpr bool is_gb_section(state s) { return s == state::gb; }

// What the programs write where a character cannot be given (the white
// square), and for a space where a pair is due (the full-width space).
inline constexpr byte_pair gb_white_square{0xA1, 0xF5};
inline constexpr byte_pair gb_full_width_space{0xA1, 0xA1};

}  // namespace wen::tilde
