// GB 2312 to HZ. Every byte with the high bit set is a lead. A GB 2312
// character is a lead 0xA1-0xF7 (rows 1-87) and a trail 0xA1-0xFE; each byte of
// its HZ pair is the byte minus 0x80, inside a GB section "~{" ... "~}".
// Bad input: a lead 0xA1-0xFE takes the next byte as its trail only when that
// is 0xA1-0xFE, and a pair of the empty rows 0xF8-0xFE, like a lone byte
// 0x80-0xA0 or 0xFF, becomes the white square.
#include <algorithm>

#include "encode/engine.hpp"

namespace encode {
namespace {

struct gb_code {
    static constexpr bool is_lead(int b) { return b >= 0x80; }
    static constexpr bool joins(int lead, int next) { return lead >= 0xA1 && lead <= 0xFE && tilde::is_gb_trail(next); }
    static constexpr bool is_valid(int lead) { return tilde::is_gb_lead(lead); }
    static constexpr bool is_clean_text(int) { return true; }
    static constexpr tilde::state section_of(int) { return tilde::state::gb; }
    static constexpr tilde::byte_pair map(int lead, int trail) { return tilde::encode_gb_pair(lead, trail); }
    static constexpr tilde::byte_pair substitute = tilde::gb_white_square;
    static void move_pairs(const std::uint8_t*& p, const std::uint8_t* e, std::uint8_t*& o, std::uint8_t* oe,
                           tilde::state, long& col, long limit) {
        if (col > limit) return;
        // Each pair folds when col > limit: this many fit before the next test folds.
        const std::size_t budget = 2 * static_cast<std::size_t>((limit - col) / 2 + 1);
        const std::size_t k = tilde::runs::gb_pairs_to_hz(
            p, o, std::min({static_cast<std::size_t>(e - p), static_cast<std::size_t>(oe - o), budget}));
        p += k;
        o += k;
        col += static_cast<long>(k);
    }
};

}  // namespace

result encode_hz(io::input& in, io::output& out, const settings& s) { return run_engine<gb_code, true>(in, out, s); }

namespace reference {
result encode_hz(io::input& in, io::output& out, const settings& s) { return run_engine<gb_code, false>(in, out, s); }
}  // namespace reference

}  // namespace encode
