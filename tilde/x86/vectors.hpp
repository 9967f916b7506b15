// The x86-64 vector units: SSE2 (16-byte vectors, on every x86-64), AVX2
// (32 bytes, with POPCNT) and AVX-512 (BW, VL, VBMI and VBMI2, with BMI2 and
// carry-less multiplication: its own block kernels, tilde/x86/avx512_*.hpp,
// beside AVX2's run kernels). A unit's functions are compiled for it alone
// and run only where the processor has it: enter runs a conversion step in
// a function compiled for the unit, with all it calls inlined into it.
#pragma once

#if defined(__x86_64__)
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "tilde/vectors.hpp"

namespace wen::tilde::x86 {

#if !defined(__clang__)
// The operand types of the builtins (a vector_size that depends on W is not
// applied until a template is instantiated).
typedef short short8 __attribute__((vector_size(16)));
typedef short short16 __attribute__((vector_size(32)));
typedef char char32 __attribute__((vector_size(32)));
#endif

struct primitives {
    static constexpr int scale = 1;

    template <int W>
    [[gnu::always_inline]] static inline std::uint64_t bits(typename simd::lanes_of<W>::u8 m) {
#if !defined(__clang__)
        if constexpr (W == 32) {  // only ever inlined into a function compiled for AVX2
            char32 c;
            std::memcpy(&c, &m, 32);
            return static_cast<std::uint32_t>(__builtin_ia32_pmovmskb256(c));
        }
#endif
        std::uint64_t b = 0;
        for (int half = 0; half < W / 16; ++half) {
            __m128i h;
            std::memcpy(&h, reinterpret_cast<const char*>(&m) + 16 * half, 16);
            b |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(h))) << (16 * half);
        }
        return b;
    }
    // One movemask a vector, each in its place.
    template <int W, class Lanes>
    [[gnu::always_inline]] static inline std::uint64_t mask64(Lanes lanes) {
        std::uint64_t b = 0;
        for (int k = 0; k < 64 / W; ++k) b |= bits<W>(lanes(k)) << (k * W);
        return b;
    }
    template <int W>
    [[gnu::always_inline]] static inline typename simd::lanes_of<W>::u16 mulhi(typename simd::lanes_of<W>::u16 a,
                                                                               typename simd::lanes_of<W>::u16 b) {
#if defined(__clang__)
        // Clang finds the multiplication in the widened form (and wants the
        // AVX2 builtin only in functions compiled for AVX2).
        return simd::generic_primitives::mulhi<W>(a, b);
#else
        typename simd::lanes_of<W>::u16 r;
        if constexpr (W == 16) {
            short8 x, y;
            std::memcpy(&x, &a, W);
            std::memcpy(&y, &b, W);
            const short8 h = __builtin_ia32_pmulhuw128(x, y);
            std::memcpy(&r, &h, W);
        } else {  // only ever inlined into a function compiled for AVX2
            short16 x, y;
            std::memcpy(&x, &a, W);
            std::memcpy(&y, &b, W);
            const short16 h = __builtin_ia32_pmulhuw256(x, y);
            std::memcpy(&r, &h, W);
        }
        return r;
#endif
    }
    // A constant the compiler must take as it is: GCC turns a product with a
    // constant into shifts and adds, more instructions than the multiply.
    template <class T>
    [[gnu::always_inline]] static inline T opaque(T v) {
#if !defined(__clang__)
        __asm__("" : "+x"(v));
#endif
        return v;
    }
};

}  // namespace wen::tilde::x86

namespace wen::tilde::units {

struct sse2 {
    static constexpr int width = 16;
    using vector = simd::bytes<16, x86::primitives>;
    static constexpr bool own_blocks = false;
    static constexpr bool popcount = false;  // a library call
    static bool present() { return true; }   // every x86-64 processor
    template <class F>
    [[gnu::always_inline]] static inline void enter(F&& f) {
        f();
    }
};

struct avx2 {
    static constexpr int width = 32;
    using vector = simd::bytes<32, x86::primitives>;
    static constexpr bool own_blocks = false;
    static constexpr bool popcount = true;
    static bool present() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt"); }
    // Compiled for AVX2 and POPCNT, which every processor with AVX2 has.
    template <class F>
    [[gnu::target("avx2,popcnt"), gnu::flatten]] static void enter(F&& f) {
        f();
    }
};

// AVX2's run kernels in AVX2's function, and for a code that has them the
// block kernels of tilde/x86/avx512_*.hpp, functions of their own compiled
// for AVX-512.
struct avx512 {
    static constexpr int width = 64;
    using vector = avx2::vector;
    static constexpr bool own_blocks = true;
    static constexpr bool popcount = true;
    using shares = avx2;  // the unit whose run kernels it runs
    static bool present() {
        return avx2::present() && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
               __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
               __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("pclmul");
    }
    template <class F>
    [[gnu::target("avx2"), gnu::flatten]] static void enter(F&& f) {
        f();
    }
};

}  // namespace wen::tilde::units
#endif
