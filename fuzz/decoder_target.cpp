// Fuzzes a decoder (HZ to GB 2312, or with WEN_HZPLUS HZ+ to Big5) on memory
// streams with its options taken from the input. The fast path must equal the
// per-byte reference and the incremental decoder fed in parts, messages
// included; the common checks of run_decoder hold for both loops.
#include <cstdint>

#include "fuzz/options.hpp"

#ifdef WEN_HZPLUS
#define DECODING wen::decoding::hzplus_to_big5
#define DECODE decode::decode_hzplus
#define DECODE_REFERENCE decode::reference::decode_hzplus
#define TEXTS decode::hzplus_texts
#else
#define DECODING wen::decoding::hz_to_gb
#define DECODE decode::decode_hz
#define DECODE_REFERENCE decode::reference::decode_hz
#define TEXTS decode::hz_texts
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::reader r{data, size};
    const int flags = r.byte();
    fuzz::force_unit((flags >> 4) & 3);
    decode::settings s;
    s.pass_8bit = (flags & 1) != 0;
    s.keep_line_breaks = (flags & 2) != 0;
    // Small chunks and buffers find boundary faults; whole input into a large
    // buffer lets the block kernels run.
    const int chunk_byte = r.byte(), buffer_byte = r.byte();
    const std::size_t chunk = chunk_byte < 128 ? static_cast<std::size_t>(chunk_byte % 40) : 0;
    const std::size_t out_size = buffer_byte < 128 ? 1 + static_cast<std::size_t>(buffer_byte % 40) : 4096;
    const unsigned seed = static_cast<unsigned>(r.byte());
    const std::string_view input = r.rest();

    const fuzz::decoded fast = fuzz::run_decoder(DECODE, TEXTS, input, s, chunk, out_size);
    const fuzz::decoded reference = fuzz::run_decoder(DECODE_REFERENCE, TEXTS, input, s, 1, 1);
    FUZZ_CHECK(fast.out == reference.out);
    FUZZ_CHECK(fast.messages == reference.messages);
    FUZZ_CHECK(fast.count == reference.count);
    FUZZ_CHECK(fast.masked == reference.masked);

    // Fed in parts, the incremental decoder gives the same text, messages
    // and count.
    wen::decoder parts(DECODING, {s.pass_8bit, s.keep_line_breaks});
    std::string text, messages;
    fuzz::in_parts(input, seed, [&](std::string_view part) { parts.feed(part, text, &messages); });
    FUZZ_CHECK(parts.syntax_errors() <= fast.count);
    const bool clean = parts.finish(text, &messages);
    FUZZ_CHECK(text == fast.out);
    FUZZ_CHECK(messages == fast.messages);
    FUZZ_CHECK(clean == (fast.count == 0 && !fast.masked));
    return 0;
}
