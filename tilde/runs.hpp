// Run kernels for the fast paths, for text of either code (each code's pairs
// have their own: tilde/gb/runs.hpp, tilde/big5/runs.hpp): each scans or
// converts the longest leading
// run of bytes that need no decision, a vector of the unit at a time
// (tilde/units.hpp; the scalar unit has none), and stops at exactly the first byte that
// needs care, found within its block; the last bytes of the window, fewer
// than W, go one at a time. Each returns the number of bytes it took (for
// pairs, always even). A kernel may write a whole block past the end of its
// run, never past n: the caller owns that output room, and it is written over
// next.
// The decoders' kernels also OR the raw bytes they look at into seen, so that
// a byte with the high bit set is noticed before the mask clears it; they may
// look a block past their run, at bytes the caller reads next in any case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tilde/format.hpp"
#include "tilde/units.hpp"

namespace wen::tilde::runs {

// Copies bytes below 0x80 other than the tilde, and for a line other than
// the line feed: text an encoder writes unchanged.
template <class Unit, bool stop_at_line_feed>
inline std::size_t copy_plain_ascii(const std::uint8_t* p, std::uint8_t* o, std::size_t n) {
    std::size_t k = 0;
    if constexpr (Unit::width != 0) {
        using V = typename Unit::vector;
        constexpr std::size_t W = V::size;
        const auto tilde = V::splat(tilde_byte), line_feed = V::splat(stop_at_line_feed ? line_feed_byte : tilde_byte);
        const auto high = V::splat(0x80);
        for (; k + W <= n; k += W) {
            const auto v = V::load(p + k);
            V::store(o + k, v);
            const std::uint64_t hits = V::bits(V::lanes(v >= high) | V::lanes(v == tilde) | V::lanes(v == line_feed));
            if (hits != 0) return k + V::first(hits);
        }
    }
    for (; k < n; ++k) {
        const std::uint8_t b = p[k];
        if (b >= 0x80 || b == tilde_byte || (stop_at_line_feed && b == line_feed_byte)) break;
        o[k] = b;
    }
    return k;
}

template <class Unit>
inline std::size_t copy_plain_ascii(const std::uint8_t* p, std::uint8_t* o, std::size_t n) {
    return copy_plain_ascii<Unit, false>(p, o, n);
}
template <class Unit>
inline std::size_t copy_plain_ascii_line(const std::uint8_t* p, std::uint8_t* o, std::size_t n) {
    return copy_plain_ascii<Unit, true>(p, o, n);
}

// Copies bytes masked with mask (0x7F, or 0xFF to keep all 8 bits) up to the
// first whose masked value is a tilde: a decoder's pass-through text.
template <class Unit>
inline std::size_t copy_masked_until_tilde(const std::uint8_t* p, std::uint8_t* o, std::size_t n, std::uint8_t mask,
                                           unsigned& seen) {
    std::size_t k = 0;
    if constexpr (Unit::width != 0) {
        using V = typename Unit::vector;
        constexpr std::size_t W = V::size;
        const auto m = V::splat(mask), tilde = V::splat(tilde_byte);
        auto raw_bits = V::splat(0);
        for (; k + W <= n; k += W) {
            const auto raw = V::load(p + k);
            raw_bits |= raw;
            const auto v = raw & m;
            V::store(o + k, v);
            const std::uint64_t hits = V::bits(V::lanes(v == tilde));
            if (hits != 0) {
                k += V::first(hits);
                break;
            }
        }
        if (V::bits(V::lanes(raw_bits >= V::splat(0x80))) != 0) seen |= 0x80;
    }
    for (; k < n; ++k) {
        seen |= p[k];
        const std::uint8_t b = static_cast<std::uint8_t>(p[k] & mask);
        if (b == tilde_byte) break;
        o[k] = b;
    }
    return k;
}

}  // namespace wen::tilde::runs
