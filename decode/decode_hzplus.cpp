// HZ+ to Big5. The lower-plane section "~>" and the upper-plane section "~<"
// are native: their pairs become Big5 codes by the row tables of the plane.
// Lower-plane pairs past the plane's end run on into upper-plane codes; pairs
// past the upper plane's end have no Big5 code and become the white square.
// GB sections are foreign: copied with their escapes, and "~}" is written
// before a plane escape that leaves one.
#include "decode/machine.hpp"
#include "tilde/big5/facts.hpp"

namespace wen::decode {
namespace {

struct big5_code {
    using blocks = tilde::blocks::hzplus_to_big5;
    static constexpr bool is_native(tilde::state s) { return blocks::is_native(s); }
    static constexpr bool convert(tilde::state s, int first, int second, tilde::byte_pair& p) {
        p = tilde::decode_big5_pair(tilde::plane_of(s), first, second);
        return p.first <= tilde::big5_last_lead;
    }
    static constexpr tilde::byte_pair substitute = tilde::big5_white_square;
    static constexpr tilde::byte_pair full_width_space = tilde::big5_full_width_space;
    static constexpr bool is_lead(int b) { return tilde::is_big5_lead(b); }
    static constexpr bool is_trail(int b) { return tilde::is_big5_trail(b); }
    template <class Unit>
    static std::size_t move_pairs(const std::uint8_t* p, std::uint8_t* o, std::size_t n, tilde::state s, int mask,
                                  unsigned& seen) {
        return tilde::runs::hzplus_pairs_to_big5<Unit>(p, o, n, tilde::plane_of(s), static_cast<std::uint8_t>(mask),
                                                       seen);
    }
};

}  // namespace

stop decode_hzplus(io::input& in, io::output& out, const settings& s, diagnostics& d, progress& p) {
    return run_machine<big5_code, true>(in, out, s, d, p);
}

namespace reference {
stop decode_hzplus(io::input& in, io::output& out, const settings& s, diagnostics& d, progress& p) {
    return run_machine<big5_code, false>(in, out, s, d, p);
}
}  // namespace reference

}  // namespace wen::decode
