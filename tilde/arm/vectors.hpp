// The aarch64 vector unit: NEON, 16-byte vectors, on every aarch64
// processor. NEON has no movemask: a comparison's lanes narrow to four bits
// a byte in one 64-bit word, and for 64 bytes one bit a byte comes of the
// lanes masked with each byte's bit and added pairwise, the way the fastest
// published UTF-8 validators build it.
#pragma once

#if defined(__aarch64__)
#include <arm_neon.h>

#include <cstdint>
#include <cstring>

#include "tilde/vectors.hpp"

namespace wen::tilde::arm {

struct primitives {
    static constexpr int scale = 4;

    template <int W>
    [[gnu::always_inline]] static inline std::uint64_t bits(typename simd::lanes_of<W>::u8 m) {
        static_assert(W == 16);
        uint8x16_t v;
        std::memcpy(&v, &m, 16);
        return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(v), 4)), 0);
    }
    template <int W, class Lanes>
    [[gnu::always_inline]] static inline std::uint64_t mask64(Lanes lanes) {
        static_assert(W == 16);
        const uint8x16_t weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
        uint8x16_t v[4];
        for (int k = 0; k < 4; ++k) {
            const typename simd::lanes_of<W>::u8 m = lanes(k);
            std::memcpy(&v[k], &m, 16);
            v[k] = vandq_u8(v[k], weights);
        }
        // Each add halves the bytes: 64 lanes to 32, to 16, to 8 bytes of bits.
        const uint8x16_t sum = vpaddq_u8(vpaddq_u8(v[0], v[1]), vpaddq_u8(v[2], v[3]));
        return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(sum, sum)), 0);
    }
    template <int W>
    [[gnu::always_inline]] static inline typename simd::lanes_of<W>::u16 mulhi(typename simd::lanes_of<W>::u16 a,
                                                                               typename simd::lanes_of<W>::u16 b) {
        static_assert(W == 16);
        uint16x8_t x, y;
        std::memcpy(&x, &a, 16);
        std::memcpy(&y, &b, 16);
        const uint16x8_t h = vuzp2q_u16(vreinterpretq_u16_u32(vmull_u16(vget_low_u16(x), vget_low_u16(y))),
                                        vreinterpretq_u16_u32(vmull_high_u16(x, y)));
        typename simd::lanes_of<W>::u16 r;
        std::memcpy(&r, &h, 16);
        return r;
    }
    template <class T>
    [[gnu::always_inline]] static inline T opaque(T v) {
        return v;
    }
};

}  // namespace wen::tilde::arm

namespace wen::tilde::units {

struct neon {
    static constexpr int width = 16;
    using vector = simd::bytes<16, arm::primitives>;
    static constexpr bool own_blocks = false;
    static constexpr bool popcount = true;  // cnt
    static bool present() { return true; }  // every aarch64 processor
    template <class F>
    [[gnu::always_inline]] static inline void enter(F&& f) {
        f();
    }
};

}  // namespace wen::tilde::units
#endif
