// The encoders' block kernel for AVX-512: 64-byte blocks in one vector, in
// functions compiled for it, with the contract of tilde/encode_blocks.hpp,
// whose walk (at 32 bytes a vector) takes each block this does not.
// A block whose characters are all valid goes whole. Each input
// byte becomes a slot of three bytes, "~", the escape's second byte and the
// byte (or its pair's byte, in 7-bit form), of which a section closing
// before it uses the first two ("~}"), a section opening too (its escape),
// and a tilde the first (the "~~"). Twenty-one slots fill a vector, and one
// compress drops their unused bytes: a block is 63 bytes, three compresses
// (the costly instruction here). A tilde right after a pair would need four
// ("~}~~"): its block goes to the walk. With folding, the column count is
// carried from line feed to line feed by the masks, and a fold is written
// between the block's two parts where a step reaches it.
//
#pragma once

#if defined(__x86_64__)
#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "tilde/big5/blocks.hpp"
#include "tilde/big5/facts.hpp"
#include "tilde/big5/lanes.hpp"
#include "tilde/encode_blocks.hpp"
#include "tilde/format.hpp"
#include "tilde/gb/blocks.hpp"
#include "tilde/gb/facts.hpp"
#include "tilde/x86/avx512.hpp"
#include "tilde/x86/vectors.hpp"

