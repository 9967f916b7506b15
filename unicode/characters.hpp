// The characters of GB 2312 and Big5 as the C library's own GB2312 and BIG5
// converters give them, in tables that come with the source, and the passes
// that turn the 8-bit bytes a decoder loop writes into UCS-4, UTF-8 or UCS-2.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "tilde/big5/facts.hpp"
#include "tilde/gb/facts.hpp"

namespace wen::unicode {

// The two formats, each named for the code of its own sections.
enum class format : std::uint8_t { hz, hzplus };
// What decoding writes: UCS-4 in host byte order (the C library's INTERNAL),
// UTF-8, or UCS-2 in host byte order (what a Python string is made of).
enum class form : std::uint8_t { ucs4, utf8, ucs2 };

// The tables (unicode/tables.cpp, from the data that comes with the
// source). Decoding: one entry a pair, lead by lead, trails in order.
// Encoding: one entry a code point below U+10000, lead * 256 + trail. 0
// where there is no character.
inline constexpr std::size_t gb_pairs = tilde::gb_rows * tilde::gb_columns;
inline constexpr std::size_t big5_pairs = (tilde::big5_last_lead - tilde::lower_plane_base + 1) * tilde::big5_columns;
// The tables derived from the decoding ones are made at compile time, or at
// start where WEN_TABLES_AT_START is 1 (unicode/tables.cpp says why).
#if WEN_TABLES_AT_START
#define WEN_DERIVED_TABLE
#else
#define WEN_DERIVED_TABLE const
#endif
extern const std::array<std::uint16_t, gb_pairs> gb_decode;
extern WEN_DERIVED_TABLE std::array<std::uint16_t, 0x10000> gb_encode;
extern const std::array<std::uint16_t, big5_pairs> big5_decode;
extern WEN_DERIVED_TABLE std::array<std::uint16_t, 0x10000> big5_encode;
// The decoding tables' characters in UTF-8: a character's bytes from the low
// byte up (0 after the second of a two-byte one) and in the top byte how
// many there are, 0 where there is none.
extern WEN_DERIVED_TABLE std::array<std::uint32_t, gb_pairs> gb_utf8;
extern WEN_DERIVED_TABLE std::array<std::uint32_t, big5_pairs> big5_utf8;

inline constexpr std::uint32_t no_character = 0;

// The 8-bit code (lead * 256 + trail) of a code point, or no_character.
inline std::uint32_t code_of(format f, std::uint32_t c) {
    if (c > 0xFFFF) return no_character;
    return (f == format::hz ? gb_encode : big5_encode)[c];
}

// The bytes 0x80 a pass needs after its input: they end an ASCII run.
inline constexpr std::size_t pass_pad = 16;

// The GB 2312 or Big5 bytes in [b, b + n) as characters at q, up to the
// first pair with no character; returns how many bytes were taken and moves
// q past what was written. The pass_pad bytes after them must hold 0x80, and
// [q, q_end) room for longest(to) bytes a byte (each gives at most one
// character); room past that lets ASCII go sixteen bytes at a time.
using character_pass = std::size_t(const unsigned char* b, std::size_t n, unsigned char*& q,
                                   const unsigned char* q_end);
character_pass* pass_for(format f, form to);

// The longest character of each form, in bytes: every character of either
// table lies in the Basic Multilingual Plane.
constexpr std::size_t longest(form to) { return to == form::utf8 ? 3 : to == form::ucs2 ? 2 : 4; }

}  // namespace wen::unicode
