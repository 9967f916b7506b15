// Run kernels for the fast paths: each scans or converts the longest leading
// run of bytes that need no decision, W bytes at a time in the vector unit
// (tilde/simd.hpp; W = 0 has none), and stops at exactly the first byte that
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

#include "tilde/big5.hpp"
#include "tilde/gb.hpp"
#include "tilde/lanes.hpp"
#include "tilde/simd.hpp"

namespace wen::tilde::runs {

// Copies bytes below 0x80 other than the tilde, and for a line other than
// the line feed: text an encoder writes unchanged.
template <int W, bool stop_at_line_feed>
inline std::size_t copy_plain_ascii(const std::uint8_t* p, std::uint8_t* o, std::size_t n) {
    std::size_t k = 0;
    if constexpr (W != 0) {
        using V = simd::bytes<W>;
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

template <int W>
inline std::size_t copy_plain_ascii(const std::uint8_t* p, std::uint8_t* o, std::size_t n) {
    return copy_plain_ascii<W, false>(p, o, n);
}
template <int W>
inline std::size_t copy_plain_ascii_line(const std::uint8_t* p, std::uint8_t* o, std::size_t n) {
    return copy_plain_ascii<W, true>(p, o, n);
}

// Copies bytes masked with mask (0x7F, or 0xFF to keep all 8 bits) up to the
// first whose masked value is a tilde: a decoder's pass-through text.
template <int W>
inline std::size_t copy_masked_until_tilde(const std::uint8_t* p, std::uint8_t* o, std::size_t n, std::uint8_t mask,
                                           unsigned& seen) {
    std::size_t k = 0;
    if constexpr (W != 0) {
        using V = simd::bytes<W>;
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

// GB 2312 characters to HZ pairs: each byte minus 0x80.
template <int W>
inline std::size_t gb_pairs_to_hz(const std::uint8_t* p, std::uint8_t* o, std::size_t n) {
    std::size_t k = 0;
    if constexpr (W != 0) {
        using V = simd::bytes<W>;
        // Trails may reach 0xFE, leads only 0xF7: the limit alternates by position.
        static_assert(gb_first_lead == gb_first_trail);
        const auto low = V::splat(gb_first_lead), high = V::splat2(gb_last_lead, gb_last_trail);
        const auto seven = V::splat(0x7F);
        for (; k + W <= n; k += W) {
            const auto v = V::load(p + k);
            V::store(o + k, v & seven);
            const std::uint64_t bad = V::bits(~V::within(v, low, high));
            if (bad != 0) return k + (V::first(bad) & ~std::size_t{1});
        }
    }
    for (; k + 1 < n; k += 2) {
        const std::uint8_t lead = p[k], trail = p[k + 1];
        if (!is_gb_lead(lead) || !is_gb_trail(trail)) break;
        o[k] = static_cast<std::uint8_t>(lead & 0x7F);  // encode_gb_pair, for bytes from 0x80
        o[k + 1] = static_cast<std::uint8_t>(trail & 0x7F);
    }
    return k;
}

// HZ pairs of characters (first byte 0x21-0x77, second byte 0x21-0x7E, after
// masking with mask) to GB 2312: each byte with bit 0x80 set.
template <int W>
inline std::size_t hz_pairs_to_gb(const std::uint8_t* p, std::uint8_t* o, std::size_t n, std::uint8_t mask,
                                  unsigned& seen) {
    std::size_t k = 0;
    if constexpr (W != 0) {
        using V = simd::bytes<W>;
        const auto m = V::splat(mask), low = V::splat(hz_first_first_byte);
        const auto high = V::splat2(hz_last_first_byte, pair_byte_last), top = V::splat(0x80);
        auto raw_bits = V::splat(0);
        for (; k + W <= n; k += W) {
            const auto raw = V::load(p + k);
            raw_bits |= raw;
            const auto v = raw & m;
            V::store(o + k, v | top);
            const std::uint64_t bad = V::bits(~V::within(v, low, high));
            if (bad != 0) {
                if (V::bits(V::lanes(raw_bits >= top)) != 0) seen |= 0x80;
                return k + (V::first(bad) & ~std::size_t{1});
            }
        }
        if (V::bits(V::lanes(raw_bits >= top)) != 0) seen |= 0x80;
    }
    for (; k + 1 < n; k += 2) {
        seen |= p[k] | p[k + 1];
        const std::uint8_t first = static_cast<std::uint8_t>(p[k] & mask);
        const std::uint8_t second = static_cast<std::uint8_t>(p[k + 1] & mask);
        if (first < hz_first_first_byte || first > hz_last_first_byte || !is_pair_byte(second)) break;
        o[k] = static_cast<std::uint8_t>(first | 0x80);  // decode_gb_pair
        o[k + 1] = static_cast<std::uint8_t>(second | 0x80);
    }
    return k;
}

// Big5 characters whose leads all lie in plane pl to HZ+ pairs of that
// plane's section, W/2 pairs a block in 16-bit lanes, lead in the low byte.
// A block is mapped whole, bad lanes into garbage that is written over, and
// the run ends at its first bad pair.
template <int W>
inline std::size_t big5_pairs_to_hzplus(const std::uint8_t* p, std::uint8_t* o, std::size_t n, plane pl) {
    const int lo = base_of(pl);
    const int hi = pl == plane::upper ? big5_last_lead : upper_plane_base - 1;
    std::size_t k = 0;
    if constexpr (W != 0) {
        using V = simd::bytes<W>;
        const auto lo_a = V::splat2(static_cast<std::uint8_t>(lo), big5_low_trails_first);
        const auto hi_a = V::splat2(static_cast<std::uint8_t>(hi), big5_low_trails_last);
        const auto lo_b = V::splat2(static_cast<std::uint8_t>(lo), big5_high_trails_first);
        const auto hi_b = V::splat2(static_cast<std::uint8_t>(hi), big5_high_trails_last);
        for (; k + W <= n; k += W) {
            const auto v = V::load(p + k);
            const std::uint64_t bad = V::bits(~(V::within(v, lo_a, hi_a) | V::within(v, lo_b, hi_b)));
            V::store(o + k, lanes::big5_to_hzplus<V>(v, static_cast<std::uint16_t>(lo)));
            if (bad != 0) return k + (V::first(bad) & ~std::size_t{1});
        }
    }
    for (; k + 1 < n; k += 2) {
        const int lead = p[k], trail = p[k + 1];
        if (lead < lo || lead > hi || !is_big5_trail(trail)) break;
        const byte_pair pair = encode_big5_pair(lead, trail);
        o[k] = static_cast<std::uint8_t>(pair.first);
        o[k + 1] = static_cast<std::uint8_t>(pair.second);
    }
    return k;
}

// HZ+ pairs of a plane section (first byte 0x21-0x7D, second byte 0x21-0x7E,
// after masking with mask) to Big5. Upper-plane pairs past the plane's last
// code have no Big5 code and end the run.
template <int W>
inline std::size_t hzplus_pairs_to_big5(const std::uint8_t* p, std::uint8_t* o, std::size_t n, plane pl,
                                        std::uint8_t mask, unsigned& seen) {
    std::size_t k = 0;
    if constexpr (W != 0) {
        using V = simd::bytes<W>;
        // Blocks whose first bytes stop short of the upper plane's last row need
        // no test of the result.
        const auto m = V::splat(mask), low = V::splat(pair_byte_first);
        const auto high = V::splat2(pl == plane::upper ? upper_last_first_byte - 1 : tilde_byte - 1, pair_byte_last);
        const auto base = static_cast<std::uint16_t>(base_of(pl));
        auto raw_bits = V::splat(0);
        for (; k + W <= n; k += W) {
            const auto raw = V::load(p + k);
            raw_bits |= raw;
            const auto v = raw & m;
            const std::uint64_t bad = V::bits(~V::within(v, low, high));
            // W/2 pairs in 16-bit lanes; bad lanes give garbage that is written over.
            V::store(o + k, lanes::hzplus_to_big5<V>(v, base));
            if (bad != 0) {
                // The scalar loop takes over at the first lane the block test
                // refused; in the upper plane's last row that pair may yet be good.
                k += V::first(bad) & ~std::size_t{1};
                break;
            }
        }
        if (V::bits(V::lanes(raw_bits >= V::splat(0x80))) != 0) seen |= 0x80;
    }
    for (; k + 1 < n; k += 2) {
        seen |= p[k] | p[k + 1];
        const int first = p[k] & mask, second = p[k + 1] & mask;
        if (!is_pair_byte(first) || first == tilde_byte || !is_pair_byte(second)) break;
        const byte_pair pair = decode_big5_pair(pl, first, second);
        if (pair.first > big5_last_lead) break;
        o[k] = static_cast<std::uint8_t>(pair.first);
        o[k + 1] = static_cast<std::uint8_t>(pair.second);
    }
    return k;
}

}  // namespace wen::tilde::runs
