// Fuzzes an encoder (GB 2312 to HZ, or with WEN_HZPLUS Big5 to HZ+) on memory
// streams. For any input: the fast path equals the per-byte reference and the
// incremental encoder fed in parts, the
// matching decoder reads the output with no syntax error, and with folding no
// line passes the maximum (by 2 for a plane switch in HZ+). For input of ASCII
// and valid characters only, decoding gives the input back.
#include <cstdint>

#include "fuzz/options.hpp"

#ifdef WEN_HZPLUS
#define ENCODING wen::encoding::big5_to_hzplus
#define ENCODE encode::encode_hzplus
#define ENCODE_REFERENCE encode::reference::encode_hzplus
#define DECODE decode::decode_hzplus
#define TEXTS decode::hzplus_texts
constexpr int overrun = 2;
#else
#define ENCODING wen::encoding::gb_to_hz
#define ENCODE encode::encode_hz
#define ENCODE_REFERENCE encode::reference::encode_hz
#define DECODE decode::decode_hz
#define TEXTS decode::hz_texts
constexpr int overrun = 0;
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::reader r{data, size};
    const int flags = r.byte();
    fuzz::force_unit((flags >> 4) & 3);
    encode::settings s;
    s.folding = (flags & 1) != 0;
    s.max_line_length = encode::least_line_length + r.byte() % 80;
    // Small chunks and buffers find boundary faults; whole input into a large
    // buffer lets the block kernels run.
    const int chunk_byte = r.byte(), buffer_byte = r.byte();
    const std::size_t chunk = chunk_byte < 128 ? static_cast<std::size_t>(chunk_byte % 40) : 0;
    const std::size_t out_size = buffer_byte < 128 ? 1 + static_cast<std::size_t>(buffer_byte % 40) : 4096;
    const unsigned seed = static_cast<unsigned>(r.byte());
    const std::string_view input = r.rest();

    io::memory_input in(input, chunk);
    io::memory_output out(out_size);
    in.tie(&out);
    encode::progress result;
    std::uint64_t unclean = 0;
    ENCODE(in, out, s, result, unclean);
    const std::string encoded = out.str();

    io::memory_input ref_in(input, 1);
    io::memory_output ref_out(1);
    ref_in.tie(&ref_out);
    encode::progress ref;
    std::uint64_t ref_unclean = 0;
    ENCODE_REFERENCE(ref_in, ref_out, s, ref, ref_unclean);
    FUZZ_CHECK(ref_out.str() == encoded);
    FUZZ_CHECK(ref_unclean == unclean);

    // Fed in parts, the incremental encoder writes the same bytes.
    wen::encoder parts(ENCODING, {s.folding, s.max_line_length});
    std::string partwise;
    fuzz::in_parts(input, seed, [&](std::string_view part) { parts.feed(part, partwise); });
    FUZZ_CHECK(parts.finish(partwise) == (unclean == 0));
    FUZZ_CHECK(partwise == encoded);

    const fuzz::decoded back = fuzz::run_decoder(DECODE, TEXTS, encoded, {}, 0, 4096);
    FUZZ_CHECK(back.count == 0);
    if (unclean == 0) FUZZ_CHECK(back.out == input);

    if (s.folding) {
        long line = 0;
        for (const char c : encoded) {
            line = c == '\n' ? 0 : line + 1;
            FUZZ_CHECK(line <= s.max_line_length + overrun);
        }
    }
    for (const char c : encoded) {
        const auto b = static_cast<unsigned char>(c);
        // Only HZ+ passes bytes 0x80-0xA0 and 0xFF through, as text.
        FUZZ_CHECK(b < 0x80 || (overrun != 0 && (b <= 0xA0 || b == 0xFF)));
    }
    return 0;
}
