// GB 2312 and HZ's adapters of the block kernels: the encoders' side
// (tilde/encode_blocks.hpp) and the decoders' (tilde/decode_blocks.hpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "tilde/format.hpp"
#include "tilde/gb/facts.hpp"

namespace wen::tilde::blocks {

// GB 2312 to HZ.
struct gb_to_hz {
    static constexpr bool planes = false;  // one section
    // A pair is its bytes in 7-bit form, like the text around it: a block's
    // segments need no test of which kind they are.
    static constexpr bool maps_in_place = true;
    template <class V>
    static typename V::u8 lead(typename V::u8 v) {
        return V::within(v, V::splat(gb_first_lead), V::splat(gb_last_lead));
    }
    template <class V>
    static typename V::u8 trail(typename V::u8 v) {
        return V::within(v, V::splat(gb_first_trail), V::splat(gb_last_trail));
    }
    template <class V>
    static typename V::u8 upper(typename V::u8) {
        return V::splat(0);
    }
    static constexpr state section(bool) { return state::gb; }
    template <class V>
    static void store(const std::uint8_t* q, std::uint8_t* o, state, std::size_t) {
        for (int b = 0; b < 64 / V::size; ++b) V::store(o + b * V::size, V::load(q + b * V::size) & V::splat(0x7F));
    }
};

// HZ to GB 2312.
struct hz_to_gb {
    static constexpr bool planes = false;
    static constexpr bool is_native(state s) { return is_gb_section(s); }
    template <class V>
    static typename V::u8 first(typename V::u8 v, bool) {
        // Past the last row with characters: the white square.
        return V::within(v, V::splat(hz_first_first_byte), V::splat(hz_last_first_byte));
    }
    template <class V>
    static void store(const std::uint8_t* q, std::uint8_t* o, typename V::u8 m, state, std::size_t) {
        for (int b = 0; b < 64 / V::size; ++b)
            V::store(o + b * V::size, (V::load(q + b * V::size) & m) | V::splat(0x80));
    }
};

}  // namespace wen::tilde::blocks
