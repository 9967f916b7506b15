// The vector units the kernels run on. One table, tilde/units.def, names
// every unit with its width and architecture; the unit types of this
// architecture come from its folder (tilde/x86/, tilde/arm/, tilde/wasm/).
// A unit type has
//   width                the widest vector it takes, in bytes (0: none)
//   vector               its byte vectors (tilde/vectors.hpp), for the run kernels
//   own_blocks           whether it has block kernels of its own (AVX-512)
//   popcount             whether its function has a population count
//                        instruction (x86-64 has none before AVX2's era)
//   present()            whether the processor has it
//   enter(f)             runs f in a function compiled for the unit
// The loops run on the last unit of the table that the processor has,
// chosen once, at the first call, and capped by the build option
// WEN_WIDEST_UNIT; tests and the bench force each in turn. The dispatch of
// both directions reads the table through with().
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <type_traits>

#include "tilde/vectors.hpp"

// Vectors only where a pair's two bytes are a 16-bit lane in the order the
// lane arithmetic takes: big-endian machines run the scalar loops.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#if defined(__x86_64__)
#include "tilde/x86/vectors.hpp"
#define WEN_UNIT_ON_x86_64(unit) unit
#elif defined(__aarch64__)
#include "tilde/arm/vectors.hpp"
#define WEN_UNIT_ON_aarch64(unit) unit
#elif defined(__wasm_simd128__)
#include "tilde/wasm/vectors.hpp"
#define WEN_UNIT_ON_wasm32(unit) unit
#endif
#endif
#ifndef WEN_UNIT_ON_x86_64
#define WEN_UNIT_ON_x86_64(unit) void
#endif
#ifndef WEN_UNIT_ON_aarch64
#define WEN_UNIT_ON_aarch64(unit) void
#endif
#ifndef WEN_UNIT_ON_wasm32
#define WEN_UNIT_ON_wasm32(unit) void
#endif
#define WEN_UNIT_ON_any(unit) unit

namespace wen::tilde::units {

// No vectors: the kernels' loops a byte at a time.
struct scalar {
    static constexpr int width = 0;
    using vector = void;
    static constexpr bool own_blocks = false;
    static constexpr bool popcount = false;
    static bool present() { return true; }
    template <class F>
    [[gnu::always_inline]] static inline void enter(F&& f) {
        f();
    }
};

enum class id : std::uint8_t {
#define WEN_UNIT(name, shown, width, arch) name,
#include "tilde/units.def"
#undef WEN_UNIT
};

// The unit type of each row, void where this build has none.
template <id>
struct type_of {
    using type = void;
};
#define WEN_UNIT(name, shown, width, arch)     \
    template <>                                \
    struct type_of<id::name> {                 \
        using type = WEN_UNIT_ON_##arch(name); \
    };
#include "tilde/units.def"
#undef WEN_UNIT

template <id u>
inline constexpr bool built = !std::is_void_v<typename type_of<u>::type>;

struct info {
    id unit;
    const char* name;
    int width;
    bool built;
};

// The table, every row of it.
inline constexpr info table[] = {
#define WEN_UNIT(name, shown, width, arch) {id::name, shown, width, built<id::name>},
#include "tilde/units.def"
#undef WEN_UNIT
};
inline constexpr std::size_t count = std::size(table);

constexpr const info& of(id u) { return table[static_cast<std::size_t>(u)]; }
// The unit of a name as the table shows it ("AVX2") or as the code names it
// ("avx2"); count where there is none.
constexpr std::size_t named(std::string_view name) {
    constexpr std::string_view code[] = {
#define WEN_UNIT(name, shown, width, arch) #name,
#include "tilde/units.def"
#undef WEN_UNIT
    };
    for (std::size_t i = 0; i < count; ++i)
        if (name == code[i] || name == table[i].name) return i;
    return count;
}

// Whether this build has the unit and the processor has it, within the cap.
bool present(id u);
// The unit the loops run on.
id chosen();
// For tests and the bench: the unit to run on, where present (else the
// widest present below it), and the widest that the start and force may
// choose.
void force(id u);
void cap(id u);

// Calls f.template operator()<Unit>() with the type of unit u, or of the
// scalar unit where this build has none.
template <class F>
[[gnu::always_inline]] inline void with(id u, F&& f) {
    switch (u) {
#define WEN_UNIT(name, shown, width, arch)                             \
    case id::name:                                                     \
        if constexpr (built<id::name>) {                               \
            f.template operator()<typename type_of<id::name>::type>(); \
            return;                                                    \
        }                                                              \
        break;
#include "tilde/units.def"
#undef WEN_UNIT
    }
    f.template operator()<scalar>();
}

}  // namespace wen::tilde::units
