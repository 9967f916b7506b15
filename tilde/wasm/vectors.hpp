// The WebAssembly vector unit: SIMD128, 16-byte vectors, in a build with
// -msimd128. An engine without it refuses the whole module, so there is
// nothing to detect: a build with it has it. The bitmask instruction gives
// one bit a byte, as x86's movemask does.
#pragma once

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>

#include <cstdint>
#include <cstring>

#include "tilde/vectors.hpp"

namespace wen::tilde::wasm {

struct primitives {
    static constexpr int scale = 1;

    template <int W>
    [[gnu::always_inline]] static inline std::uint64_t bits(typename simd::lanes_of<W>::u8 m) {
        static_assert(W == 16);
        v128_t v;
        std::memcpy(&v, &m, 16);
        return static_cast<std::uint64_t>(wasm_i8x16_bitmask(v));
    }
    template <int W, class Lanes>
    [[gnu::always_inline]] static inline std::uint64_t mask64(Lanes lanes) {
        std::uint64_t b = 0;
        for (int k = 0; k < 64 / W; ++k) b |= bits<W>(lanes(k)) << (k * W);
        return b;
    }
    // The products widened in two halves and their high halves taken back:
    // three instructions where the widened form of the compiler takes six.
    template <int W>
    [[gnu::always_inline]] static inline typename simd::lanes_of<W>::u16 mulhi(typename simd::lanes_of<W>::u16 a,
                                                                               typename simd::lanes_of<W>::u16 b) {
        static_assert(W == 16);
        v128_t x, y;
        std::memcpy(&x, &a, 16);
        std::memcpy(&y, &b, 16);
        const v128_t h = wasm_i16x8_shuffle(wasm_u32x4_extmul_low_u16x8(x, y), wasm_u32x4_extmul_high_u16x8(x, y), 1, 3,
                                            5, 7, 9, 11, 13, 15);
        typename simd::lanes_of<W>::u16 r;
        std::memcpy(&r, &h, 16);
        return r;
    }
    template <class T>
    [[gnu::always_inline]] static inline T opaque(T v) {
        return v;
    }
};

}  // namespace wen::tilde::wasm

namespace wen::tilde::units {

struct simd128 {
    static constexpr int width = 16;
    using vector = simd::bytes<16, wasm::primitives>;
    static constexpr bool own_blocks = false;
    static constexpr bool popcount = true;  // i64.popcnt
    static bool present() { return true; }
    template <class F>
    [[gnu::always_inline]] static inline void enter(F&& f) {
        f();
    }
};

}  // namespace wen::tilde::units
#endif
