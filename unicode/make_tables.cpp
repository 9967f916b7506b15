// The character tables of GB 2312 and Big5, from the C library's own GB2312
// (EUC-CN) and BIG5 converters: every pair is converted to UCS-4, and every
// code point of the Basic Multilingual Plane back.
//   make_tables > unicode/table_data.hpp   writes the tables, checked in
//   make_tables --check                    compares the tables built in with
//                                          the C library's converters
// The tables come with the source, so that every build has the same
// characters wherever it runs; the check says where the C library here
// disagrees (status 1), or that it has no such converter (status 77).
#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tilde/big5/facts.hpp"
#include "tilde/gb/facts.hpp"
#include "unicode/characters.hpp"

namespace {

constexpr int no_converter = 77;  // CTest's skip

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
    const char* name;   // the library's name for it
    const char* array;  // of the arrays written
    const char* trails;
    int first_lead, last_lead;
    bool (*is_trail)(int);
};

constexpr charset gb{
    "EUC-CN", "gb", "0xA1-0xFE", wen::tilde::gb_first_lead, wen::tilde::gb_last_lead, wen::tilde::is_gb_trail};
constexpr charset big5{"BIG5",
                       "big5",
                       "0x40-0x7E and 0xA1-0xFE",
                       wen::tilde::lower_plane_base,
                       wen::tilde::big5_last_lead,
                       wen::tilde::is_big5_trail};

// What the C library has: the character of each pair, lead by lead and
// trails in order (0 for none), and the code of each code point below
// U+10000 (0 for none).
struct library_tables {
    std::vector<std::uint32_t> characters;
    std::vector<std::uint32_t> codes;
    std::vector<int> trails;
};