namespace wen::tilde::avx512 {

// The encoders' side of the kernel, by code: leads, trails and upper-plane
// leads of a block, and its bytes in 7-bit form, each pair's as the lane
// arithmetic gives it.
struct gb_to_hz {
    static constexpr bool planes = false;
    [[WEN_AVX512, gnu::always_inline]] static u64 leads(__m512i v) { return within(v, gb_first_lead, gb_last_lead); }
    [[WEN_AVX512, gnu::always_inline]] static u64 trails(__m512i v) { return within(v, gb_first_trail, gb_last_trail); }
    [[WEN_AVX512, gnu::always_inline]] static u64 upper(__m512i) { return 0; }
    // Text and pairs alike: each byte's low seven bits.
    [[WEN_AVX512, gnu::always_inline]] static __m512i bytes(const std::uint8_t*, __m512i v, u64, u64) {
        return _mm512_and_si512(v, splat(0x7F));
    }
};

// Big5 pairs in 16-bit lanes, lead low, to HZ+ pairs of each lane's plane.
[[WEN_AVX512, gnu::always_inline]] inline __m512i big5_lanes(__m512i pairs) {
    const __m512i lead = _mm512_and_si512(pairs, _mm512_set1_epi16(0xFF));
    const __m512i trail = _mm512_srli_epi16(pairs, 8);
    static_assert(plane_sections == 2, "each lane's plane base is one of two, by one comparison");
    const __mmask32 upper = _mm512_cmpge_epu16_mask(lead, _mm512_set1_epi16(upper_plane_base));
    const __m512i base =
        _mm512_mask_blend_epi16(upper, _mm512_set1_epi16(lower_plane_base), _mm512_set1_epi16(upper_plane_base));
    const __mmask32 high = _mm512_cmpge_epu16_mask(trail, _mm512_set1_epi16(big5_high_trails_first));
    const __m512i column = _mm512_mask_sub_epi16(
        _mm512_sub_epi16(trail, _mm512_set1_epi16(big5_low_trails_first)), high,
        _mm512_sub_epi16(trail, _mm512_set1_epi16(big5_low_trails_first)), _mm512_set1_epi16(big5_trail_gap));
    const __m512i code =
        _mm512_add_epi16(_mm512_mullo_epi16(_mm512_sub_epi16(lead, base), _mm512_set1_epi16(big5_columns)), column);
    // code / 94: the high half of a product, shifted (tilde/big5/lanes.hpp).
    const __m512i first = _mm512_srli_epi16(
        _mm512_mulhi_epu16(code, _mm512_set1_epi16(static_cast<short>(lanes::by94_factor))), lanes::by94_shift);
    const __m512i second = _mm512_sub_epi16(code, _mm512_mullo_epi16(first, _mm512_set1_epi16(hzplus_columns)));
    return _mm512_add_epi16(_mm512_or_si512(first, _mm512_slli_epi16(second, 8)), _mm512_set1_epi16(0x2121));
}

struct big5_to_hzplus {
    static constexpr bool planes = true;
    [[WEN_AVX512, gnu::always_inline]] static u64 leads(__m512i v) {
        return within(v, lower_plane_base, big5_last_lead);
    }
    [[WEN_AVX512, gnu::always_inline]] static u64 trails(__m512i v) {
        return within(v, big5_low_trails_first, big5_low_trails_last) |
               within(v, big5_high_trails_first, big5_high_trails_last);
    }
    [[WEN_AVX512, gnu::always_inline]] static u64 upper(__m512i v) {
        return _mm512_cmpge_epu8_mask(v, splat(upper_plane_base));
    }
    // Text bytes as they are; pairs by the lane arithmetic at the parity of
    // their lead: lanes from byte 0 for leads at even positions, from byte 1
    // (moved back a byte) for leads at odd ones.
    [[WEN_AVX512, gnu::always_inline]] static __m512i bytes(const std::uint8_t* q, __m512i v, u64 leads, u64 chars);
};

// The slots: three groups of 21 input bytes, three lanes a byte (the last
// lane of each vector unused).
inline constexpr int slot_groups = 3, group_bytes = 21, slot_width = 3;
inline constexpr std::size_t block_bytes = slot_groups * group_bytes;  // 63

// Where each slot byte comes from, in group g (input bytes 21g to 21g + 20):
// slot j takes the escape's second byte of byte 21g + j and the byte (the
// second table, at 64 on), and the flags of that byte in all three lanes.
struct slot_index {
    alignas(64) std::uint8_t bytes[slot_groups][64];
    alignas(64) std::uint8_t flags[slot_groups][64];
};
inline constexpr slot_index slot_tables = [] {
    slot_index t{};
    for (int g = 0; g < slot_groups; ++g)
        for (int j = 0; j < group_bytes; ++j) {
            const int x = group_bytes * g + j;
            t.bytes[g][slot_width * j + 1] = static_cast<std::uint8_t>(x);
            t.bytes[g][slot_width * j + 2] = static_cast<std::uint8_t>(64 + x);
            for (int l = 0; l < slot_width; ++l) t.flags[g][slot_width * j + l] = static_cast<std::uint8_t>(x);
        }
    return t;
}();
// A slot's lanes: which flags use each ("~" of an escape or of a "~~", the
// escape's second byte, the byte).
inline constexpr std::uint8_t flag_escape = 1, flag_tilde = 2, flag_byte = 4;
struct slot_lanes {
    alignas(64) std::uint8_t flags[64];
    alignas(64) std::uint8_t tildes[64];
    std::uint64_t from_tables;  // the lanes the two tables fill: the second byte and the byte
};
inline constexpr slot_lanes lanes_of_slots = [] {
    slot_lanes t{};
    for (int j = 0; j < group_bytes; ++j) {
        t.flags[slot_width * j] = flag_escape | flag_tilde;
        t.flags[slot_width * j + 1] = flag_escape;
        t.flags[slot_width * j + 2] = flag_byte;
        t.tildes[slot_width * j] = static_cast<std::uint8_t>(tilde_byte);
        t.from_tables |= std::uint64_t{3} << (slot_width * j + 1);
    }
    return t;
}();

// The pairs packed together, leads at even positions, for the lane
// arithmetic, and put back where they were.
[[WEN_AVX512, gnu::always_inline]] inline __m512i big5_to_hzplus::bytes(const std::uint8_t*, __m512i v, u64,
                                                                        u64 chars) {
    const __m512i pairs = big5_lanes(_mm512_maskz_compress_epi8(chars, v));
    return _mm512_mask_expand_epi8(v, chars, pairs);
}

using blocks::block_lines;
using blocks::block_masks;
using blocks::fold_bounds;

using blocks::lines_of;
using blocks::offset;

// A block's slots as the compress takes them: for each group the slot lanes
// in use, three bits a byte, and the escapes' second bytes.
struct slot_masks {
    __m512i seconds;
    u64 used[slot_groups];
};

// second holds each lead's opening escape byte.
[[WEN_AVX512, gnu::always_inline]] inline void find_slots(const block_masks& m, u64 within, __m512i second,
                                                          slot_masks& s) {
    const __m512i lane_flags = _mm512_load_si512(lanes_of_slots.flags);
    s.seconds = _mm512_mask_blend_epi8(m.closes, second, splat(static_cast<int>(state::text)));
    const __m512i flags = _mm512_or_si512(_mm512_or_si512(_mm512_maskz_mov_epi8(m.closes | m.opens, splat(flag_escape)),
                                                          _mm512_maskz_mov_epi8(m.tildes, splat(flag_tilde))),
                                          _mm512_maskz_mov_epi8(within, splat(flag_byte)));
    for (int g = 0; g < slot_groups; ++g)
        s.used[g] = _mm512_test_epi8_mask(permute(_mm512_load_si512(slot_tables.flags[g]), flags), lane_flags);
}

// Group g's slot bytes; b holds the block's bytes in 7-bit form.
[[WEN_AVX512, gnu::always_inline]] inline __m512i group_slots(const slot_masks& s, __m512i b, int g) {
    return _mm512_or_si512(_mm512_maskz_permutex2var_epi8(lanes_of_slots.from_tables, s.seconds,
                                                          _mm512_load_si512(slot_tables.bytes[g]), b),
                           _mm512_load_si512(lanes_of_slots.tildes));
}

// The slot lanes of group g from byte x on.
[[WEN_AVX512, gnu::always_inline]] inline u64 lanes_from(std::size_t x, int g) {
    const long lane = slot_width * (static_cast<long>(x) - group_bytes * g);
    return ~_bzhi_u64(~u64{0}, static_cast<unsigned>(std::clamp<long>(lane, 0, slot_width * group_bytes)));
}

// Bytes from to upto of the block with their escapes (whole: all of it).
template <bool whole>
[[WEN_AVX512, gnu::always_inline]] inline void emit_slots(const slot_masks& s, __m512i b, std::size_t from,
                                                          std::size_t upto, std::uint8_t*& o) {
    for (int g = 0; g < slot_groups; ++g) {
        u64 used = s.used[g];
        if constexpr (!whole) used &= ~lanes_from(upto, g) & lanes_from(from, g);
        _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(used, group_slots(s, b, g)));
        o += __builtin_popcountll(used);
    }
}

