// Byte vectors of W bytes for the kernels, in the compiler's generic vector
// types, so that one kernel source serves every vector unit. What those
// types lack a unit supplies, as its primitives P (tilde/x86/, tilde/arm/,
// tilde/wasm/):
//   bits<W>(m)         a comparison's lanes as bits, scale bits a byte
//   mask64<W>(lanes)   the lanes of 64 bytes as one bit a byte, lanes(k) giving
//                      the k-th of their 64 / W vectors
//   mulhi<W>(a, b)     the high 16 bits of each 16-bit lane's product
//   opaque(v)          v as a value the compiler may not fold into shifts
// Kernels that treat two bytes as one 16-bit lane assume little-endian
// order: a unit is built only there (tilde/units.hpp).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace wen::tilde::simd {

// The lane types of W bytes. (typedef, not using: only this form keeps the
// attribute in a template.)
template <int W>
struct lanes_of {
    typedef std::uint8_t u8 __attribute__((vector_size(W)));
    typedef std::uint16_t u16 __attribute__((vector_size(W)));
    typedef std::int16_t i16 __attribute__((vector_size(W)));
    typedef std::int8_t i8 __attribute__((vector_size(W)));
    typedef std::uint32_t u32_wide __attribute__((vector_size(2 * W)));
};

// Primitives in plain C++, one lane at a time: for a unit with nothing
// better, and the reference the others are tested against.
struct generic_primitives {
    static constexpr int scale = 1;
    template <int W>
    static std::uint64_t bits(typename lanes_of<W>::u8 m) {
        std::uint8_t lane[W];
        std::memcpy(lane, &m, W);
        std::uint64_t b = 0;
        for (int i = 0; i < W; ++i) b |= static_cast<std::uint64_t>(lane[i] != 0) << i;
        return b;
    }
    template <int W, class Lanes>
    static std::uint64_t mask64(Lanes lanes) {
        std::uint64_t b = 0;
        for (int k = 0; k < 64 / W; ++k) b |= bits<W>(lanes(k)) << (k * W);
        return b;
    }
    template <int W>
    static typename lanes_of<W>::u16 mulhi(typename lanes_of<W>::u16 a, typename lanes_of<W>::u16 b) {
        using wide = typename lanes_of<W>::u32_wide;
        return __builtin_convertvector((__builtin_convertvector(a, wide) * __builtin_convertvector(b, wide)) >> 16,
                                       typename lanes_of<W>::u16);
    }
    template <class T>
    static T opaque(T v) {
        return v;
    }
};

template <int W, class P>
struct bytes : lanes_of<W> {
    static constexpr int size = W;
    using typename lanes_of<W>::u8;
    using typename lanes_of<W>::u16;
    using typename lanes_of<W>::i16;
    using typename lanes_of<W>::i8;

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
    static constexpr int scale = P::scale;
    [[gnu::always_inline]] static inline std::uint64_t bits(u8 m) { return P::template bits<W>(m); }
    // The lanes of 64 bytes as 64 bits, one a byte: lanes(k) gives those of
    // the k-th of the 64 / W vectors.
    template <class Lanes>
    [[gnu::always_inline]] static inline std::uint64_t mask64(Lanes lanes) {
        return P::template mask64<W>(lanes);
    }
    // The high 16 bits of each 16-bit lane's product: with a shift after it, a
    // division by a constant.
    [[gnu::always_inline]] static inline u16 mulhi(u16 a, u16 b) { return P::template mulhi<W>(a, b); }
    template <class T>
    [[gnu::always_inline]] static inline T opaque(T v) {
        return P::opaque(v);
    }
    // The position of the first byte whose lane is set in nonzero bits.
    [[gnu::always_inline]] static inline std::size_t first(std::uint64_t b) {
        return static_cast<std::size_t>(std::countr_zero(b) / scale);
    }
};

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

}  // namespace wen::tilde::simd