bool read_library(const charset& c, library_tables& t) {
    iconv_t to_ucs = iconv_open("UTF-32LE", c.name);
    iconv_t from_ucs = iconv_open(c.name, "UTF-32LE");
    if (to_ucs == reinterpret_cast<iconv_t>(-1) || from_ucs == reinterpret_cast<iconv_t>(-1)) {
        std::fprintf(stderr, "make_tables: the C library has no %s converter\n", c.name);
        return false;
    }
    for (int trail = 0; trail < 256; ++trail)
        if (c.is_trail(trail)) t.trails.push_back(trail);
    for (int lead = c.first_lead; lead <= c.last_lead; ++lead)
        for (const int trail : t.trails) {
            const unsigned char in[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
            unsigned char out[16];
            std::size_t n = sizeof out;
            std::uint32_t cp = 0;
            if (convert(to_ucs, in, 2, out, n) && n == 4)
                cp = out[0] | out[1] << 8 | out[2] << 16 | static_cast<std::uint32_t>(out[3]) << 24;
            t.characters.push_back(cp);
        }
    t.codes.assign(0x10000, 0);
    for (std::uint32_t cp = 0x80; cp < 0x10000; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        const unsigned char in[4] = {static_cast<unsigned char>(cp), static_cast<unsigned char>(cp >> 8), 0, 0};
        unsigned char out[16];
        std::size_t n = sizeof out;
        if (convert(from_ucs, in, 4, out, n) && n == 2) t.codes[cp] = static_cast<std::uint32_t>(out[0] << 8 | out[1]);
    }
    iconv_close(to_ucs);
    iconv_close(from_ucs);
    return true;
}

// The code a code point would get if the first pair that reads as it were
// written for it, as the tables built in assume.
std::vector<std::uint32_t> first_codes(const charset& c, const library_tables& t) {
    std::vector<std::uint32_t> codes(0x10000, 0);
    std::size_t i = 0;
    for (int lead = c.first_lead; lead <= c.last_lead; ++lead)
        for (const int trail : t.trails) {
            const std::uint32_t cp = t.characters[i++];
            if (cp != 0 && cp < 0x10000 && codes[cp] == 0) codes[cp] = static_cast<std::uint32_t>(lead << 8 | trail);
        }
    return codes;
}

bool write_tables(const charset& c) {
    library_tables t;
    if (!read_library(c, t)) return false;
    std::size_t pairs = 0;
    for (const std::uint32_t cp : t.characters) {
        if (cp == 0) continue;
        ++pairs;
        if (cp < 0x80 || cp > 0xFFFF) {
            std::fprintf(stderr, "make_tables: %s gives U+%04X, outside what the tables hold\n", c.name, cp);
            return false;
        }
    }
    std::printf(
        "\n// %s: the character of each of its %zu pairs, a lead a line, trails %s;\n// 0 where there is none.\n",
        c.name, pairs, c.trails);
    std::printf("inline constexpr std::uint16_t %s_characters[%zu] = {\n", c.array, t.characters.size());
    std::size_t i = 0;
    for (int lead = c.first_lead; lead <= c.last_lead; ++lead) {
        std::printf("/* %02X */", lead);
        for (std::size_t k = 0; k < t.trails.size(); ++k) std::printf(" 0x%04X,", t.characters[i++]);
        std::printf("\n");
    }
    std::printf("};\n");
    // Where two pairs read as one character, the converter writes the first
    // of them for it, or the one named here.
    const std::vector<std::uint32_t> first = first_codes(c, t);
    std::printf("inline constexpr code_of_character %s_written_otherwise[] = {\n", c.array);
    for (std::uint32_t cp = 0; cp < 0x10000; ++cp)
        if (t.codes[cp] != first[cp]) std::printf("    {0x%04X, 0x%04X},\n", cp, t.codes[cp]);
    std::printf("    {0, 0},  // the end\n};\n");
    return true;
}

// Every pair and every code point of the tables built in against the C
// library's converter.
bool check_tables(const charset& c, wen::unicode::format f, const std::uint16_t* characters, int& status) {
    library_tables t;
    if (!read_library(c, t)) {
        if (status == 0) status = no_converter;
        return false;
    }
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < t.characters.size(); ++i)
        if (t.characters[i] != characters[i] && wrong++ < 10)
            std::fprintf(stderr, "make_tables: %s pair %zu reads as U+%04X here, U+%04X in the C library\n", c.name, i,
                         characters[i], t.characters[i]);
    for (std::uint32_t cp = 0; cp < 0x10000; ++cp)
        if (t.codes[cp] != wen::unicode::code_of(f, cp) && cp >= 0x80 && wrong++ < 10)
            std::fprintf(stderr, "make_tables: %s writes U+%04X as 0x%04X here, 0x%04X in the C library\n", c.name, cp,
                         wen::unicode::code_of(f, cp), t.codes[cp]);
    if (wrong != 0) {
        std::fprintf(stderr, "make_tables: %zu differences from the C library's %s\n", wrong, c.name);
        status = 1;
        return false;
    }
    std::printf("%s: every pair and code point as the C library has it\n", c.name);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--check") == 0) {
        int status = 0;
        check_tables(gb, wen::unicode::format::hz, wen::unicode::gb_decode.data(), status);
        check_tables(big5, wen::unicode::format::hzplus, wen::unicode::big5_decode.data(), status);
        return status;
    }
    if (argc != 1) {
        std::fprintf(stderr, "usage: make_tables [--check]\n");
        return 2;
    }
    std::printf(
        "// The characters of GB 2312 and Big5 as the C library's GB2312 (EUC-CN) and\n"
        "// BIG5 converters have them. Made by make_tables; not to be edited.\n"
        "#pragma once\n\n#include <cstdint>\n\nnamespace wen::unicode::data {\n\n"
        "struct code_of_character {\n    std::uint16_t character, code;\n};\n\n// clang-format off");
    const bool ok = write_tables(gb) && write_tables(big5);
    std::printf("// clang-format on\n\n}  // namespace wen::unicode::data\n");
    return ok && std::fflush(stdout) == 0 ? 0 : 1;
}
