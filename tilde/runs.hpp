// Run kernels for the fast paths: each scans or converts the longest leading
// run of bytes that need no decision, sixteen bytes at a time with SSE2 where
// the machine has it, and stops at exactly the first byte that needs care,
// found within its block; the last bytes of the window, fewer than sixteen,
// go one at a time. Each returns the number of bytes it took (for pairs,
// always even). A kernel may write a whole block past the end of its run,
// never past n: the caller owns that output room, and it is written over next.
// The decoders' kernels also OR the raw bytes they look at into seen, so that
// a byte with the high bit set is noticed before the mask clears it; they may
// look a block past their run, at bytes the caller reads next in any case.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tilde/tilde.hpp"

namespace wen::tilde::runs {

// The vector unit the kernels use, for reports.
inline const char* vector_unit() {
#if defined(__SSE2__)
    return "SSE2";
#else
    return "none (scalar)";
#endif
}

#if defined(__SSE2__)
// The position of the first byte flagged in a 16-bit movemask.
inline std::size_t first_set(int mask) { return static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask))); }
#endif

// Copies bytes below 0x80 other than the tilde, and with stop_at_line_feed
// other than the line feed: text an encoder writes unchanged.
inline std::size_t copy_plain_ascii(const std::uint8_t* p, std::uint8_t* o, std::size_t n, bool stop_at_line_feed) {
    std::size_t k = 0;
#if defined(__SSE2__)
    const __m128i tilde = _mm_set1_epi8(0x7E);
    const __m128i line_feed = _mm_set1_epi8(stop_at_line_feed ? 0x0A : 0x7E);
    for (; k + 16 <= n; k += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + k), v);
        const __m128i special = _mm_or_si128(_mm_cmpeq_epi8(v, tilde), _mm_cmpeq_epi8(v, line_feed));
        const int hits = _mm_movemask_epi8(_mm_or_si128(v, special));
        if (hits != 0) return k + first_set(hits);
    }
#endif
    for (; k < n; ++k) {
        const std::uint8_t b = p[k];
        if (b >= 0x80 || b == 0x7E || (stop_at_line_feed && b == 0x0A)) break;
        o[k] = b;
    }
    return k;
}

// Copies bytes masked with mask (0x7F, or 0xFF to keep all 8 bits) up to the
// first whose masked value is a tilde: a decoder's pass-through text.
inline std::size_t copy_masked_until_tilde(const std::uint8_t* p, std::uint8_t* o, std::size_t n, std::uint8_t mask,
                                           unsigned& seen) {
    std::size_t k = 0;
#if defined(__SSE2__)
    const __m128i m = _mm_set1_epi8(static_cast<char>(mask));
    const __m128i tilde = _mm_set1_epi8(0x7E);
    __m128i raw_bits = _mm_setzero_si128();
    for (; k + 16 <= n; k += 16) {
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        raw_bits = _mm_or_si128(raw_bits, raw);
        const __m128i v = _mm_and_si128(raw, m);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + k), v);
        const int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(v, tilde));
        if (hits != 0) {
            k += first_set(hits);
            break;
        }
    }
    if (_mm_movemask_epi8(raw_bits) != 0) seen |= 0x80;
#endif
    for (; k < n; ++k) {
        seen |= p[k];
        const std::uint8_t b = static_cast<std::uint8_t>(p[k] & mask);
        if (b == 0x7E) break;
        o[k] = b;
    }
    return k;
}

// GB 2312 characters (lead 0xA1-0xF7, trail 0xA1-0xFE) to HZ pairs: each
// byte minus 0x80.
inline std::size_t gb_pairs_to_hz(const std::uint8_t* p, std::uint8_t* o, std::size_t n) {
    std::size_t k = 0;
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi8(static_cast<char>(0xA1));
    // Trails may reach 0xFE, leads only 0xF7: the limit alternates by position.
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFEF7));
    const __m128i seven = _mm_set1_epi8(0x7F);
    for (; k + 16 <= n; k += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        const __m128i in_range =
            _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, low), v), _mm_cmpeq_epi8(_mm_min_epu8(v, high), v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + k), _mm_and_si128(v, seven));
        const int bad = ~_mm_movemask_epi8(in_range) & 0xFFFF;
        if (bad != 0) return k + (first_set(bad) & ~std::size_t{1});
    }
#endif
    for (; k + 1 < n; k += 2) {
        const std::uint8_t lead = p[k], trail = p[k + 1];
        if (lead < 0xA1 || lead > 0xF7 || trail < 0xA1 || trail > 0xFE) break;
        o[k] = static_cast<std::uint8_t>(lead & 0x7F);
        o[k + 1] = static_cast<std::uint8_t>(trail & 0x7F);
    }
    return k;
}

