// The decoders' block kernel for AVX-512, HZ only: 64-byte blocks in one
// vector, in functions compiled for it, with the contract of
// tilde/decode_blocks.hpp, whose walk (at 32 bytes a vector) takes each
// block this does not. HZ+ decoding runs AVX2's loop (see hz_to_gb).
#pragma once

#if defined(__x86_64__)
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "tilde/decode_blocks.hpp"
#include "tilde/format.hpp"
#include "tilde/gb/blocks.hpp"
#include "tilde/gb/facts.hpp"
#include "tilde/x86/avx512.hpp"
#include "tilde/x86/vectors.hpp"

namespace wen::tilde::avx512 {

// Decoding HZ. A block goes whole where every escape in it is one the
// kernel takes ("~~", "~\n", and "~{" and "~}" in turn) and every pair in its
// sections is valid. In the text state the escapes are found at once: a run
// of tildes begins with an escape's tilde and alternates, like the leads of a
// run of 8-bit bytes; the sections lie between the openings and closings
// (a prefix parity of them). Its bytes then go in one compress: the escapes
// dropped, pairs mapped in place. (HZ+ has none: with two compresses and
// an expand a block, its kernel ran no faster than AVX2's walk in memory and
// took more time than it through the programs.)
struct hz_to_gb {
    [[WEN_AVX512, gnu::always_inline]] static u64 firsts(__m512i v) {
        return within(v, hz_first_first_byte, hz_last_first_byte);
    }
    // Text as it is, pairs with bit 0x80 set.
    [[WEN_AVX512, gnu::always_inline]] static __m512i bytes(__m512i v, u64 pairs) {
        return _mm512_mask_blend_epi8(pairs, v, _mm512_or_si512(v, splat(0x80)));
    }
    static constexpr byte_pair pair(int first, int second) { return decode_gb_pair(first, second); }
};

// Bit i of the result: the parity of bits 0 to i of x (a carry-less
// product with all ones).
[[WEN_AVX512, gnu::always_inline]] inline u64 prefix_xor(u64 x) {
    return static_cast<u64>(
        _mm_cvtsi128_si64(_mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(x)), _mm_set1_epi8(-1), 0)));
}

// The block from q in the text state or a section (section 1), written from
// o. Every tilde before a "}" or "{" is taken for an escape, and the block
// goes whole only where that reading holds: the escapes' order, each where a
// first byte is due in a section or where the text state's escapes fall,
// and every other byte valid where it stands. Blocks follow 64 bytes apart,
// so that no block's load waits for the last one's masks: an escape or pair
// that begins at the last byte is taken with the byte after it, and skip
// says the next block begins with that byte. Returns whether the block went
// whole.
template <class Code>
[[WEN_AVX512, gnu::always_inline]] inline bool whole_block_decoded(const std::uint8_t* q, std::uint8_t mask,
                                                                   bool keep_line_breaks, std::uint8_t*& o,
                                                                   u64& section, bool& skip, __m512i& raw_bits) {
    const __m512i raw = _mm512_loadu_si512(q);
    raw_bits = _mm512_or_si512(raw_bits, raw);
    const __m512i v = _mm512_and_si512(raw, splat(mask));
    const __m512i next = _mm512_and_si512(_mm512_loadu_si512(q + 1), splat(mask));  // each byte's next
    // The second byte of the last block's last escape or pair; where it is a
    // tilde the walk takes the block. Only the runs of pair bytes that begin
    // at it depend on it: the rest does not wait for the last block.
    const u64 consumed = skip ? 1 : 0;
    const u64 T = _mm512_cmpeq_epi8_mask(v, splat(tilde_byte));
    const u64 closes = T & equal(next, static_cast<int>(state::text));
    const u64 opens = T & equal(next, static_cast<int>(state::gb));
    const u64 E = opens | closes;  // the escapes that open and close the section
    // X: in a section (from "~{" on, to a "~}"); before the block, section
    // (0 or 1). The escapes open and close it in turn.
    const u64 X = prefix_xor(E) ^ (0 - section);
    const u64 before = (X << 1) | section;
    const u64 bad_order = (opens & before) | (closes & ~before);
    // Pair bytes, and their first bytes: a run of them begins with one and
    // alternates, like the leads of a run of 8-bit bytes.
    const u64 pair_bytes = X & ~(opens | opens << 1);
    const u64 R = pair_bytes & ~consumed;
    const u64 F = simd::unit_starts(skip ? pair_bytes & ~u64{1} : pair_bytes);
    // The text state's escapes: a run of tildes begins with one and alternates.
    const u64 TX = ~X & ~(closes | closes << 1) & ~consumed;
    const u64 escape_tildes = simd::unit_starts(T);
    const u64 text_escapes = escape_tildes & TX;
    const u64 line_feeds_after = equal(next, line_feed_byte);
    const u64 plain = text_escapes & (equal(next, tilde_byte) | line_feeds_after);  // "~~" and "~\n"
    const u64 firsts = Code::firsts(v);
    const u64 seconds = within(v, pair_byte_first, pair_byte_last);
    // A section opens where the text state's escapes fall (not, say, at the
    // second tilde of a "~~"); each escape in a section follows whole pairs;
    // a pair at the last byte has its second after it.
    const u64 bad_escapes = (text_escapes & ~plain) | ((E >> 1) & F);
    const u64 bad_pairs =
        (F & ~firsts) | (R & ~F & ~seconds) | (F & ~within(next, pair_byte_first, pair_byte_last) & (u64{1} << 63));
    if ((bad_order | (opens & ~escape_tildes) | bad_escapes | bad_pairs | (T & consumed)) != 0) return false;
    u64 dropped = E | (E << 1) | plain | consumed;
    if (!keep_line_breaks) dropped |= (plain & line_feeds_after) << 1;
    // What begins at the last byte: a pair, written from the byte after it
    // too; "~~" or "~\n", written as that byte (or not at all); an escape
    // that selects a state, nothing.
    const bool pair_across = F >> 63 != 0, escape_across = (plain >> 63) != 0;
    skip = ((E | text_escapes | F) >> 63) != 0;
    // The byte after the block, when taken, is seen as the block's are.
    raw_bits = _mm512_or_si512(raw_bits, _mm512_maskz_set1_epi8(skip ? 1 : 0, static_cast<char>(q[64])));
    const u64 kept = ~dropped & (skip ? ~(u64{1} << 63) : ~u64{0});
    _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(kept, Code::bytes(v, R)));
    o += __builtin_popcountll(kept);
    const int last = q[63] & mask, after = q[64] & mask;
    // (Where no pair is there, a valid one, for the tables.)
    const byte_pair across = Code::pair(pair_across ? last : pair_byte_first, pair_across ? after : pair_byte_first);
    o[0] = static_cast<std::uint8_t>(pair_across ? across.first : after);
    o[1] = static_cast<std::uint8_t>(across.second);
    o += pair_across ? 2 : escape_across && (after == tilde_byte || keep_line_breaks) ? 1 : 0;
    section = X >> 63;
    return true;
}

