// Every kernel the loops' fast paths take, for the encoder engine and the
// decoder machine: the run kernels and the block kernels over a unit's
// vectors with each code's adapters, and the block kernels of the units
// that have their own.
#pragma once

#include <type_traits>

#include "tilde/big5/blocks.hpp"
#include "tilde/big5/runs.hpp"
#include "tilde/decode_blocks.hpp"
#include "tilde/encode_blocks.hpp"
#include "tilde/gb/blocks.hpp"
#include "tilde/gb/runs.hpp"
#include "tilde/runs.hpp"
#include "tilde/units.hpp"
#if defined(__x86_64__)
#include "tilde/x86/avx512_decode.hpp"
#include "tilde/x86/avx512_encode.hpp"
#endif

namespace wen::tilde::units {

// The unit a code's decoder runs on when u is chosen: u, unless u has block
// kernels of its own and none for the code, which then runs on the unit
// whose run kernels u shares (HZ+ at AVX-512 runs AVX2's loop).
template <class Unit, class Blocks, bool = Unit::own_blocks>
struct decoding_unit_of {
    using type = Unit;
};
template <class Unit, class Blocks>
struct decoding_unit_of<Unit, Blocks, true> {
    using type = std::conditional_t<blocks::own_decoder<Unit, Blocks>::exists, Unit, typename Unit::shares>;
};
template <class Unit, class Blocks>
using decoding_unit = typename decoding_unit_of<Unit, Blocks>::type;

}  // namespace wen::tilde::units
