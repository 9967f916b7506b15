// Random bytes through the iconv module by the C library's own iconv(3):
// decoded in parts of random sizes, through output buffers of random sizes
// from one byte (E2BIG only where the next character does not fit), they
// give what they give in one call, and stop at the same place; read
// straight into UTF-8 and through UCS-4 they give the same; the characters
// decoded, written again and read back, come back unchanged.
// The first byte picks the name, //IGNORE and the seed of the sizes.
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A failed check names itself before the fuzzer's report.
void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "iconv_target: %s\n", what);
    __builtin_trap();
}

struct result {
    std::string out;
    std::size_t at = 0;  // input bytes taken
    int error = 0;       // errno of the call that stopped, 0 when all went through
};

iconv_t open_or_die(const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    check(cd != reinterpret_cast<iconv_t>(-1), "iconv_open failed");
    return cd;
}

// The next size from a small generator: 1 to limit.
std::size_t next_size(std::uint32_t& seed, std::size_t limit) {
    seed = seed * 1103515245u + 12345u;
    return 1 + (seed >> 8) % limit;
}

// Feeds in, sizes drawn from the seed (0: at once, into a large buffer);
// what a part leaves incomplete goes in front of the next. With //IGNORE
// a call that skipped something says EILSEQ having taken all it was given.
// The length of the character that begins p, in the output of a decoder.
using character_length = std::size_t(const char* p);
std::size_t utf8_length(const char* p) {
    const unsigned char lead = static_cast<unsigned char>(*p);
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}
std::size_t ucs4_length(const char*) { return 4; }

result convert(iconv_t cd, std::string_view in, std::uint32_t seed, bool ignore = false,
               character_length* length = nullptr) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    result r;
    std::string rest;
    std::size_t fed = 0;
    std::vector<char> buf(seed == 0 ? 4 * in.size() + 64 : 64);
    while (fed < in.size() || !rest.empty()) {
        const std::size_t part = seed == 0 ? in.size() : next_size(seed, 17);
        const std::size_t take = std::min(part, in.size() - fed);
        rest.append(in.substr(fed, take));
        fed += take;
        char* ip = rest.data();
        std::size_t il = rest.size();
        int error = 0;
        for (;;) {
            char* op = buf.data();
            const std::size_t offered = seed == 0 ? buf.size() : next_size(seed, 12);
            std::size_t ol = offered;
            std::size_t n = iconv(cd, &ip, &il, &op, &ol);
            error = n == static_cast<std::size_t>(-1) ? errno : 0;
            // Nothing fitted: the next character must need more room than
            // was offered. The least room that converts anything then holds
            // exactly one character, which fills it.
            for (std::size_t room = offered + 1; error == E2BIG && op == buf.data(); ++room) {
                check(room <= 4, "E2BIG with room for any character");
                ol = room;
                n = iconv(cd, &ip, &il, &op, &ol);
                error = n == static_cast<std::size_t>(-1) ? errno : 0;
                check(op == buf.data() || (ol == 0 && (length == nullptr || length(buf.data()) == room)),
                      "E2BIG though the next character fitted");
            }
            r.out.append(buf.data(), static_cast<std::size_t>(op - buf.data()));
            if (error != E2BIG) break;
        }
        r.at += rest.size() - il;
        rest.erase(0, rest.size() - il);
        if (error == EILSEQ && ignore) {
            check(il == 0, "EILSEQ with //IGNORE before the end of the input");
            error = 0;
        }
        if (error == EILSEQ) {
            r.error = EILSEQ;
            return r;
        }
        if (error == EINVAL && fed == in.size()) {
            r.error = EINVAL;
            return r;
        }
    }
    char* op = buf.data();
    std::size_t ol = buf.size();
    iconv(cd, nullptr, nullptr, &op, &ol);
    r.out.append(buf.data(), static_cast<std::size_t>(op - buf.data()));
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("GCONV_PATH", WEN_GCONV_BUILD_DIR, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool hzplus = (data[0] & 1) != 0;
    const bool ignore = (data[0] & 2) != 0;
    const std::uint32_t seed = data[0] | 0x100u;
    const std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);

    static iconv_t decoders[4], through_ucs4[4], encoders[2], to_charset[2], ucs4_to_utf8;
    const int k = hzplus ? 1 : 0;
    if (decoders[0] == nullptr) {
        for (int i = 0; i < 2; ++i) {
            const char* n = i == 1 ? "HZ-BIG5" : "HZ-GB-2312";
            decoders[i] = open_or_die("UTF-8", n);
            decoders[2 + i] = open_or_die("UTF-8//IGNORE", n);
            through_ucs4[i] = open_or_die("UCS-4LE", n);
            through_ucs4[2 + i] = open_or_die("UCS-4LE//IGNORE", n);
            encoders[i] = open_or_die(n, "UTF-8");
            to_charset[i] = open_or_die(i == 1 ? "BIG5" : "EUC-CN", "UTF-8");
        }
        ucs4_to_utf8 = open_or_die("UTF-8", "UCS-4LE");
    }
    iconv_t dec = decoders[(ignore ? 2 : 0) + k];

    const result whole = convert(dec, in, 0, ignore);
    const result parts = convert(dec, in, seed, ignore, utf8_length);
    // The step straight into UTF-8 against the way through UCS-4.
    const result ucs4 = convert(through_ucs4[(ignore ? 2 : 0) + k], in, 0, ignore);
    const result ucs4_parts = convert(through_ucs4[(ignore ? 2 : 0) + k], in, seed, ignore, ucs4_length);
    check(ucs4_parts.out == ucs4.out, "parts through UCS-4 give other text than one call");
    check(convert(ucs4_to_utf8, ucs4.out, 0).out == whole.out, "UTF-8 straight and through UCS-4 differ");
    check(ucs4.error == whole.error && (ignore || ucs4.at == whole.at), "UCS-4 stops otherwise than UTF-8");
    check(parts.out == whole.out, "parts give other text than one call");
    check(parts.error == whole.error, "parts stop for another reason than one call");
    check(ignore || whole.error != EILSEQ || parts.at == whole.at, "parts stop at another place than one call");

    // The characters decoded that the charset has, written and read back.
    std::string text;
    for (std::size_t i = 0; i < whole.out.size();) {
        const unsigned char lead = static_cast<unsigned char>(whole.out[i]);
        const std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::string c = whole.out.substr(i, len);
        i += len;
        if (lead >= 0x80 && convert(to_charset[k], c, 0).error != 0) continue;
        text += c;
    }
    const result written = convert(encoders[k], text, 0);
    check(written.error == 0, "characters decoded cannot be written");
    const result written_in_pieces = convert(encoders[k], text, seed);
    check(written_in_pieces.out == written.out, "characters written in parts differ");
    const result read = convert(decoders[k], written.out, 0);
    check(read.error == 0 && read.out == text, "what was written reads back otherwise");
    return 0;
}
