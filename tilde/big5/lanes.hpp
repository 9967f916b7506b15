// The Big5 plane arithmetic of tilde/big5/facts.hpp on W/2 pairs at once, in the
// 16-bit lanes of a vector (tilde/vectors.hpp), the pair's first byte in the
// low byte of its lane. Instead of reading the row tables lane by lane, a
// plane's codes are counted from 0 and divided by a constant: code = 157 *
// row + column on the Big5 side, 94 * (first byte - 0x21) + (second byte -
// 0x21) on the HZ+ side. Lanes that hold no valid pair give garbage, in
// unsigned lanes where it wraps: the callers test the bytes apart.
#pragma once

#include <cstdint>

#include "tilde/big5/facts.hpp"

namespace wen::tilde::lanes {

inline constexpr std::uint16_t by94_factor = 5578, by157_factor = 6679;  // 2^19 / 94, 2^20 / 157, rounded up
inline constexpr int by94_shift = 3, by157_shift = 4;
// The quotient of a code below 8,836 is the high half of a 16-bit product,
// shifted: checked for every code either side has.
static_assert([] {
    for (std::uint32_t code = 0; code < hzplus_columns * hzplus_columns; ++code)
        if ((code * by94_factor >> 16 >> by94_shift) != code / hzplus_columns ||
            (code * by157_factor >> 16 >> by157_shift) != code / big5_columns)
            return false;
    return true;
}());

// Big5 pairs to HZ+ pairs of the plane whose first lead is base.
template <class V>
[[gnu::always_inline]] inline typename V::u8 big5_to_hzplus(typename V::u8 v, std::uint16_t base) {
    using U = typename V::u16;
    using I = typename V::i16;
    const U pairs = reinterpret_cast<U>(v);
    const U trail = pairs >> 8;
    // The Big5 column: the trail less 0x40, and less the gap from 0xA1 up
    // (a byte compares as a signed lane).
    const U gap = reinterpret_cast<U>(reinterpret_cast<I>(trail) >= big5_high_trails_first) & big5_trail_gap;
    const U code = (pairs & 0xFF) * big5_columns + trail - gap -
                   static_cast<std::uint16_t>(base * big5_columns + big5_low_trails_first);
    const U first = V::mulhi(code, U{} + by94_factor) >> by94_shift;
    const U second = code - first * V::opaque(U{} + hzplus_columns);
    return reinterpret_cast<typename V::u8>((first | second << 8) + 0x2121);
}

// HZ+ pairs (masked) to Big5 pairs of the plane whose first lead is base.
template <class V>
[[gnu::always_inline]] inline typename V::u8 hzplus_to_big5(typename V::u8 v, std::uint16_t base) {
    using U = typename V::u16;
    using I = typename V::i16;
    const U pairs = reinterpret_cast<U>(v);
    const U code = (pairs & 0xFF) * V::opaque(U{} + hzplus_columns) + (pairs >> 8) - 0x21 * (hzplus_columns + 1);
    const U row = V::mulhi(code, U{} + by157_factor) >> by157_shift;
    const U column = code - row * big5_columns;
    // Columns from the first of the high trails jump over the gap (a valid
    // column compares as a signed lane).
    const int high_column = big5_column(big5_high_trails_first);
    const U gap = reinterpret_cast<U>(reinterpret_cast<I>(column) >= high_column) & big5_trail_gap;
    const std::uint16_t bias = static_cast<std::uint16_t>(base | big5_low_trails_first << 8);
    return reinterpret_cast<typename V::u8>((row | (column + gap) << 8) + bias);
}

}  // namespace wen::tilde::lanes
