// Big5 to HZ+. Leads 0xA1-0xC8 go into lower-plane sections "~>", leads
// 0xC9-0xFE into upper-plane sections "~<"; a change of plane writes the new
// opening escape with no "~}" between. Bytes 0x80-0xA0 and 0xFF are text bytes,
// written unchanged. Bad input: a lead whose next byte is no Big5 trail
// (0x40-0x7E, 0xA1-0xFE) leaves that byte unread and becomes the white square.
#include <algorithm>

#include "encode/engine.hpp"
#include "tilde/big5/facts.hpp"

namespace wen::encode {
namespace {

struct big5_code {
    static constexpr bool is_lead(int b) { return tilde::is_big5_lead(b); }
    static constexpr bool joins(int, int next) { return tilde::is_big5_trail(next); }
    static constexpr bool is_valid(int, int) { return true; }
    static constexpr bool is_clean_text(int b) { return b < 0x80; }
    static constexpr tilde::state section_of(int lead) { return tilde::section_of(tilde::plane_of_lead(lead)); }
    static constexpr tilde::byte_pair map(int lead, int trail) { return tilde::encode_big5_pair(lead, trail); }
    static constexpr tilde::byte_pair substitute = tilde::big5_white_square;
    using blocks = tilde::blocks::big5_to_hzplus;
    // A plane switch between pairs needs no test of its own: it writes its
    // escape on the same line, before a pair that has passed its test.
    template <class Unit>
    static void move_pairs(const std::uint8_t*& p, const std::uint8_t* e, std::uint8_t*& o, std::uint8_t* oe,
                           tilde::state& mode, long& col, long max) {
        while (!tilde::fold::before_pair(true, col, max)) {
            const auto fit = static_cast<std::size_t>(tilde::fold::pair_bytes_before_fold(col, max));
            const std::size_t n = std::min({static_cast<std::size_t>(e - p), static_cast<std::size_t>(oe - o), fit});
            const std::size_t k = tilde::runs::big5_pairs_to_hzplus<Unit>(p, o, n, tilde::plane_of(mode));
            p += k;
            o += k;
            col += static_cast<long>(k);
            if (e - p < 2 || oe - o < static_cast<long>(wen::longest_step) ||
                tilde::fold::before_pair(true, col, max) || !is_lead(p[0]) || !joins(p[0], p[1]))
                return;
            mode = section_of(p[0]);
            for (const char c : tilde::opening_escape(mode)) *o++ = static_cast<std::uint8_t>(c);
            col += 2;
            const tilde::byte_pair pair = map(p[0], p[1]);
            *o++ = static_cast<std::uint8_t>(pair.first);
            *o++ = static_cast<std::uint8_t>(pair.second);
            p += 2;
            col += 2;
        }
    }
};

}  // namespace

void encode_hzplus(io::input& in, io::output& out, const settings& s, progress& p, std::uint64_t& unclean) {
    run_engine<big5_code, true>(in, out, s, p, unclean);
}

namespace reference {
void encode_hzplus(io::input& in, io::output& out, const settings& s, progress& p, std::uint64_t& unclean) {
    run_engine<big5_code, false>(in, out, s, p, unclean);
}
}  // namespace reference

}  // namespace wen::encode
