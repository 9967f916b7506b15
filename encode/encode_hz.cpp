// GB 2312 to HZ. Every byte with the high bit set is a lead. A GB 2312
// character is a lead 0xA1-0xF7 (rows 1-87) and a trail 0xA1-0xFE; each byte of
// its HZ pair is the byte minus 0x80, inside a GB section "~{" ... "~}".
// Bad input is read as GBK, the superset most GB text on disk comes from: a
// lead 0x81-0xFE takes the next byte as its trail when that can be a GBK trail
// (0x40-0x7E, 0x80-0xFE), and a pair that is no GB 2312 character becomes one
// white square. A lead before any other byte (a line feed, a control byte,
// the end of input), and a lone 0x80 or 0xFF, becomes the white square and
// leaves the byte after it unread.
#include <algorithm>

#include "encode/engine.hpp"
#include "tilde/gb/facts.hpp"

namespace wen::encode {
namespace {

struct gb_code {
    static constexpr bool is_lead(int b) { return b >= 0x80; }
    static constexpr bool joins(int lead, int next) {
        return lead >= 0x81 && lead <= 0xFE && next >= 0x40 && next <= 0xFE && next != 0x7F;
    }
    static constexpr bool is_valid(int lead, int trail) { return tilde::is_gb_lead(lead) && tilde::is_gb_trail(trail); }
    static constexpr bool is_clean_text(int) { return true; }
    static constexpr tilde::state section_of(int) { return tilde::state::gb; }
    static constexpr tilde::byte_pair map(int lead, int trail) { return tilde::encode_gb_pair(lead, trail); }
    static constexpr tilde::byte_pair substitute = tilde::gb_white_square;
    using blocks = tilde::blocks::gb_to_hz;
    template <class Unit>
    static void move_pairs(const std::uint8_t*& p, const std::uint8_t* e, std::uint8_t*& o, std::uint8_t* oe,
                           tilde::state, long& col, long max) {
        const auto fit = static_cast<std::size_t>(tilde::fold::pair_bytes_before_fold(col, max));
        const std::size_t k = tilde::runs::gb_pairs_to_hz<Unit>(
            p, o, std::min({static_cast<std::size_t>(e - p), static_cast<std::size_t>(oe - o), fit}));
        p += k;
        o += k;
        col += static_cast<long>(k);
    }
};

}  // namespace

void encode_hz(io::input& in, io::output& out, const settings& s, progress& p, std::uint64_t& unclean) {
    run_engine<gb_code, true>(in, out, s, p, unclean);
}

namespace reference {
void encode_hz(io::input& in, io::output& out, const settings& s, progress& p, std::uint64_t& unclean) {
    run_engine<gb_code, false>(in, out, s, p, unclean);
}
}  // namespace reference

}  // namespace wen::encode
