// wen/format.hpp: what a caller of the library needs of HZ and HZ+ to size
// its buffers and check its options, stated once: the escapes the encoders
// write, the longest step each direction takes, the line lengths folding
// accepts. The programs, the library, the iconv module and every binding
// take them from here. Needs C++17 or later.
#pragma once

#include <cstddef>
#include <string_view>

namespace wen {

// The escapes exactly as the encoders write them, each as one string: a
// tilde of the text, a line continuation marker (a line break that is not
// part of the text), the three sections' openings, the return to the text
// state, and that return with a line break in one.
inline constexpr std::string_view escape_tilde = "~~";
inline constexpr std::string_view escape_continue = "~\n";
inline constexpr std::string_view escape_open_gb = "~{";     // GB 2312 pairs
inline constexpr std::string_view escape_open_lower = "~>";  // HZ+: Big5 leads 0xA1-0xC8
inline constexpr std::string_view escape_open_upper = "~<";  // HZ+: Big5 leads 0xC9-0xFE
inline constexpr std::string_view escape_close = "~}";
inline constexpr std::string_view escape_close_continue = "~}~\n";

// The bytes of one pair in a section.
inline constexpr std::size_t pair_size = 2;

// Folding (the programs' -t): the longest line aimed at, by default and at
// least; the setting is 16 bits wide.
inline constexpr int default_line_length = 77;
inline constexpr int least_line_length = 7;
inline constexpr int greatest_line_length = 32767;

// The most an encoder writes for one byte or character it takes: a pair
// with the escape that opens its section, or a tilde after a pair ("~}~~").
// Folding may first break the line with the section open ("~}~\n"). The end
// of the input adds at most the "~}" that closes a section.
inline constexpr std::size_t longest_step = escape_open_gb.size() + pair_size;
static_assert(longest_step == escape_close.size() + escape_tilde.size());
inline constexpr std::size_t longest_folded_step = escape_close_continue.size() + longest_step;
inline constexpr std::size_t longest_end = escape_close.size();

// An encoder's output for n bytes or characters of input, at most.
constexpr std::size_t encoded_size_bound(std::size_t n, bool fold) {
    return (fold ? longest_folded_step : longest_step) * n + longest_end;
}

}  // namespace wen
