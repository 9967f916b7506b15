#include "unicode/characters.hpp"

#if defined(__x86_64__)  // SSE2, which every x86-64 processor has
#include <emmintrin.h>
#endif

#include <cstring>

#include "tilde/big5/facts.hpp"
#include "tilde/gb/facts.hpp"

namespace wen::unicode {
namespace {

constexpr bool little_endian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// One character in the form, at q; returns the bytes written. In UTF-8 only
// ASCII comes here: a pair's bytes come from the table of them.
template <form F>
std::size_t put_character(unsigned char* q, unsigned c) {
    if constexpr (F == form::ucs4) {
        const std::uint32_t u = c;
        std::memcpy(q, &u, 4);
        return 4;
    } else if constexpr (F == form::ucs2) {
        const auto u = static_cast<std::uint16_t>(c);
        std::memcpy(q, &u, 2);
        return 2;
    } else {
        q[0] = static_cast<unsigned char>(c);
        return 1;
    }
}

// Runs of ASCII go sixteen bytes at a time (widened, or copied) where the
// output has room for all sixteen.
template <bool GB, form F>
std::size_t to_characters(const unsigned char* b, std::size_t n, unsigned char*& q_ref, const unsigned char* q_end) {
    [[maybe_unused]] constexpr std::size_t width = F == form::ucs4 ? 4 : F == form::ucs2 ? 2 : 1;
    const std::uint16_t* const table = GB ? gb_decode.data() : big5_decode.data();
    unsigned char* q = q_ref;
    std::size_t i = 0;
    while (i < n) {
        while (i < n && b[i] >= 0x80) {
            const int lead = b[i], trail = b[i + 1];
            const int index = GB ? (lead - tilde::gb_first_lead) * tilde::gb_columns + (trail - tilde::gb_first_trail)
                                 : (lead - tilde::lower_plane_base) * tilde::big5_columns + tilde::big5_column(trail);
            const std::uint32_t c = F == form::utf8 ? (GB ? gb_utf8.data() : big5_utf8.data())[index] : table[index];
            if (c == no_character) {
                q_ref = q;
                return i;
            }
            if constexpr (F == form::utf8) {
                // The entry stored whole, the output having room for three
                // bytes an input byte (six a pair): no branch on the
                // character's length, which the top byte holds.
                if constexpr (little_endian) {
                    std::memcpy(q, &c, 4);
                } else {
                    q[0] = static_cast<unsigned char>(c);
                    q[1] = static_cast<unsigned char>(c >> 8);
                    q[2] = static_cast<unsigned char>(c >> 16);
                }
                q += c >> 24;
            } else {
                q += put_character<F>(q, c);
            }
            i += 2;
        }
#if defined(__x86_64__)  // SSE2, which every x86-64 processor has
        while (q_end - q >= static_cast<std::ptrdiff_t>(16 * width)) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
            // Bit k is set where b[i + k] is no ASCII byte, and past the sixteen.
            const unsigned not_ascii = static_cast<unsigned>(_mm_movemask_epi8(v)) | 0x10000u;
            const unsigned k = static_cast<unsigned>(__builtin_ctz(not_ascii));
            auto* const o = reinterpret_cast<__m128i*>(q);
            if constexpr (F == form::utf8) {
                _mm_storeu_si128(o, v);
            } else if constexpr (F == form::ucs2) {
                const __m128i zero = _mm_setzero_si128();
                _mm_storeu_si128(o, _mm_unpacklo_epi8(v, zero));
                _mm_storeu_si128(o + 1, _mm_unpackhi_epi8(v, zero));
            } else {
                const __m128i zero = _mm_setzero_si128();
                const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
                _mm_storeu_si128(o, _mm_unpacklo_epi16(lo, zero));
                _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(lo, zero));
                _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(hi, zero));
                _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(hi, zero));
            }
            // The next step's load waits for no load of this one where all
            // sixteen were ASCII.
            if (k < 16) {
                i += k;
                q += width * k;
                break;
            }
            i += 16;
            q += width * 16;
        }
#else
        (void)q_end;
#endif
        while (i < n && b[i] < 0x80) q += put_character<F>(q, b[i++]);
    }
    q_ref = q;
    return i;
}

}  // namespace

character_pass* pass_for(format f, form to) {
    constexpr character_pass* passes[2][3] = {
        {to_characters<true, form::ucs4>, to_characters<true, form::utf8>, to_characters<true, form::ucs2>},
        {to_characters<false, form::ucs4>, to_characters<false, form::utf8>, to_characters<false, form::ucs2>}};
    return passes[f == format::hz ? 0 : 1][static_cast<int>(to)];
}

}  // namespace wen::unicode
