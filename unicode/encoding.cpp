#include "unicode/encoding.hpp"

#if defined(__x86_64__)  // SSE2, which every x86-64 processor has
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <string_view>

#include "encode/encoder.hpp"
#include "io/memory.hpp"
#include "unicode/fixed_output.hpp"
#include "wen/format.hpp"

namespace wen::unicode {
namespace {

// Sixteen characters at p, CharSize bytes each, as sixteen bytes at out when
// all are ASCII: most text is, and goes so a block at a time.
template <std::size_t CharSize>
bool ascii_block(const unsigned char* p, unsigned char* out) {
#if defined(__x86_64__)  // SSE2, which every x86-64 processor has
    const auto load = [p](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k)); };
    __m128i bytes;
    if constexpr (CharSize == 1) {
        bytes = load(0);
        if (_mm_movemask_epi8(bytes) != 0) return false;
    } else if constexpr (CharSize == 2) {
        const __m128i a = load(0), b = load(1);
        const __m128i high = _mm_and_si128(_mm_or_si128(a, b), _mm_set1_epi16(static_cast<short>(0xFF80)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xFFFF) return false;
        bytes = _mm_packus_epi16(a, b);
    } else {
        const __m128i a = load(0), b = load(1), c = load(2), d = load(3);
        const __m128i all = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
        const __m128i high = _mm_and_si128(all, _mm_set1_epi32(static_cast<int>(0xFFFFFF80)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(high, _mm_setzero_si128())) != 0xFFFF) return false;
        bytes = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
    return true;
#else
    (void)p;
    (void)out;
    return false;  // the loop below takes each character
#endif
}

// The character at p, CharSize bytes in host byte order.
template <std::size_t CharSize>
std::uint32_t character_at(const unsigned char* p) {
    if constexpr (CharSize == 1) {
        return *p;
    } else if constexpr (CharSize == 2) {
        std::uint16_t u;
        std::memcpy(&u, p, 2);
        return u;
    } else {
        std::uint32_t c;
        std::memcpy(&c, p, 4);
        return c;
    }
}

// Thirty-two characters at p as their 8-bit bytes at out, with no branch on
// a character's kind (ASCII and characters mix at random in running text):
// each writes two bytes and moves on by one for ASCII, two for a pair.
// Returns the bytes written, or 0 where one of them has no code (the
// characters are then taken one by one, to find it).
template <std::size_t CharSize>
std::size_t block_of_codes(const std::uint16_t* codes, const unsigned char* p, unsigned char* out) {
    std::size_t b = 0;
    std::uint32_t missing = 0;
    for (std::size_t k = 0; k < 32; ++k) {
        const std::uint32_t c = character_at<CharSize>(p + CharSize * k);
        const std::uint32_t in_table = c <= 0xFFFF ? c : 0;
        const std::uint32_t code = codes[in_table];
        const std::uint32_t ascii = c < 0x80 ? 1 : 0;
        missing |= (1 - ascii) & ((code == 0) | (c > 0xFFFF));
        out[b] = static_cast<unsigned char>(ascii != 0 ? c : code >> 8);
        out[b + 1] = static_cast<unsigned char>(code);
        b += 2 - ascii;
    }
    return missing != 0 ? 0 : b;
}

}  // namespace

std::size_t encoder::run(state& st, std::size_t n, unsigned char* o, std::size_t room, bool end) {
    io::memory_input in(std::string_view(reinterpret_cast<const char*>(buf_), n), 0,
                        end ? io::followed::by_end : io::followed::by_more);
    fixed_output out(o, room);
    encode::progress pr;
    pr.mode = st;
    std::uint64_t unclean = 0;
    (f_ == format::hz ? encode::encode_hz : encode::encode_hzplus)(in, out, encode::settings{}, pr, unclean);
    st = pr.mode;
    return out.size();
}

status encoder::convert(state& st, const unsigned char*& p, const unsigned char* e, unsigned char*& o,
                        unsigned char* oe, std::size_t& skipped, std::size_t char_size) {
    if (char_size == 1) return convert_chars<1>(st, p, e, o, oe, skipped);
    if (char_size == 2) return convert_chars<2>(st, p, e, o, oe, skipped);
    return convert_chars<4>(st, p, e, o, oe, skipped);
}

template <std::size_t CharSize>
status encoder::convert_chars(state& st, const unsigned char*& p, const unsigned char* e, unsigned char*& o,
                              unsigned char* oe, std::size_t& skipped) {
    bool skipped_any = false;
    for (;;) {
        const std::size_t chars = static_cast<std::size_t>(e - p) / CharSize;
        if (chars == 0) {
            if (p != e) return status::incomplete_input;
            return skipped_any ? status::illegal_input : status::empty_input;
        }
        const std::size_t room = static_cast<std::size_t>(oe - o);
        std::size_t n = std::min({chars, room / longest_step, call_size / 2});
        const bool tight = n == 0;
        if (tight) n = 1;  // tried apart, in case it needs fewer
        std::size_t bytes = 0, taken = 0;
        bool fault = false;
        const std::uint16_t* const codes = f_ == format::hz ? gb_encode.data() : big5_encode.data();
        for (; taken < n; ++taken) {
            while (taken + 32 <= n) {
                if (ascii_block<CharSize>(p + CharSize * taken, buf_ + bytes)) {
                    taken += 16;
                    bytes += 16;
                    continue;
                }
                const std::size_t k = block_of_codes<CharSize>(codes, p + CharSize * taken, buf_ + bytes);
                if (k == 0) break;
                taken += 32;
                bytes += k;
            }
            if (taken == n) break;
            const std::uint32_t c = character_at<CharSize>(p + CharSize * taken);
            if (c < 0x80) {
                buf_[bytes++] = static_cast<unsigned char>(c);
                continue;
            }
            const std::uint32_t code = code_of(f_, c);
            if (code == no_character) {
                fault = true;
                break;
            }
            buf_[bytes++] = static_cast<unsigned char>(code >> 8);
            buf_[bytes++] = static_cast<unsigned char>(code);
        }
        if (!put_round(st, bytes, tight && taken != 0, o, oe)) return status::full_output;
        p += CharSize * taken;
        if (fault) {
            if (!ignore_) return status::illegal_input;
            p += CharSize;
            ++skipped;
            skipped_any = true;
        }
    }
}

bool encoder::put_round(state& st, std::size_t bytes, bool tight, unsigned char*& o, unsigned char* oe) {
    const auto room = static_cast<std::size_t>(oe - o);
    if (!tight) {
        o += run(st, bytes, o, room, false);
        return true;
    }
    unsigned char spare[2 * longest_step];
    state next = st;
    const std::size_t k = run(next, bytes, spare, sizeof spare, false);
    if (k > room) return false;
    std::memcpy(o, spare, k);
    o += k;
    st = next;
    return true;
}

namespace {

// The UTF-8 sequence at p, n bytes from p to the input's end: its length
// and character, or how far it is well-formed (the maximal subpart), or
// that the input ends inside it. The second byte's range depends on the
// first (no overlong form, no surrogate, nothing past U+10FFFF).
enum class utf8_read : std::uint8_t { character, ill_formed, ends_inside };
utf8_read read_utf8(const unsigned char* p, std::size_t n, std::size_t& length, std::uint32_t& c) {
    const unsigned b = p[0];
    std::size_t need;
    unsigned low = 0x80, high = 0xBF;  // of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        need = 2;
        c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 3;
        c = b & 0x0F;
        if (b == 0xE0) low = 0xA0;
        if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 4;
        c = b & 0x07;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;
    } else {
        length = 1;
        return utf8_read::ill_formed;
    }
    for (length = 1; length < need; ++length) {
        if (length == n) return utf8_read::ends_inside;
        const unsigned t = p[length];
        if (length == 1 ? t < low || t > high : t < 0x80 || t > 0xBF) return utf8_read::ill_formed;
        c = c << 6 | (t & 0x3F);
    }
    return utf8_read::character;
}

}  // namespace

