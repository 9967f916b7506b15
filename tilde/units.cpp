#include "tilde/units.hpp"

// The widest unit a build may choose, by its name in the code
// (-DWEN_WIDEST_UNIT=avx2); all of them where none is given.
#define WEN_QUOTED(x) #x
#define WEN_NAME_OF(x) WEN_QUOTED(x)
#ifdef WEN_WIDEST_UNIT
#define WEN_WIDEST_NAME WEN_NAME_OF(WEN_WIDEST_UNIT)
#else
#define WEN_WIDEST_NAME ""
#endif

namespace wen::tilde::units {
namespace {

constexpr std::size_t build_cap = std::string_view(WEN_WIDEST_NAME).empty() ? count - 1 : named(WEN_WIDEST_NAME);
static_assert(build_cap < count, "WEN_WIDEST_UNIT names no unit of tilde/units.def");

bool has(id u) {
    bool yes = false;
    with(u, [&]<class Unit>() { yes = Unit::present(); });
    return yes && of(u).built;
}

// The widest unit present at or below the index cap.
id widest_below(std::size_t cap_index) {
    for (std::size_t i = cap_index + 1; i-- > 0;)
        if (has(static_cast<id>(i))) return static_cast<id>(i);
    return id::scalar;
}

// The widest the dispatch may choose, and the unit it has chosen.
std::size_t& ceiling() {
    static std::size_t c = build_cap;
    return c;
}
id& current() {
    static id u = widest_below(ceiling());
    return u;
}

}  // namespace

bool present(id u) { return static_cast<std::size_t>(u) <= ceiling() && has(u); }

id chosen() { return current(); }

void force(id u) { current() = widest_below(std::min(static_cast<std::size_t>(u), ceiling())); }

void cap(id u) {
    ceiling() = std::min(static_cast<std::size_t>(u), build_cap);
    if (static_cast<std::size_t>(current()) > ceiling()) current() = widest_below(ceiling());
}

}  // namespace wen::tilde::units