// HZ pairs (first byte 0x21-0x77, second byte 0x21-0x7E, after masking with
// mask) to GB 2312: each byte with bit 0x80 set.
inline std::size_t hz_pairs_to_gb(const std::uint8_t* p, std::uint8_t* o, std::size_t n, std::uint8_t mask,
                                  unsigned& seen) {
    std::size_t k = 0;
#if defined(__SSE2__)
    const __m128i m = _mm_set1_epi8(static_cast<char>(mask));
    const __m128i low = _mm_set1_epi8(0x21);
    const __m128i high = _mm_set1_epi16(0x7E77);
    const __m128i top = _mm_set1_epi8(static_cast<char>(0x80));
    __m128i raw_bits = _mm_setzero_si128();
    for (; k + 16 <= n; k += 16) {
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        raw_bits = _mm_or_si128(raw_bits, raw);
        const __m128i v = _mm_and_si128(raw, m);
        const __m128i in_range =
            _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, low), v), _mm_cmpeq_epi8(_mm_min_epu8(v, high), v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + k), _mm_or_si128(v, top));
        const int bad = ~_mm_movemask_epi8(in_range) & 0xFFFF;
        if (bad != 0) {
            if (_mm_movemask_epi8(raw_bits) != 0) seen |= 0x80;
            return k + (first_set(bad) & ~std::size_t{1});
        }
    }
    if (_mm_movemask_epi8(raw_bits) != 0) seen |= 0x80;
#endif
    for (; k + 1 < n; k += 2) {
        seen |= p[k] | p[k + 1];
        const std::uint8_t first = static_cast<std::uint8_t>(p[k] & mask);
        const std::uint8_t second = static_cast<std::uint8_t>(p[k + 1] & mask);
        if (first < 0x21 || first > 0x77 || second < 0x21 || second > 0x7E) break;
        o[k] = static_cast<std::uint8_t>(first | 0x80);
        o[k + 1] = static_cast<std::uint8_t>(second | 0x80);
    }
    return k;
}

#if defined(__SSE2__)
// Per byte, all ones where lo <= v <= hi (unsigned).
inline __m128i within(__m128i v, __m128i lo, __m128i hi) {
    return _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, lo), v), _mm_cmpeq_epi8(_mm_min_epu8(v, hi), v));
}

// Two bytes a lane: the lead's bound at even positions, the trail's at odd.
inline __m128i lead_trail(int lead, int trail) { return _mm_set1_epi16(static_cast<short>((trail << 8) | lead)); }
#endif

// The row tables again, each row packed into 16 bits for the vector kernels:
// the first byte (or lead offset) low, the second-byte base (or trail base) high.
// Padded to a power of two so that any lane's index stays inside.
inline constexpr std::array<std::uint16_t, 64> encode_rows16 = [] {
    std::array<std::uint16_t, 64> rows{};
    for (std::size_t r = 0; r < encode_rows.size(); ++r)
        rows[r] = static_cast<std::uint16_t>(encode_rows[r].first_byte | encode_rows[r].second_base << 8);
    return rows;
}();

inline constexpr std::array<std::uint16_t, 128> decode_rows16 = [] {
    std::array<std::uint16_t, 128> rows{};
    for (std::size_t r = 0; r < decode_rows.size(); ++r)
        rows[r] = static_cast<std::uint16_t>(decode_rows[r].lead_offset | decode_rows[r].trail_base << 8);
    return rows;
}();

// Big5 characters whose leads all lie in plane pl to HZ+ pairs of that
// plane's section, eight pairs a block in 16-bit lanes, lead in the low byte:
// the row table read for each lane, then the column and both carries at once.
// A block is mapped whole, bad lanes too (their row index is kept inside the
// padded table), and the run ends at its first bad pair.
inline std::size_t big5_pairs_to_hzplus(const std::uint8_t* p, std::uint8_t* o, std::size_t n, plane pl) {
    const int lo = pl == plane::upper ? upper_plane_base : lower_plane_base;
    const int hi = pl == plane::upper ? 0xFE : upper_plane_base - 1;
    std::size_t k = 0;
#if defined(__SSE2__)
    const __m128i lo_a = lead_trail(lo, 0x40), hi_a = lead_trail(hi, 0x7E);
    const __m128i lo_b = lead_trail(lo, 0xA1), hi_b = lead_trail(hi, 0xFE);
    const __m128i low_byte = _mm_set1_epi16(0xFF);
    for (; k + 16 <= n; k += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        const int bad = ~_mm_movemask_epi8(_mm_or_si128(within(v, lo_a, hi_a), within(v, lo_b, hi_b))) & 0xFFFF;
        const auto row = [&](int i) { return static_cast<short>(encode_rows16[(p[k + 2 * i] - lo) & 63]); };
        const __m128i rows = _mm_set_epi16(row(7), row(6), row(5), row(4), row(3), row(2), row(1), row(0));
        const __m128i trail = _mm_srli_epi16(v, 8);
        __m128i first = _mm_and_si128(rows, low_byte);
        // Big5 column: trail - 0x62 from 0xA1 up, else trail - 0x40.
        const __m128i high_trail = _mm_cmpgt_epi16(trail, _mm_set1_epi16(0xA0));
        const __m128i column =
            _mm_sub_epi16(trail, _mm_add_epi16(_mm_set1_epi16(0x40), _mm_and_si128(high_trail, _mm_set1_epi16(0x22))));
        __m128i second = _mm_add_epi16(_mm_srli_epi16(rows, 8), column);
        for (int carry = 0; carry < 2; ++carry) {
            const __m128i over = _mm_cmpgt_epi16(second, _mm_set1_epi16(0x7E));  // all ones: subtract 94, carry 1
            second = _mm_sub_epi16(second, _mm_and_si128(over, _mm_set1_epi16(94)));
            first = _mm_sub_epi16(first, over);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + k), _mm_or_si128(first, _mm_slli_epi16(second, 8)));
        if (bad != 0) return k + (first_set(bad) & ~std::size_t{1});
    }
