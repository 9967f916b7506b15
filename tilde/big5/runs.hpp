// Big5 and HZ+: the run kernels of tilde/runs.hpp for Big5 pairs, a vector of
// the unit at a time, with their scalar loops.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tilde/big5/facts.hpp"
#include "tilde/big5/lanes.hpp"
#include "tilde/runs.hpp"
#include "tilde/units.hpp"

namespace wen::tilde::runs {

// Big5 characters whose leads all lie in plane pl to HZ+ pairs of that
// plane's section, W/2 pairs a block in 16-bit lanes, lead in the low byte.
// A block is mapped whole, bad lanes into garbage that is written over, and
// the run ends at its first bad pair.
template <class Unit>
inline std::size_t big5_pairs_to_hzplus(const std::uint8_t* p, std::uint8_t* o, std::size_t n, plane pl) {
    const int lo = base_of(pl);
    const int hi = pl == plane::upper ? big5_last_lead : upper_plane_base - 1;
    std::size_t k = 0;
    if constexpr (Unit::width != 0) {
        using V = typename Unit::vector;
        constexpr std::size_t W = V::size;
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
template <class Unit>
inline std::size_t hzplus_pairs_to_big5(const std::uint8_t* p, std::uint8_t* o, std::size_t n, plane pl,
                                        std::uint8_t mask, unsigned& seen) {
    std::size_t k = 0;
    if constexpr (Unit::width != 0) {
        using V = typename Unit::vector;
        constexpr std::size_t W = V::size;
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