// The folds as four bytes each, by whether a section is open before the step.
struct fold_escapes {
    char bytes[2][4];
    std::uint8_t lengths[2];
};
inline constexpr fold_escapes folds = [] {
    fold_escapes t{};
    const std::string_view escapes[2] = {escape_continue, escape_close_continue};
    for (int k = 0; k < 2; ++k) {
        for (std::size_t i = 0; i < escapes[k].size(); ++i) t.bytes[k][i] = escapes[k][i];
        t.lengths[k] = static_cast<std::uint8_t>(escapes[k].size());
    }
    return t;
}();

// Bytes from `from` to the block's end with their escapes, and a fold before
// the slot of byte at (closing: a section is open before it), in one
// compress a group: at's group writes its bytes after the fold again, moved
// by the fold's length (a masked store), and each other group writes the
// fold's bytes past its own end, where the next group's store or nothing
// falls.
[[WEN_AVX512, gnu::always_inline]] inline void emit_folded(const slot_masks& s, __m512i b, std::size_t from,
                                                           std::size_t at, bool closing, std::uint8_t*& o) {
    const int at_group = static_cast<int>(at / group_bytes);
    const unsigned at_lane = slot_width * static_cast<unsigned>(at % group_bytes);
    for (int g = 0; g < slot_groups; ++g) {
        const u64 used = s.used[g] & lanes_from(from, g);
        const unsigned count = static_cast<unsigned>(__builtin_popcountll(used));
        const __m512i bytes = _mm512_maskz_compress_epi8(used, group_slots(s, b, g));
        const bool here = g == at_group;
        const unsigned split = here ? static_cast<unsigned>(__builtin_popcountll(_bzhi_u64(used, at_lane))) : count;
        const unsigned length = here ? folds.lengths[closing] : 0;
        _mm512_storeu_si512(o, bytes);
        std::memcpy(o + split, folds.bytes[closing], 4);
        _mm512_mask_storeu_epi8(o + length, ~_bzhi_u64(~u64{0}, split), bytes);
        o += count + length;
    }
}

