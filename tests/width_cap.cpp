// The suite at a narrower vector width: WEN_TEST_VECTOR_WIDTH (0, 16 or 32)
// caps the width the dispatch may choose, set before any test runs, so that
// every kernel a user's processor may pick runs every in-process test on
// this one. Only the test program reads it: the programs take nothing from
// the environment.
#include <cstdlib>

#include "tilde/simd.hpp"

namespace {

const bool capped = [] {
    const char* w = std::getenv("WEN_TEST_VECTOR_WIDTH");
    if (w == nullptr || *w == '\0') return false;
    wen::tilde::simd::cap_width(std::atoi(w));
    return true;
}();

}  // namespace
