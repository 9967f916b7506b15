// The suite on a narrower vector unit: WEN_TEST_UNIT (a unit's name in
// tilde/units.def, such as sse2) caps the units the dispatch may choose, set
// before any test runs, so that every kernel a user's processor may pick
// runs every in-process test on this one. Only the test program reads it:
// the programs take nothing from the environment.
#include <cstdio>
#include <cstdlib>

#include "tilde/units.hpp"

namespace {

const bool capped = [] {
    namespace units = wen::tilde::units;
    const char* name = std::getenv("WEN_TEST_UNIT");
    if (name == nullptr || *name == '\0') return false;
    const std::size_t u = units::named(name);
    if (u == units::count) {
        std::fprintf(stderr, "WEN_TEST_UNIT=%s names no unit of tilde/units.def\n", name);
        std::exit(2);
    }
    units::cap(static_cast<units::id>(u));
    return true;
}();

}  // namespace
