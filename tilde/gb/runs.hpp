// GB 2312 and HZ: the run kernels of tilde/runs.hpp for GB 2312 pairs, a vector of
// the unit at a time, with their scalar loops.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tilde/gb/facts.hpp"
#include "tilde/runs.hpp"
#include "tilde/units.hpp"

namespace wen::tilde::runs {

// GB 2312 characters to HZ pairs: each byte minus 0x80.
template <class Unit>
inline std::size_t gb_pairs_to_hz(const std::uint8_t* p, std::uint8_t* o, std::size_t n) {
    std::size_t k = 0;
    if constexpr (Unit::width != 0) {
        using V = typename Unit::vector;
        constexpr std::size_t W = V::size;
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
template <class Unit>
inline std::size_t hz_pairs_to_gb(const std::uint8_t* p, std::uint8_t* o, std::size_t n, std::uint8_t mask,
                                  unsigned& seen) {
    std::size_t k = 0;
    if constexpr (Unit::width != 0) {
        using V = typename Unit::vector;
        constexpr std::size_t W = V::size;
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

}  // namespace wen::tilde::runs