// The byte whose slot holds output byte k of the block.
[[WEN_AVX512, gnu::always_inline]] inline std::size_t byte_at_output(const slot_masks& s, long k) {
    static_assert(slot_groups == 3);
    const long c1 = __builtin_popcountll(s.used[0]), c2 = c1 + __builtin_popcountll(s.used[1]);
    const u64 word = k < c1 ? s.used[0] : k < c2 ? s.used[1] : s.used[2];
    const long base = k < c1 ? 0 : k < c2 ? c1 : c2;
    const std::size_t g = k < c1 ? 0 : k < c2 ? 1 : 2;
    return group_bytes * g + _tzcnt_u64(_pdep_u64(u64{1} << (k - base), word)) / slot_width;
}

// The first step that folds on the line from byte from to end, whose line
// began at output offset start, where its last step shows one does: the step
// that passes the lower bound, or one of the two after it (each adds a byte
// or more to the count).
[[WEN_AVX512, gnu::always_inline]] inline std::size_t fold_in_line(const block_masks& m, const slot_masks& s,
                                                                   const fold_bounds& f, std::size_t from,
                                                                   std::size_t end, long start) {
    const std::size_t past = byte_at_output(s, std::max(start + f.after_pair, offset(m, from)));
    u64 ends = ~m.leads & _bzhi_u64(~u64{0}, static_cast<unsigned>(end)) &
               ~_bzhi_u64(~u64{0}, static_cast<unsigned>(past));  // each step's last byte
    for (; ends != 0; ends &= ends - 1) {
        const std::size_t at = _tzcnt_u64(ends);
        if (offset(m, at + 1) - start > f.most(m, at)) return at - (m.chars >> at & 1);
    }
    return end;  // not reached: the line's last step folds
}

// The first step from byte from that folds, or limit where none does (col
// then the count at the block's end); start is where from's line began.
[[WEN_AVX512, gnu::always_inline]] inline std::size_t next_fold(const block_masks& m, const slot_masks& s,
                                                                const fold_bounds& f, std::size_t from, long start,
                                                                long& col, std::size_t& first_end) {
    const block_lines l = lines_of(m, f, from, start);
    first_end = 0;
    if (l.fit()) [[likely]] {
        col = l.count_at_end();
        return m.limit;
    }
    if (!l.first_fits) {
        // Where the first line ends in the block and the lines after it fit,
        // a fold in it leaves them as they are.
        if (l.line_feeds != 0 && l.middle_fits && l.last_fits) {
            first_end = l.first;
            col = l.count_at_end();
        }
        return fold_in_line(m, s, f, from, l.first, start);
    }
    if (!l.middle_fits) {
        std::size_t line_from = l.first;
        long line_start = l.first_end;
        for (u64 rest = l.line_feeds & (l.line_feeds - 1); rest != 0; rest &= rest - 1) {
            const std::size_t line_end = _tzcnt_u64(rest) + 1;
            const long next = offset(m, line_end);
            if (next - line_start > f.after_text) return fold_in_line(m, s, f, line_from, line_end, line_start);
            line_from = line_end;
            line_start = next;
        }
    }
    if (!l.last_fits) return fold_in_line(m, s, f, l.line_feeds == 0 ? from : l.last, m.limit, l.last_start);
    col = l.count_at_end();
    return m.limit;
}

