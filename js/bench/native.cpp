// The native library on the bench's input, for js/bench/bench.mjs to set
// the WebAssembly against: the byte conversions and decoding to UTF-16 (a
// JavaScript string's units), on the unit named (SSE2 by default), MB/s of
// input, best of N, one line each: "name MB/s" for the loops into a buffer
// kept, "name-whole MB/s" for the functions that return a new string, as
// the package's functions return a new Uint8Array.
//   native UNIT N GB_FILE BIG5_FILE HZ_FILE HZPLUS_FILE
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tilde/units.hpp"
#include "wen/unicode.hpp"
#include "wen/wen.hpp"

namespace {

std::string slurp(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

template <class F>
void time(const char* name, const std::string& input, int n, F f) {
    double best = 1e30;
    for (int i = 0; i < n; ++i) {
        const auto start = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::printf("%s %.1f\n", name, static_cast<double>(input.size()) / best / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) return 1;
    namespace units = wen::tilde::units;
    units::force(static_cast<units::id>(units::named(argv[1])));
    const int n = std::stoi(argv[2]);
    const std::string gb = slurp(argv[3]), big5 = slurp(argv[4]), hz = slurp(argv[5]), hzplus = slurp(argv[6]);
    std::vector<char> out(wen::encoded_bound(std::max(gb.size(), big5.size()), {.fold = true}));
    std::vector<char16_t> text(wen::decode_utf16_bound(std::max(hz.size(), hzplus.size())));
    time("gbToHz", gb, n, [&] { wen::gb_to_hz(gb, out.data(), out.size()); });
    time("gbToHz-fold", gb, n, [&] { wen::gb_to_hz(gb, out.data(), out.size(), {.fold = true}); });
    time("big5ToHzPlus", big5, n, [&] { wen::big5_to_hzplus(big5, out.data(), out.size()); });
    time("big5ToHzPlus-fold", big5, n, [&] { wen::big5_to_hzplus(big5, out.data(), out.size(), {.fold = true}); });
    time("hzToGb", hz, n, [&] { wen::hz_to_gb(hz, out.data(), out.size()); });
    time("hzPlusToBig5", hzplus, n, [&] { wen::hzplus_to_big5(hzplus, out.data(), out.size()); });
    time("gbToHz-whole", gb, n, [&] { (void)wen::gb_to_hz(gb); });
    time("gbToHz-fold-whole", gb, n, [&] { (void)wen::gb_to_hz(gb, {.fold = true}); });
    time("big5ToHzPlus-whole", big5, n, [&] { (void)wen::big5_to_hzplus(big5); });
    time("big5ToHzPlus-fold-whole", big5, n, [&] { (void)wen::big5_to_hzplus(big5, {.fold = true}); });
    time("hzToGb-whole", hz, n, [&] { (void)wen::hz_to_gb(hz); });
    time("hzPlusToBig5-whole", hzplus, n, [&] { (void)wen::hzplus_to_big5(hzplus); });
    wen::unicode_state st;
    time("HzDecoder-hz", hz, n, [&] {
        st = {};
        wen::decode_utf16(wen::format::hz, hz, text.data(), text.size(), st, wen::on_fault::replace, true);
    });
    time("HzDecoder-hzplus", hzplus, n, [&] {
        st = {};
        wen::decode_utf16(wen::format::hzplus, hzplus, text.data(), text.size(), st, wen::on_fault::replace, true);
    });
    return 0;
}
