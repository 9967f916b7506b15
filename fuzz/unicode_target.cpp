// Random bytes through the library's Unicode functions (wen/unicode.hpp):
// read whole and in random parts they give the same text and the same
// first fault, whichever way faults are treated and into whichever form;
// going on from a stopped call's fault as replacing does gives what
// replacing gives; the text read and written again reads back without a
// fault and writes again the same bytes. The bytes as UTF-8 to encode: whole and in parts the same.
// The first byte picks the format and the seed of the part sizes.
#include <cstdint>
#include <string>

#include "fuzz/options.hpp"
#include "wen/unicode.hpp"

namespace {

std::size_t next_size(std::uint32_t& seed, std::size_t limit) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % (limit + 1);
}

std::string decoded_in_parts(wen::format f, std::string_view in, wen::on_fault at, std::uint32_t seed,
                             wen::fault& first) {
    wen::unicode_decoder d(f, at);
    std::string out;
    first = {};
    while (!in.empty()) {
        const std::size_t n = next_size(seed, std::min<std::size_t>(in.size(), 9));
        const wen::fault got = d.decode(in.substr(0, n), out);
        if (!first) first = got;
        if (at == wen::on_fault::stop && got) return out;
        in.remove_prefix(n);
    }
    const wen::fault got = d.finish(out);
    if (!first) first = got;
    return out;
}

bool same(const wen::fault& a, const wen::fault& b) {
    return a.kind == b.kind && a.position == b.position && a.length == b.length && a.kept == b.kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::reader r{data, size};
    const int flags = r.byte();
    const wen::format f = (flags & 1) != 0 ? wen::format::hzplus : wen::format::hz;
    const auto seed = static_cast<std::uint32_t>(flags);
    const std::string_view in = r.rest();

    for (const wen::on_fault at : {wen::on_fault::stop, wen::on_fault::replace, wen::on_fault::skip}) {
        wen::fault whole_first, parts_first;
        const std::string whole = wen::decode_utf8(f, in, at, &whole_first);
        FUZZ_CHECK(decoded_in_parts(f, in, at, seed, parts_first) == whole);
        FUZZ_CHECK(same(whole_first, parts_first));
        const std::u32string utf32 = wen::decode_utf32(f, in, at);
        FUZZ_CHECK(wen::encode_utf32(f, utf32, wen::on_fault::skip) == wen::encode_utf8(f, whole, wen::on_fault::skip));
        FUZZ_CHECK(wen::decode_utf16(f, in, at).size() == utf32.size());
        if (at == wen::on_fault::replace) {
            // The text written again (what the format's character set has of
            // it) reads back without a fault, and writes again the same.
            const std::string written = wen::encode_utf8(f, whole, wen::on_fault::skip);
            wen::fault again;
            const std::string read = wen::decode_utf8(f, written, wen::on_fault::stop, &again);
            FUZZ_CHECK(!again);
            FUZZ_CHECK(wen::encode_utf8(f, read, wen::on_fault::stop) == written);
        }
    }

    // Stopping at each fault and going on from its state.
    std::u16string out(wen::decode_utf16_bound(in.size()), u'\0');
    std::size_t at = 0, written = 0;
    wen::unicode_state st;
    for (;;) {
        const wen::conversion c = wen::decode_utf16(f, in.substr(at), out.data() + written, out.size() - written, st,
                                                    wen::on_fault::stop, true);
        written += c.written;
        at += c.read;
        if (!c.first) break;
        FUZZ_CHECK(c.first.position == c.read);
        out[written++] = u'\uFFFD';
        for (std::size_t k = 0; k < c.first.kept; ++k)
            out[written++] = static_cast<char16_t>(static_cast<unsigned char>(in[at + c.first.length + k]));
        at += c.first.length + c.first.kept;
        st = c.first.after;
    }
    out.resize(written);
    FUZZ_CHECK(out == wen::decode_utf16(f, in));

    // The bytes as UTF-8 to encode, whole and in parts.
    wen::fault whole_first;
    const std::string encoded = wen::encode_utf8(f, in, wen::on_fault::replace, &whole_first);
    wen::unicode_encoder e(f);
    std::string parts;
    std::uint32_t s = seed;
    wen::fault parts_first;
    for (std::string_view rest = in; !rest.empty();) {
        const std::size_t n = next_size(s, std::min<std::size_t>(rest.size(), 5));
        const wen::fault got = e.encode(rest.substr(0, n), parts);
        if (!parts_first) parts_first = got;
        rest.remove_prefix(n);
    }
    const wen::fault got = e.finish(parts);
    if (!parts_first) parts_first = got;
    FUZZ_CHECK(parts == encoded);
    FUZZ_CHECK(same(whole_first, parts_first));
    return 0;
}