#endif
    for (; k + 1 < n; k += 2) {
        const int lead = p[k], trail = p[k + 1];
        if (lead < lo || lead > hi || !is_big5_trail(trail)) break;
        const byte_pair pair = encode_big5_pair(lead, trail);
        o[k] = static_cast<std::uint8_t>(pair.first);
        o[k + 1] = static_cast<std::uint8_t>(pair.second);
    }
    return k;
}

// HZ+ pairs of a plane section (first byte 0x21-0x7D, second byte 0x21-0x7E,
// after masking with mask) to Big5. Upper-plane pairs past the plane's last
// code have no Big5 code and end the run.
inline std::size_t hzplus_pairs_to_big5(const std::uint8_t* p, std::uint8_t* o, std::size_t n, plane pl,
                                        std::uint8_t mask, unsigned& seen) {
    std::size_t k = 0;
#if defined(__SSE2__)
    // Blocks whose first bytes stop short of the upper plane's last row need
    // no test of the result.
    const __m128i m = _mm_set1_epi8(static_cast<char>(mask));
    const __m128i low = _mm_set1_epi8(0x21);
    const __m128i high = lead_trail(pl == plane::upper ? 0x7A : 0x7D, 0x7E);
    __m128i raw_bits = _mm_setzero_si128();
    for (; k + 16 <= n; k += 16) {
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        raw_bits = _mm_or_si128(raw_bits, raw);
        const __m128i v = _mm_and_si128(raw, m);
        const int bad = ~_mm_movemask_epi8(within(v, low, high)) & 0xFFFF;
        // Eight pairs in 16-bit lanes, first byte low: the row table read for
        // each lane (bad lanes kept inside the padded table), then the carry
        // and the jump at once.
        const auto row = [&](int i) { return static_cast<short>(decode_rows16[((p[k + 2 * i] & mask) - 0x21) & 127]); };
        const __m128i rows = _mm_set_epi16(row(7), row(6), row(5), row(4), row(3), row(2), row(1), row(0));
        __m128i lead =
            _mm_add_epi16(_mm_set1_epi16(static_cast<short>(pl == plane::upper ? upper_plane_base : lower_plane_base)),
                          _mm_and_si128(rows, _mm_set1_epi16(0xFF)));
        __m128i trail = _mm_add_epi16(_mm_srli_epi16(v, 8), _mm_srli_epi16(rows, 8));
        const __m128i carry = _mm_cmpgt_epi16(trail, _mm_set1_epi16(220));  // all ones: next lead
        lead = _mm_sub_epi16(lead, carry);
        trail = _mm_sub_epi16(trail, _mm_and_si128(carry, _mm_set1_epi16(157)));
        trail = _mm_add_epi16(trail, _mm_and_si128(_mm_cmpgt_epi16(trail, _mm_set1_epi16(126)), _mm_set1_epi16(34)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + k), _mm_or_si128(lead, _mm_slli_epi16(trail, 8)));
        if (bad != 0) {
            // The scalar loop takes over at the first lane the block test
            // refused; in the upper plane's last row that pair may yet be good.
            k += first_set(bad) & ~std::size_t{1};
            break;
        }
    }
    if (_mm_movemask_epi8(raw_bits) != 0) seen |= 0x80;
#endif
    for (; k + 1 < n; k += 2) {
        seen |= p[k] | p[k + 1];
        const int first = p[k] & mask, second = p[k + 1] & mask;
        if (first < 0x21 || first > 0x7D || second < 0x21 || second > 0x7E) break;
        const byte_pair pair = decode_big5_pair(pl, first, second);
        if (pair.first > 0xFE) break;
        o[k] = static_cast<std::uint8_t>(pair.first);
        o[k + 1] = static_cast<std::uint8_t>(pair.second);
    }
    return k;
}

}  // namespace wen::tilde::runs
