#include "tilde/simd.hpp"

#ifndef WEN_MAX_VECTOR_WIDTH
#define WEN_MAX_VECTOR_WIDTH 32
#endif

namespace wen::tilde::simd {
namespace {

int widest() {
    int w = 0;
    if constexpr (has_vectors) w = 16;
#if defined(__x86_64__)
    if (has_avx2_path && __builtin_cpu_supports("avx2")) w = 32;
#endif
    return w < WEN_MAX_VECTOR_WIDTH ? w : WEN_MAX_VECTOR_WIDTH;
}

int& chosen() {
    static int w = widest();
    return w;
}

}  // namespace

int width() { return chosen(); }

void force_width(int w) {
    const int most = widest();
    chosen() = w < most ? w : most;
}

const char* unit_name(int w) {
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
