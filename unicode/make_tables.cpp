// Writes the iconv module's character tables, as C++ source on standard
// output, from the C library's own converters: every GB 2312 and Big5 pair is
// converted to UCS-4, and every code point back, so that the module reads and
// writes each character exactly as the library's GB2312 and BIG5 converters
// do. Run at build time; it needs nothing but the C library.
//   make_tables > tables.cpp
#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tilde/big5.hpp"
#include "tilde/gb.hpp"

namespace {

// One conversion through iconv(3); false when the library has no such
// character or gives more than one.
bool convert(iconv_t cd, const unsigned char* in, std::size_t n, unsigned char* out, std::size_t& out_n) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* ip = reinterpret_cast<char*>(const_cast<unsigned char*>(in));
    char* op = reinterpret_cast<char*>(out);
    std::size_t il = n, ol = out_n;
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1) || il != 0) return false;
    out_n = out_n - ol;
    return true;
}

struct charset {
    const char* name;    // the library's name for it
    const char* prefix;  // of the arrays written
    int first_lead, last_lead;
    bool (*is_trail)(int);
};

void print_array(const char* type, const char* name, const std::vector<std::uint32_t>& v) {
    std::printf("extern const %s %s[%zu];\nconst %s %s[%zu] = {", type, name, v.size(), type, name, v.size());
    for (std::size_t i = 0; i < v.size(); ++i) std::printf("%s%u,", i % 16 == 0 ? "\n" : "", v[i]);
    std::printf("\n};\n");
}

// Decoding: one entry a pair, lead by lead, trails in order; 0 where the
// library has no character; and the same in UTF-8, a character's bytes from
// the low byte up and their count in the top byte. Encoding: one entry a
// code point of the Basic Multilingual Plane, lead * 256 + trail, 0 where
// there is none: one load a character.
bool write_tables(const charset& c) {
    iconv_t to_ucs = iconv_open("UTF-32LE", c.name);
    iconv_t from_ucs = iconv_open(c.name, "UTF-32LE");
    if (to_ucs == reinterpret_cast<iconv_t>(-1) || from_ucs == reinterpret_cast<iconv_t>(-1)) {
        std::fprintf(stderr, "make_tables: the C library has no %s converter\n", c.name);
        return false;
    }
    std::vector<int> trails;
    for (int t = 0; t < 256; ++t)
        if (c.is_trail(t)) trails.push_back(t);
    std::vector<std::uint32_t> decode;
    std::size_t pairs = 0;
    for (int lead = c.first_lead; lead <= c.last_lead; ++lead)
        for (const int trail : trails) {
            const unsigned char in[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
            unsigned char out[16];
            std::size_t n = sizeof out;
            std::uint32_t cp = 0;
            if (convert(to_ucs, in, 2, out, n) && n == 4) {
                cp = out[0] | out[1] << 8 | out[2] << 16 | static_cast<std::uint32_t>(out[3]) << 24;
                if (cp < 0x80 || cp > 0xFFFF) {
                    std::fprintf(stderr, "make_tables: %s 0x%02X%02X gives U+%04X\n", c.name, lead, trail, cp);
                    return false;
                }
                ++pairs;
            }
            decode.push_back(cp);
        }
    std::vector<std::uint32_t> encode(0x10000, 0);
    std::size_t encodable = 0;
    for (std::uint32_t cp = 0x80; cp < 0x10000; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        const unsigned char in[4] = {static_cast<unsigned char>(cp), static_cast<unsigned char>(cp >> 8), 0, 0};
        unsigned char out[16];
        std::size_t n = sizeof out;
        if (!convert(from_ucs, in, 4, out, n) || n != 2) continue;
        encode[cp] = static_cast<std::uint32_t>(out[0] << 8 | out[1]);
        ++encodable;
    }
    iconv_close(to_ucs);
    iconv_close(from_ucs);
    std::printf("// %s: %zu pairs decode, %zu code points encode.\n", c.name, pairs, encodable);
    char name[64];
    std::snprintf(name, sizeof name, "%s_decode", c.prefix);
    print_array("std::uint16_t", name, decode);
    std::vector<std::uint32_t> utf8;
    for (const std::uint32_t cp : decode)
        utf8.push_back(cp == 0      ? 0
                       : cp < 0x800 ? (0xC0 | cp >> 6) | (0x80 | (cp & 0x3F)) << 8 | 2u << 24
                                    : (0xE0 | cp >> 12) | (0x80 | (cp >> 6 & 0x3F)) << 8 | (0x80 | (cp & 0x3F)) << 16 |
                                          3u << 24);
    std::snprintf(name, sizeof name, "%s_utf8", c.prefix);
    print_array("std::uint32_t", name, utf8);
    std::snprintf(name, sizeof name, "%s_encode", c.prefix);
    print_array("std::uint16_t", name, encode);
    return true;
}

}  // namespace

int main() {
    std::printf(
        "// Made by make_tables from the C library's converters; not to be edited.\n"
        "#include <cstdint>\nnamespace wen::unicode {\n");
    const bool ok =
        write_tables({"EUC-CN", "gb", wen::tilde::gb_first_lead, wen::tilde::gb_last_lead, wen::tilde::is_gb_trail}) &&
        write_tables(
            {"BIG5", "big5", wen::tilde::lower_plane_base, wen::tilde::big5_last_lead, wen::tilde::is_big5_trail});
    std::printf("}  // namespace wen::unicode\n");
    return ok && std::fflush(stdout) == 0 ? 0 : 1;
}
