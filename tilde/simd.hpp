// Byte vectors of W bytes for the run kernels, in the compiler's generic
// vector types, so that one kernel source serves every vector unit: SSE2 for
// W = 16 and AVX2 for W = 32 on x86-64 (a function compiled for AVX2), NEON
// for W = 16 on aarch64. W = 0 means no vectors: the kernels' scalar loops.
// Kernels that treat two bytes as one 16-bit lane assume little-endian
// order; big-endian machines use W = 0.
//
// The width in use is chosen once, at the first call: the widest the
// processor has, capped by the build option WEN_MAX_VECTOR_WIDTH; tests
// force each narrower one in turn, and cap it to run all they run at each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>  // declares the AVX2 builtins for the function compiled for AVX2
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace wen::tilde::simd {

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && (defined(__SSE2__) || defined(__aarch64__))
inline constexpr bool has_vectors = true;
#else
inline constexpr bool has_vectors = false;
#endif
#if defined(__x86_64__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
inline constexpr bool has_avx2_path = true;
inline constexpr bool has_avx512_path = true;
#else
inline constexpr bool has_avx2_path = false;
inline constexpr bool has_avx512_path = false;
#endif

// How many bits of a lane mask stand for one byte (NEON has no movemask).
#if defined(__aarch64__)
inline constexpr int bits_per_byte = 4;
#else
inline constexpr int bits_per_byte = 1;
#endif

// The widths a build can run: 0 always, 16 with vectors, 32 with the AVX2
// path on a processor that has AVX2 and POPCNT, 64 with the AVX-512 path (BW, VL,
// VBMI and VBMI2, and BMI2) on one that has those. W = 64 names the AVX-512
// kernels of tilde/avx512.hpp, with the run kernels at W = 32 beside them.
int width();
void force_width(int w);  // for tests and the bench: 0, 16, 32 or 64, never wider than the cap
void cap_width(int w);    // for tests: the widest force_width and the start may choose
const char* unit_name(int w);

// The first bytes of two-byte units in the runs of set bits of a block's
// mask, where each run begins with a unit and its units follow without a
// gap (a run of 8-bit bytes begins with a lead, a run of tildes with an
// escape's): they are at the parity of the run's start. Adding the runs'
// starts at even positions to r clears exactly the runs that begin there.
[[gnu::always_inline]] constexpr std::uint64_t unit_starts(std::uint64_t r) {
    constexpr std::uint64_t even = 0x5555555555555555ull;
    const std::uint64_t even_runs = r & ~(r + (r & ~(r << 1) & even));
    return (even_runs & even) | (r & ~even_runs & ~even);
}

// The block loops ask for the input a little ahead of the block they take:
// input fresh from read(2), copied there on another core, is not yet near
// this one, and a block takes too many instructions for the processor to
// look that far ahead by itself. (A hint: past the input's end it does
// nothing.)
inline constexpr std::uintptr_t fetch_ahead = 1024;
[[gnu::always_inline]] inline void fetch_ahead_of(const std::uint8_t* p) {
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(p) + fetch_ahead));
}

#if defined(__SSE2__) && !defined(__clang__)
// The operand types of the 16-bit multiplications (a vector_size that
// depends on W is not applied until a template is instantiated).
typedef short short8 __attribute__((vector_size(16)));
typedef short short16 __attribute__((vector_size(32)));
typedef char char32 __attribute__((vector_size(32)));
#endif

template <int W>
struct bytes {
    static constexpr int size = W;
    // (typedef, not using: only this form keeps the attribute in a template)
    typedef std::uint8_t u8 __attribute__((vector_size(W)));
    typedef std::uint16_t u16 __attribute__((vector_size(W)));
    typedef std::int16_t i16 __attribute__((vector_size(W)));
    typedef std::int8_t i8 __attribute__((vector_size(W)));

