// Fuzzes a decoder (HZ to GB 2312, or with WEN_HZPLUS HZ+ to Big5) on memory
// streams with its options taken from the input. The fast path must equal the
// per-byte reference, messages included; the common checks of run_decoder
// hold for both.
#include <cstdint>

#include "fuzz/options.hpp"

#ifdef WEN_HZPLUS
#define DECODE decode::decode_hzplus
#define DECODE_REFERENCE decode::reference::decode_hzplus
#define TEXTS decode::hzplus_texts
#else
#define DECODE decode::decode_hz
#define DECODE_REFERENCE decode::reference::decode_hz
#define TEXTS decode::hz_texts
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::reader r{data, size};
    const int flags = r.byte();
    decode::settings s;
    s.pass_8bit = (flags & 1) != 0;
    s.keep_line_breaks = (flags & 2) != 0;
    const std::size_t chunk = static_cast<std::size_t>(r.byte() % 40);
    const std::size_t out_size = 1 + static_cast<std::size_t>(r.byte() % 40);
    const std::string_view input = r.rest();

    const fuzz::decoded fast = fuzz::run_decoder(DECODE, TEXTS, input, s, chunk, out_size);
    const fuzz::decoded reference = fuzz::run_decoder(DECODE_REFERENCE, TEXTS, input, s, 1, 1);
    FUZZ_CHECK(fast.out == reference.out);
    FUZZ_CHECK(fast.messages == reference.messages);
    FUZZ_CHECK(fast.count == reference.count);
    return 0;
}