// The block from q, whose characters are all valid, written from o with its
// escapes; mode is the section open in the output. With folding, col is the
// column count and max the maximum line length: each fold is written before
// the step it falls before, and the block goes on after it. Returns the bytes
// taken, 0 for a block with a character that is not valid.
template <class Code, bool folding>
[[WEN_AVX512, gnu::always_inline]] inline std::size_t whole_block(const std::uint8_t* q, std::uint8_t*& o, state& mode,
                                                                  long max, long& col) {
    const __m512i v = _mm512_loadu_si512(q);
    // A run of high bytes begins with a lead and alternates (the blocks
    // begin at a pair's start).
    const u64 leads = simd::unit_starts(_mm512_movepi8_mask(v));
    const u64 trails = leads << 1;
    if ((leads & ~Code::leads(v)) != 0 || (trails & ~Code::trails(v)) != 0) return 0;
    block_masks m;
    m.limit = block_bytes - static_cast<std::size_t>(leads >> (block_bytes - 1) & 1);
    const u64 within = ~u64{0} >> (64 - m.limit);
    m.leads = leads & within;
    m.chars = (leads | trails) & within;
    m.ups = Code::upper(v) & m.leads;
    m.tildes = _mm512_cmpeq_epi8_mask(v, splat(tilde_byte)) & ~m.chars & within;
    m.line_feeds = folding ? _mm512_cmpeq_epi8_mask(v, splat(line_feed_byte)) & ~m.chars & within : 0;
    m.before = (m.chars << 1) | (mode != state::text ? 1 : 0);
    // A lead after a pair switches sections when its plane differs from the
    // lead two bytes back (at byte 0: the section open).
    static_assert(plane_sections == 2, "a switch of planes is the XOR of two planes' bits");
    const u64 upper_before = (m.ups << 2) | (mode == state::upper ? 1 : 0);
    const auto place_escapes = [&] {
        m.opens = ((m.chars & ~m.before) | (m.leads & m.before & (m.ups ^ upper_before))) & m.leads;
        m.closes = ~m.chars & m.before & within;
    };
    place_escapes();
    if ((m.closes & m.tildes) != 0) return 0;  // "~}~~"

    const __m512i b = Code::bytes(q, v, leads, leads | trails);
    __m512i second = splat(static_cast<int>(Code::planes ? state::lower : state::gb));
    if constexpr (Code::planes) second = _mm512_mask_blend_epi8(m.ups, second, splat(static_cast<int>(state::upper)));
    slot_masks s;
    find_slots(m, within, second, s);
    if constexpr (folding) {
        const fold_bounds bounds(max);
        std::size_t from = 0;
        long start = -col;  // where the line of byte from began, in output offsets
        std::size_t first_end;
        std::size_t upto = next_fold(m, s, bounds, from, start, col, first_end);
        if (upto == m.limit) [[likely]] {
            emit_slots<true>(s, b, 0, m.limit, o);
        } else {
            for (;;) {
                // The fold before byte upto: the step then begins its line
                // from the text state, and only its slot changes: a pair's
                // gains its section's opening, a text byte's loses the "~}"
                // (never a tilde's: that block went to the walk).
                const bool closing = (m.before >> upto & 1) != 0;
                m.before &= ~(u64{1} << upto);
                place_escapes();
                const unsigned lane = slot_width * static_cast<unsigned>(upto % group_bytes);
                const u64 escape = (m.opens | m.closes) >> upto & 1, tilde = m.tildes >> upto & 1;
                u64& used = s.used[upto / group_bytes];
                used = (used & ~(u64{3} << lane)) | (escape | tilde) << lane | escape << (lane + 1);
                const long fold_start = offset(m, upto);
                // The rest of the first line after the fold, when what follows
                // it is known to fit; else every line from the fold again.
                const std::size_t next = first_end != 0 && offset(m, first_end) - fold_start <= bounds.after_text
                                             ? m.limit
                                             : next_fold(m, s, bounds, upto, fold_start, col, first_end);
                if (next == m.limit) [[likely]] {
                    emit_folded(s, b, from, upto, closing, o);
                    break;
                }
                emit_slots<false>(s, b, from, upto, o);
                blocks::put(o, closing ? escape_close_continue : escape_continue);
                from = upto;
                upto = next;
            }
        }
    } else {
        emit_slots<true>(s, b, 0, m.limit, o);
    }
    // The section open after the block: that of its last character's lead,
    // if its last byte is a character's.
    const u64 last_lead = u64{1} << (63 - __builtin_clzll(m.leads | 1));
    const unsigned ends_in_pair = static_cast<unsigned>(m.chars >> (m.limit - 1) & 1);
    static_assert(plane_sections == 2, "the state after a block: text, or a section of one of two planes");
    static constexpr state after[3] = {state::text, Code::planes ? state::lower : state::gb, state::upper};
    mode = after[ends_in_pair + (ends_in_pair & ((m.ups & last_lead) != 0 ? 1u : 0u))];
    return m.limit;
}

