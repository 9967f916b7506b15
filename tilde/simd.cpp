/*
 * Detects the widest usable vector width at first use and keeps it, with its ceiling, in two
 * function-local ints that the setters may later change.
 */
#include "tilde/simd.hpp"

#ifndef WEN_MAX_VECTOR_WIDTH
#define WEN_MAX_VECTOR_WIDTH 64
#endif

namespace wen::tilde::simd {
namespace {

int widest() {
    int w = 0;
    if constexpr (has_vectors) w = 16;
#if defined(__x86_64__)
    if (has_avx2_path && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt")) w = 32;
    // Tested after AVX2 so that it overrides it; one missing feature leaves w as it was.
    if (has_avx512_path && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
        __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("pclmul"))
        w = 64;
#endif
    return w < WEN_MAX_VECTOR_WIDTH ? w : WEN_MAX_VECTOR_WIDTH;
}

// The widest the dispatch may choose, and the width it has chosen.
int& ceiling() {
    static int w = widest();
    return w;
}
int& chosen() {
    static int w = ceiling();
    return w;
}

}  // namespace

int width() { return chosen(); }

// With a ceiling of 32, asking for 64 gives 32.
void force_width(int w) { chosen() = w < ceiling() ? w : ceiling(); }

// Measured against widest(), not the present ceiling, so a later call can raise the cap again; a
// width already chosen is only lowered here.
void cap_width(int w) {
    const int most = widest();
    ceiling() = w < most ? w : most;
    if (chosen() > ceiling()) chosen() = ceiling();
}

const char* unit_name(int w) {
    if (w == 64) return "AVX-512";
    if (w == 32) return "AVX2";
    if (w == 16) {
#if defined(__aarch64__)
        return "NEON";
#else
        return "SSE2";
#endif
    }
    return "none (scalar)";
}

}  // namespace wen::tilde::simd
