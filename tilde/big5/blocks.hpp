// Big5 and HZ+'s adapters of the block kernels: the encoders' side
// (tilde/encode_blocks.hpp) and the decoders' (tilde/decode_blocks.hpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "tilde/big5/facts.hpp"
#include "tilde/big5/lanes.hpp"
#include "tilde/format.hpp"

namespace wen::tilde::blocks {

// Big5 to HZ+.
struct big5_to_hzplus {
    static constexpr bool planes = true;  // "~>" for the lower plane's leads, "~<" for the upper's
    static constexpr bool maps_in_place = false;
    template <class V>
    static typename V::u8 lead(typename V::u8 v) {
        return V::within(v, V::splat(lower_plane_base), V::splat(big5_last_lead));
    }
    template <class V>
    static typename V::u8 trail(typename V::u8 v) {
        return V::within(v, V::splat(big5_low_trails_first), V::splat(big5_low_trails_last)) |
               V::within(v, V::splat(big5_high_trails_first), V::splat(big5_high_trails_last));
    }
    template <class V>
    static typename V::u8 upper(typename V::u8 v) {
        return V::lanes(v >= V::splat(upper_plane_base));
    }
    static_assert(plane_sections == 2, "a lead's section is named by one flag");
    static constexpr state section(bool upper) { return section_of(upper ? plane::upper : plane::lower); }
    // Only the vectors that hold the n bytes: the mapping costs.
    template <class V>
    static void store(const std::uint8_t* q, std::uint8_t* o, state s, std::size_t n) {
        const auto base = static_cast<std::uint16_t>(base_of(plane_of(s)));
        for (std::size_t b = 0; b < n; b += V::size) V::store(o + b, lanes::big5_to_hzplus<V>(V::load(q + b), base));
    }
};

// HZ+ to Big5.
struct hzplus_to_big5 {
    static constexpr bool planes = true;
    static constexpr bool is_native(state s) { return is_plane_section(s); }
    // Upper-plane first bytes from the plane's last row on may pass its last
    // code; a tilde begins an escape.
    template <class V>
    static typename V::u8 first(typename V::u8 v, bool upper) {
        return V::within(v, V::splat(pair_byte_first), V::splat(upper ? upper_last_first_byte - 1 : tilde_byte - 1));
    }
    // Only the vectors that hold the n bytes: the mapping costs.
    template <class V>
    static void store(const std::uint8_t* q, std::uint8_t* o, typename V::u8 m, state s, std::size_t n) {
        const auto base = static_cast<std::uint16_t>(base_of(plane_of(s)));
        for (std::size_t b = 0; b < n; b += V::size)
            V::store(o + b, lanes::hzplus_to_big5<V>(V::load(q + b) & m, base));
    }
};

}  // namespace wen::tilde::blocks
