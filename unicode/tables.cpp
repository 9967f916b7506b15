// The tables of unicode/characters.hpp, made at compile time from the
// characters that come with the source (unicode/table_data.hpp): the
// decoding tables are those characters, the UTF-8 tables their bytes, and
// the encoding tables their inverse, where of two pairs that read as one
// character the first is written, unless the data names the other.
#include <array>

#include "unicode/characters.hpp"
#include "unicode/table_data.hpp"

namespace wen::unicode {
namespace {

template <std::size_t N>
constexpr std::array<std::uint16_t, N> as_array(const std::uint16_t (&characters)[N]) {
    std::array<std::uint16_t, N> a{};
    for (std::size_t i = 0; i < N; ++i) a[i] = characters[i];
    return a;
}

template <std::size_t N>
constexpr void fill_utf8(std::array<std::uint32_t, N>& a, const std::array<std::uint16_t, N>& characters) {
    for (std::size_t i = 0; i < N; ++i) {
        const std::uint32_t cp = characters[i];
        a[i] = cp == 0 ? 0
               : cp < 0x800
                   ? (0xC0 | cp >> 6) | (0x80 | (cp & 0x3F)) << 8 | 2u << 24
                   : (0xE0 | cp >> 12) | (0x80 | (cp >> 6 & 0x3F)) << 8 | (0x80 | (cp & 0x3F)) << 16 | 3u << 24;
    }
}

// The pair of index i, for trails in the order is_trail takes them.
template <std::size_t N>
constexpr void fill_encoding(std::array<std::uint16_t, 0x10000>& codes, const std::array<std::uint16_t, N>& characters,
                             int first_lead, bool (*is_trail)(int), const data::code_of_character* otherwise) {
    int trails[256] = {};
    int columns = 0;
    for (int t = 0; t < 256; ++t)
        if (is_trail(t)) trails[columns++] = t;
    for (std::size_t i = 0; i < N; ++i) {
        const std::uint16_t cp = characters[i];
        const int code = (first_lead + static_cast<int>(i) / columns) << 8 | trails[static_cast<int>(i) % columns];
        if (cp != 0 && codes[cp] == 0) codes[cp] = static_cast<std::uint16_t>(code);
    }
    for (; otherwise->character != 0; ++otherwise) codes[otherwise->character] = otherwise->code;
}

template <std::size_t N>
constexpr std::array<std::uint32_t, N> utf8_of(const std::array<std::uint16_t, N>& characters) {
    std::array<std::uint32_t, N> a{};
    fill_utf8(a, characters);
    return a;
}

template <std::size_t N>
constexpr std::array<std::uint16_t, 0x10000> encoding_of(const std::array<std::uint16_t, N>& characters, int first_lead,
                                                         bool (*is_trail)(int),
                                                         const data::code_of_character* otherwise) {
    std::array<std::uint16_t, 0x10000> codes{};
    fill_encoding(codes, characters, first_lead, is_trail, otherwise);
    return codes;
}

}  // namespace

constexpr std::array<std::uint16_t, gb_pairs> gb_decode = as_array(data::gb_characters);
constexpr std::array<std::uint16_t, big5_pairs> big5_decode = as_array(data::big5_characters);
#if WEN_TABLES_AT_START
// Where the size of the code counts for more than a moment at start (a
// WebAssembly module fetched over the network), the tables derived from
// the data are made when the program starts, not stored: 40 KB of the data
// instead of 400. The data are read through a volatile pointer, so that no
// compiler makes the tables at compile time after all.
std::array<std::uint32_t, gb_pairs> gb_utf8;
std::array<std::uint32_t, big5_pairs> big5_utf8;
std::array<std::uint16_t, 0x10000> gb_encode;
std::array<std::uint16_t, 0x10000> big5_encode;
namespace {
const std::array<std::uint16_t, gb_pairs>* volatile gb_source = &gb_decode;
const std::array<std::uint16_t, big5_pairs>* volatile big5_source = &big5_decode;
[[maybe_unused]] const bool made_at_start = [] {
    fill_utf8(gb_utf8, *gb_source);
    fill_utf8(big5_utf8, *big5_source);
    fill_encoding(gb_encode, *gb_source, tilde::gb_first_lead, tilde::is_gb_trail, data::gb_written_otherwise);
    fill_encoding(big5_encode, *big5_source, tilde::lower_plane_base, tilde::is_big5_trail,
                  data::big5_written_otherwise);
    return true;
}();
}  // namespace
#else
constexpr std::array<std::uint32_t, gb_pairs> gb_utf8 = utf8_of(gb_decode);
constexpr std::array<std::uint32_t, big5_pairs> big5_utf8 = utf8_of(big5_decode);
constexpr std::array<std::uint16_t, 0x10000> gb_encode =
    encoding_of(gb_decode, tilde::gb_first_lead, tilde::is_gb_trail, data::gb_written_otherwise);
constexpr std::array<std::uint16_t, 0x10000> big5_encode =
    encoding_of(big5_decode, tilde::lower_plane_base, tilde::is_big5_trail, data::big5_written_otherwise);
#endif

}  // namespace wen::unicode
