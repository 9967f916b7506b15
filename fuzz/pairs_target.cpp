// Fuzzes the pair arithmetic: every valid GB 2312 and Big5 code round-trips
// and stays in its section's range, and every pair of a plane section that
// names a code of that plane encodes back to itself.
#include <cstdint>

#include "fuzz/options.hpp"
#include "tilde/big5/facts.hpp"
#include "tilde/gb/facts.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const int a = data[i], b = data[i + 1];
        if (tilde::is_gb_lead(a) && tilde::is_gb_trail(b)) {
            const tilde::byte_pair e = tilde::encode_gb_pair(a, b);
            FUZZ_CHECK(e.first >= 0x21 && e.first <= 0x77 && e.second >= 0x21 && e.second <= 0x7E);
            const tilde::byte_pair d = tilde::decode_gb_pair(e.first, e.second);
            FUZZ_CHECK(d.first == a && d.second == b);
        }
        if (tilde::is_big5_lead(a) && tilde::is_big5_trail(b)) {
            const tilde::plane p = tilde::plane_of_lead(a);
            const tilde::byte_pair e = tilde::encode_big5_pair(a, b);
            FUZZ_CHECK(e.first >= 0x21 && e.first <= (p == tilde::plane::upper ? 0x7B : 0x63));
            FUZZ_CHECK(e.second >= 0x21 && e.second <= 0x7E);
            const tilde::byte_pair d = tilde::decode_big5_pair(p, e.first, e.second);
            FUZZ_CHECK(d.first == a && d.second == b);
        }
        if (a >= 0x21 && a <= 0x7D && b >= 0x21 && b <= 0x7E) {
            for (const tilde::plane p : {tilde::plane::lower, tilde::plane::upper}) {
                const tilde::byte_pair d = tilde::decode_big5_pair(p, a, b);
                FUZZ_CHECK(tilde::is_big5_trail(d.second));
                if (d.first > 0xFE) {
                    FUZZ_CHECK(p == tilde::plane::upper);
                    continue;
                }
                FUZZ_CHECK(tilde::is_big5_lead(d.first));
                if (tilde::plane_of_lead(d.first) != p) continue;  // past the lower plane: an upper code
                const tilde::byte_pair e = tilde::encode_big5_pair(d.first, d.second);
                FUZZ_CHECK(e.first == a && e.second == b);
            }
        }
    }
    return 0;
}