    [[gnu::always_inline]] static inline u8 load(const std::uint8_t* p) {
        u8 v;
        std::memcpy(&v, p, W);
        return v;
    }
    [[gnu::always_inline]] static inline void store(std::uint8_t* o, u8 v) { std::memcpy(o, &v, W); }
    [[gnu::always_inline]] static inline u8 splat(std::uint8_t b) { return u8{} + b; }
    // Two bytes a 16-bit lane: low at even positions, high at odd ones.
    [[gnu::always_inline]] static inline u8 splat2(std::uint8_t low, std::uint8_t high) {
        return reinterpret_cast<u8>(u16{} + static_cast<std::uint16_t>(low | high << 8));
    }
    // A comparison's lanes (all ones or all zeros) as bytes.
    template <class M>
    [[gnu::always_inline]] static inline u8 lanes(M m) {
        return reinterpret_cast<u8>(m);
    }
    // lo <= v <= hi, in one signed comparison: moving lo to -128 puts the
    // range at the bottom of the signed bytes (x86 has no unsigned one).
    [[gnu::always_inline]] static inline u8 within(u8 v, u8 lo, u8 hi) {
        const u8 bottom = splat(0x80) - lo;
        return lanes(reinterpret_cast<i8>(v + bottom) <= reinterpret_cast<i8>(hi + bottom));
    }

    // The lanes of m as bits, each byte's lane as `scale` bits in order.
    static constexpr int scale = bits_per_byte;
    [[gnu::always_inline]] static inline std::uint64_t bits(u8 m) {
#if defined(__SSE2__)
#if !defined(__clang__)
        if constexpr (W == 32) {  // only ever inlined into the function compiled for AVX2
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
#elif defined(__aarch64__)
        static_assert(W == 16);
        // Each byte's lane narrowed to four bits of one 64-bit word.
        uint8x16_t v;
        std::memcpy(&v, &m, 16);
        return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(v), 4)), 0);
#else
        std::uint8_t lane[W];
        std::memcpy(lane, &m, W);
        std::uint64_t b = 0;
        for (int i = 0; i < W; ++i) b |= static_cast<std::uint64_t>(lane[i] != 0) << i;
        return b;
#endif
    }
    // A constant the compiler must take as it is: GCC turns a product with a
    // constant into shifts and adds, more instructions than the multiply.
    template <class T>
    [[gnu::always_inline]] static inline T opaque(T v) {
#if defined(__SSE2__) && !defined(__clang__)
        __asm__("" : "+x"(v));
#endif
        return v;
    }
    // The high 16 bits of each 16-bit lane's product: with a shift after it, a
    // division by a constant.
    [[gnu::always_inline]] static inline u16 mulhi(u16 a, u16 b) {
#if defined(__clang__)
        // Clang finds the multiplication in the widened form (and wants the
        // AVX2 builtin only in functions compiled for AVX2).
        typedef std::uint32_t u32 __attribute__((vector_size(2 * W)));
        return __builtin_convertvector((__builtin_convertvector(a, u32) * __builtin_convertvector(b, u32)) >> 16, u16);
#elif defined(__SSE2__)
        u16 r;
        if constexpr (W == 16) {
            short8 x, y;
            std::memcpy(&x, &a, W);
            std::memcpy(&y, &b, W);
            const short8 h = __builtin_ia32_pmulhuw128(x, y);
            std::memcpy(&r, &h, W);
        } else {  // only ever inlined into the function compiled for AVX2
            short16 x, y;
            std::memcpy(&x, &a, W);
            std::memcpy(&y, &b, W);
            const short16 h = __builtin_ia32_pmulhuw256(x, y);
            std::memcpy(&r, &h, W);
        }
        return r;
#elif defined(__aarch64__)
        static_assert(W == 16);
        uint16x8_t x, y;
        std::memcpy(&x, &a, 16);
        std::memcpy(&y, &b, 16);
        const uint16x8_t h = vuzp2q_u16(vreinterpretq_u16_u32(vmull_u16(vget_low_u16(x), vget_low_u16(y))),
                                        vreinterpretq_u16_u32(vmull_high_u16(x, y)));
        u16 r;
        std::memcpy(&r, &h, 16);
        return r;
#else
        std::uint16_t x[W / 2], y[W / 2];
        std::memcpy(x, &a, W);
        std::memcpy(y, &b, W);
        for (int i = 0; i < W / 2; ++i) x[i] = static_cast<std::uint16_t>((std::uint32_t{x[i]} * y[i]) >> 16);
        u16 r;
        std::memcpy(&r, x, W);
        return r;
#endif
    }
    // The position of the first byte whose lane is set in nonzero bits.
    [[gnu::always_inline]] static inline std::size_t first(std::uint64_t b) {
        return static_cast<std::size_t>(__builtin_ctzll(b) / scale);
    }
};

}  // namespace wen::tilde::simd