// The decoders' kernel: blocks whole where they go, the walk of
// tilde/decode_blocks.hpp (32 bytes a vector) where they do not.
template <class Code, class Walk>
[[WEN_AVX512, gnu::noinline]] std::size_t tilde_to_text(const std::uint8_t* p, std::size_t n, std::uint8_t*& o_ref,
                                                        std::size_t room, state& st_ref, std::uint8_t mask,
                                                        bool keep_line_breaks, unsigned& seen) {
    // Local copies: stores through o could alias the references.
    std::uint8_t* o = o_ref;
    state st = st_ref;
    std::size_t i = 0;
    if (st != state::text && !Walk::is_native(st)) return 0;
    std::uint8_t* const o_begin = o;
    __m512i raw_bits = _mm512_setzero_si512();
    bool skip = false;
    // The state as one bit while blocks go whole.
    u64 section = st != state::text ? 1 : 0;
    while (n - i >= block::input_margin && room - static_cast<std::size_t>(o - o_begin) >= block::decode_room) {
        simd::fetch_ahead_of(p + i);
        if (whole_block_decoded<Code>(p + i, mask, keep_line_breaks, o, section, skip, raw_bits)) {
            i += 64;
            continue;
        }
        i += skip ? 1 : 0;
        skip = false;
        st = section != 0 ? state::gb : state::text;
        bool stop = false;
        const std::size_t pos =
            blocks::walk_block<Walk, units::avx2::vector>(p + i, mask, keep_line_breaks, o, st, stop, seen);
        i += pos;
        section = st != state::text ? 1 : 0;
        if (stop || pos == 0) break;
    }
    st = section != 0 ? state::gb : state::text;
    i += skip ? 1 : 0;
    if (_mm512_movepi8_mask(raw_bits) != 0) seen |= 0x80;
    o_ref = o;
    st_ref = st;
    return i;
}

}  // namespace wen::tilde::avx512

namespace wen::tilde::blocks {

template <>
struct own_decoder<units::avx512, hz_to_gb> {
    static constexpr bool exists = true;
    static std::size_t tilde_to_text(const std::uint8_t* p, std::size_t n, std::uint8_t*& o, std::size_t room,
                                     state& st, std::uint8_t mask, bool keep_line_breaks, unsigned& seen) {
        return avx512::tilde_to_text<avx512::hz_to_gb, hz_to_gb>(p, n, o, room, st, mask, keep_line_breaks, seen);
    }
};

}  // namespace wen::tilde::blocks

#endif  // __x86_64__