// The encoders' kernel: blocks whole where they go, the segment walk of
// tilde/encode_blocks.hpp (32 bytes a vector) where they do not.
template <class Code, class Walk, bool folding>
[[WEN_AVX512, gnu::always_inline]] inline std::size_t text_to_tilde(const std::uint8_t* p, std::size_t n,
                                                                    std::uint8_t*& o_ref, std::size_t room,
                                                                    state& mode_ref, long max, long& col_ref) {
    using V = units::avx2::vector;
    // Local copies: stores through o could alias the references.
    std::uint8_t* o = o_ref;
    state mode = mode_ref;
    long col = col_ref;
    std::size_t i = 0;
    std::uint8_t* const o_begin = o;
    const bool lines_fit = max >= 64;
    while (n - i >= block::input_margin && room - static_cast<std::size_t>(o - o_begin) >= block::encode_room) {
        simd::fetch_ahead_of(p + i);
        if (const std::size_t k = whole_block<Code, folding>(p + i, o, mode, max, col); k != 0) {
            i += k;
            continue;
        }
        const blocks::masks m = blocks::classify<Walk, V, folding>(p + i, lines_fit);
        bool bad = false;
        const std::size_t pos = blocks::walk_segments<Walk, V, folding>(p + i, m, o, mode, max, col, lines_fit, bad);
        i += pos;
        if (bad || pos == 0) break;
    }
    o_ref = o;
    mode_ref = mode;
    col_ref = col;
    return i;
}

// A call of its own: the run loop around it is compiled for AVX2.
template <class Code, class Walk>
[[WEN_AVX512, gnu::noinline]] std::size_t text_to_tilde(const std::uint8_t* p, std::size_t n, std::uint8_t*& o,
                                                        std::size_t room, state& mode, bool folding, long max,
                                                        long& col) {
    return folding ? text_to_tilde<Code, Walk, true>(p, n, o, room, mode, max, col)
                   : text_to_tilde<Code, Walk, false>(p, n, o, room, mode, max, col);
}

// The AVX-512 side of each code's adapter.
template <class Blocks>
struct side;
template <>
struct side<blocks::gb_to_hz> {
    using type = gb_to_hz;
};
template <>
struct side<blocks::big5_to_hzplus> {
    using type = big5_to_hzplus;
};

}  // namespace wen::tilde::avx512

namespace wen::tilde::blocks {

template <class Code>
struct own_encoder<units::avx512, Code> {
    static constexpr bool exists = true;
    static std::size_t text_to_tilde(const std::uint8_t* p, std::size_t n, std::uint8_t*& o, std::size_t room,
                                     state& mode, bool folding, long max, long& col) {
        return avx512::text_to_tilde<typename avx512::side<Code>::type, Code>(p, n, o, room, mode, folding, max, col);
    }
};

}  // namespace wen::tilde::blocks

#endif  // __x86_64__
