// Fuzzes the run a piece at a time: for any input, loop, options, piece size
// and number of converters it must give exactly what one run of the loop over
// the whole input gives, messages, count and masked bytes included.
#include <cstdint>

#include "decode/program.hpp"
#include "encode/program.hpp"
#include "fuzz/options.hpp"
#include "tests/harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::reader r{data, size};
    const int flags = r.byte();
    const std::size_t piece_size = 1 + static_cast<std::size_t>(r.byte() | (r.byte() & 0x0F) << 8);
    const std::size_t converters = 1 + static_cast<std::size_t>(flags >> 6) % 3;
    const bool by_pipe = (flags & 0x20) != 0;
    const std::string input(r.rest());
    harness::one_run want;
    harness::piece_outcome got;
    if ((flags & 3) < 2) {
        encode::loop* loop = (flags & 1) != 0 ? encode::encode_hzplus : encode::encode_hz;
        const encode::settings s{(flags & 4) != 0, 7 + (flags >> 3) % 4 * 10};
        want = harness::run_once(loop, input, s);
        got = harness::through_pieces(input, piece_size, converters, by_pipe, [&](const io::piece_plan& plan) {
            return encode::encode_in_pieces(loop, s, plan);
        });
    } else {
        const bool plus = (flags & 1) != 0;
        decode::loop* loop = plus ? decode::decode_hzplus : decode::decode_hz;
        const decode::texts& t = plus ? decode::hzplus_texts : decode::hz_texts;
        decode::settings s;
        s.verbose = (flags & 4) != 0;
        s.errors_to_stderr = (flags & 8) != 0;
        s.pass_8bit = (flags & 16) != 0;
        s.keep_line_breaks = (flags & 0x40) != 0;
        want = harness::run_once(loop, t, input, s);
        got = harness::through_pieces(input, piece_size, converters, by_pipe, [&](const io::piece_plan& plan) {
            return decode::decode_in_pieces(loop, t, s, plan);
        });
    }
    FUZZ_CHECK(got.ran);
    FUZZ_CHECK(got.out == want.out);
    FUZZ_CHECK(got.messages == want.messages);
    FUZZ_CHECK(got.result.total.count == want.count);
    FUZZ_CHECK(got.result.total.masked == want.masked);
    FUZZ_CHECK(got.result.read_error == 0 && got.result.write_error == 0);
    return 0;
}
