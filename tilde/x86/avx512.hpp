// What the AVX-512 block kernels share (tilde/x86/avx512_encode.hpp,
// tilde/x86/avx512_decode.hpp): the target their functions are compiled
// for, and the few operations on 64-byte vectors both take.
#pragma once

#if defined(__x86_64__)
#include <immintrin.h>

#include <cstdint>

#define WEN_AVX512 gnu::target("avx2,bmi,bmi2,lzcnt,popcnt,pclmul,avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2")

namespace wen::tilde::avx512 {

using u64 = std::uint64_t;

[[WEN_AVX512, gnu::always_inline]] inline __m512i splat(int b) { return _mm512_set1_epi8(static_cast<char>(b)); }

// v's bytes at the positions of index's (vpermb). With all lanes selected
// it is the plain form; GCC 12's plain intrinsic warns of its undefined source.
[[WEN_AVX512, gnu::always_inline]] inline __m512i permute(__m512i index, __m512i v) {
    return _mm512_mask_permutexvar_epi8(v, ~__mmask64{0}, index, v);
}

[[WEN_AVX512, gnu::always_inline]] inline u64 equal(__m512i v, int b) { return _mm512_cmpeq_epi8_mask(v, splat(b)); }

// lo <= v <= hi as unsigned bytes.
[[WEN_AVX512, gnu::always_inline]] inline u64 within(__m512i v, int lo, int hi) {
    return _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, splat(lo)), splat(hi - lo));
}

}  // namespace wen::tilde::avx512

#endif  // __x86_64__