status encoder::convert_utf8(state& st, const unsigned char*& p, const unsigned char* e, unsigned char*& o,
                             unsigned char* oe, utf8_fault& bad) {
    for (;;) {
        const auto left = static_cast<std::size_t>(e - p);
        if (left == 0) return status::empty_input;
        // The characters that surely fit, and that the buffer holds.
        std::size_t most = std::min(static_cast<std::size_t>(oe - o) / longest_step, call_size / 2);
        const bool tight = most == 0;
        if (tight) most = 1;  // tried apart, in case it needs less
        std::size_t bytes = 0, taken = 0, chars = 0;
        status why = status::empty_input;
        while (taken < left && chars < most) {
            if (chars + 16 <= most && taken + 16 <= left && ascii_block<1>(p + taken, buf_ + bytes)) {
                taken += 16;
                bytes += 16;
                chars += 16;
                continue;
            }
            ++chars;
            if (p[taken] < 0x80) {
                buf_[bytes++] = p[taken++];
                continue;
            }
            std::size_t length = 0;
            std::uint32_t c = 0;
            const utf8_read r = read_utf8(p + taken, left - taken, length, c);
            if (r == utf8_read::ends_inside) {
                why = status::incomplete_input;
                break;
            }
            const std::uint32_t code = r == utf8_read::character ? code_of(f_, c) : no_character;
            if (code == no_character) {
                bad = {length, r == utf8_read::ill_formed};
                why = status::illegal_input;
                break;
            }
            buf_[bytes++] = static_cast<unsigned char>(code >> 8);
            buf_[bytes++] = static_cast<unsigned char>(code);
            taken += length;
        }
        if (!put_round(st, bytes, tight && taken != 0, o, oe)) return status::full_output;
        p += taken;
        if (why != status::empty_input) return why;
    }
}

bool encoder::finish(state& st, unsigned char*& o, unsigned char* oe) {
    if (st != state::text && oe - o < 2) return false;
    o += run(st, 0, o, static_cast<std::size_t>(oe - o), true);
    return true;
}

}  // namespace wen::unicode
