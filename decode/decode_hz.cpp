// HZ to GB 2312. The GB section "~{" ... "~}" is native: each pair of first
// byte 0x21-0x77 and second byte 0x21-0x7E becomes the GB 2312 character with
// bit 0x80 set on both bytes. Pairs of the empty rows 0x78-0x7D become the
// white square. Lower- and upper-plane sections of HZ+ are foreign: they are
// copied with their escapes, and "~}" is written before a "~{" that leaves one.
#include "decode/machine.hpp"
#include "tilde/gb/facts.hpp"

namespace wen::decode {
namespace {

struct gb_code {
    using blocks = tilde::blocks::hz_to_gb;
    static constexpr bool is_native(tilde::state s) { return blocks::is_native(s); }
    static constexpr bool convert(tilde::state, int first, int second, tilde::byte_pair& p) {
        if (first > tilde::hz_last_first_byte) return false;
        p = tilde::decode_gb_pair(first, second);
        return true;
    }
    static constexpr tilde::byte_pair substitute = tilde::gb_white_square;
    static constexpr tilde::byte_pair full_width_space = tilde::gb_full_width_space;
    static constexpr bool is_lead(int b) { return tilde::is_gb_lead(b); }
    static constexpr bool is_trail(int b) { return tilde::is_gb_trail(b); }
    template <class Unit>
    static std::size_t move_pairs(const std::uint8_t* p, std::uint8_t* o, std::size_t n, tilde::state, int mask,
                                  unsigned& seen) {
        return tilde::runs::hz_pairs_to_gb<Unit>(p, o, n, static_cast<std::uint8_t>(mask), seen);
    }
};

}  // namespace

stop decode_hz(io::input& in, io::output& out, const settings& s, diagnostics& d, progress& p) {
    return run_machine<gb_code, true>(in, out, s, d, p);
}

namespace reference {
stop decode_hz(io::input& in, io::output& out, const settings& s, diagnostics& d, progress& p) {
    return run_machine<gb_code, false>(in, out, s, d, p);
}
}  // namespace reference

}  // namespace wen::decode
