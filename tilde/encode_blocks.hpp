// The encoders' block kernel: 8-bit text to a tilde stream in 64-byte blocks.
// Each block is classified once into bitmasks, one bit a byte (high bytes,
// tildes, line feeds, leads, trails, upper-plane leads), and then converted
// by one of two ways:
//   - without folding, a block whose characters are all valid goes whole:
//     its leads are found by arithmetic on the masks, its segments (ASCII
//     runs and runs of pairs) stored 64 bytes at a time, and the escapes
//     between them written in place (whole_valid_block);
//   - otherwise its segments are walked one by one with count-trailing-zeros,
//     with the folding tests of the per-byte loop per segment: the bytes that
//     fit before the next fold are taken at once (walk_segments).
// A run of pairs that crosses the block's end goes on in the next block,
// which starts where this one stopped. The kernel stops at a byte that does
// not begin a valid character (left to the caller), and where fewer input
// bytes or less output room remain than tilde/format.hpp's block margins.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "tilde/format.hpp"
#include "tilde/units.hpp"

namespace wen::tilde::blocks {

// What the kernel needs of each code (an adapter of tilde/gb/blocks.hpp or
// tilde/big5/blocks.hpp): which bytes lead and trail a character, which
// section a lead's pair goes in, and a block of pairs stored in 7-bit form:
//   planes                 whether a lead's plane picks its section
//   maps_in_place          whether a pair's bytes map as the text around it
//   lead<V>(v), trail<V>(v), upper<V>(v)   the lanes of each kind of byte
//   section(upper)         the section of a lead of that plane
//   store<V>(q, o, s, n)   n bytes from q at o, pairs in 7-bit form for s

// The escapes a block writes before a byte, by its kind: bit 0 a section
// closes, bit 1 the byte is a tilde, whose copy makes the "~~"; neither, a
// section opens (bit 2: the upper plane's).
struct escape_table {
    char bytes[8][4];
    std::uint8_t lengths[8];
};
static_assert(plane_sections == 2, "one bit of an escape's kind names its plane");
template <class Code>
inline constexpr escape_table block_escapes = [] {
    escape_table t{};
    for (unsigned k = 0; k < 8; ++k) {
        std::uint8_t n = 0;
        const auto put = [&](std::string_view s) {
            for (const char c : s) t.bytes[k][n++] = c;
        };
        if ((k & 1) != 0) put(escape_close);
        if ((k & 3) == 0) put(opening_escape(Code::section((k & 4) != 0)));
        if ((k & 2) != 0) put("~");
        t.lengths[k] = n;
    }
    return t;
}();

// A block's bytes as bitmasks, one bit a byte: high bytes, line feeds
// (folding only), the bytes the walk stops at (tildes, and line feeds where
// lines may be shorter than a block), leads, trails and upper-plane leads.
struct masks {
    std::uint64_t high, line_feeds, stops, leads, trails, upper;
};

template <class Code, class V, bool folding>
[[gnu::always_inline]] inline masks classify(const std::uint8_t* q, bool lines_fit) {
    const auto mask64 = [&](auto f) { return V::mask64([&](int b) { return f(V::load(q + b * V::size)); }); };
    masks m;
    m.high = mask64([](auto v) { return V::lanes(v >= V::splat(0x80)); });
    m.line_feeds = folding ? mask64([](auto v) { return V::lanes(v == V::splat(line_feed_byte)); }) : 0;
    m.stops = mask64([](auto v) { return V::lanes(v == V::splat(tilde_byte)); }) | (lines_fit ? 0 : m.line_feeds);
    m.leads = mask64([](auto v) { return Code::template lead<V>(v); });
    m.trails = mask64([](auto v) { return Code::template trail<V>(v); });
    m.upper = Code::planes ? mask64([](auto v) { return Code::template upper<V>(v); }) : 0;
    return m;
}

// Stores the 64 bytes from q at o, as they are.
template <class V>
[[gnu::always_inline]] inline void copy64(const std::uint8_t* q, std::uint8_t* o) {
    for (int b = 0; b < 64 / V::size; ++b) V::store(o + b * V::size, V::load(q + b * V::size) & V::splat(0xFF));
}

[[gnu::always_inline]] inline void put(std::uint8_t*& o, std::string_view escape) {
    std::memcpy(o, escape.data(), escape.size());
    o += escape.size();
}

// A block that goes whole, as bitmasks of the bytes it takes, one bit a
// byte: its characters, the escapes before each byte, its line feeds.
struct block_masks {
    std::uint64_t leads, chars, ups, tildes, line_feeds;
    std::uint64_t before;         // a section is open before the byte
    std::uint64_t opens, closes;  // the escapes before it
    std::size_t limit;            // the bytes the block takes: a lead at its last byte waits
};

// The bits below x (0 to 64).
[[gnu::always_inline]] inline std::uint64_t bits_below(std::size_t x) {
    return ((std::uint64_t{1} << (x & 63)) - 1) | (std::uint64_t{0} - (x >> 6));
}

// The output offset of byte x (0 to 64) from the block's start: each byte
// and the escapes before it (not the folds).
[[gnu::always_inline]] inline long offset(const block_masks& m, std::size_t x) {
    return static_cast<long>(x) + 2 * __builtin_popcountll((m.closes | m.opens) & bits_below(x)) +
           __builtin_popcountll(m.tildes & bits_below(x));
}

// Folding a block. A step's test passes exactly where the column count
// after it is at most max - 1, or max - 3 for a pair in an open section that
// does not switch planes (its test keeps room for a "~}" after it). The
// count grows along a line, so a line's last step shows whether any of its
// steps folds.
struct fold_bounds {
    long after_text, after_pair;
    explicit fold_bounds(long max)
        : after_text(max - fold::text_byte_room + 1), after_pair(max - fold::pair_room + 2) {}
    // The most a step ending at byte e may leave on its line.
    // plain_pair: e is a trail whose pair switches no plane. A trail is never
    // byte 0 (blocks begin at a character's start): e - 1 is its lead.
    [[gnu::always_inline]] long most(const block_masks& m, std::size_t e) const {
        const auto plain_pair = static_cast<long>(m.chars >> e & ~((m.opens & m.before) >> ((e - 1) & 63)) & 1);
        return after_text - plain_pair * (after_text - after_pair);
    }
};

// The lines of a block from byte from, whose line began at output offset
// start: where the first ends (past its line feed, or at the block's end)
// and where the last begins, in bytes and output offsets. Most blocks pass
// three tests without a branch, and then no step in them folds: their first
// line, their last, and the span between them, which no line in the middle
// is longer than.
struct block_lines {
    std::uint64_t line_feeds;  // from byte from on
    std::size_t first, last;
    long first_end, end, last_start;
    bool first_fits, middle_fits, last_fits;
    [[gnu::always_inline]] bool fit() const { return first_fits & middle_fits & last_fits; }
    [[gnu::always_inline]] long count_at_end() const { return end - last_start; }
};

[[gnu::always_inline]] inline block_lines lines_of(const block_masks& m, const fold_bounds& f, std::size_t from,
                                                   long start) {
    block_lines l;
    l.line_feeds = m.line_feeds & ~bits_below(from);
    // With no line feed: the block's end, and from's line start.
    const auto first_zeros = static_cast<std::size_t>(std::countr_zero(l.line_feeds));
    const auto last_zeros = static_cast<std::size_t>(std::countl_zero(l.line_feeds));
    l.first = std::min<std::size_t>(first_zeros + 1, m.limit);
    l.last = 64 - last_zeros;
    l.first_end = offset(m, l.first);
    l.end = offset(m, m.limit);
    l.last_start = offset(m, l.last) + start * static_cast<long>(l.line_feeds == 0);
    l.first_fits = l.first_end - start <= f.after_text;
    l.middle_fits = l.last_start - l.first_end <= f.after_text;
    l.last_fits = l.end - l.last_start <= f.most(m, m.limit - 1);
    return l;
}

// A block whose characters are all valid needs no decision but where its
// escapes go (and, folding, none where no step folds: lines_of). Its leads
// are found without a walk: a run of high bytes begins with a lead and
// alternates (simd::unit_starts). (A run that goes on from the last block
// also begins at byte 0 with a lead: blocks begin at a pair's start.) Each
// lead's trail is the byte after it, for Big5 maybe an ASCII byte after the
// run. A lead at byte 63 waits for the next block.
// Returns the bytes taken, 0 for a block that is not such, or that may fold.
template <class Code, class V, bool folding>
[[gnu::always_inline]] inline std::size_t whole_valid_block(const std::uint8_t* q, const masks& m, std::uint8_t*& o,
                                                            state& mode, long max, long& col) {
    if constexpr (folding) {
        // Where the first line's bytes alone pass the fold, a step folds:
        // the walk's, without the work below.
        const long first_line = m.line_feeds != 0 ? __builtin_ctzll(m.line_feeds) + 1 : 64;
        if (col + first_line > fold_bounds(max).after_text) return 0;
    }
    const std::uint64_t leads = simd::unit_starts(m.high);
    const std::uint64_t trails = leads << 1;
    if ((leads & ~m.leads) != 0 || (trails & ~m.trails) != 0) return 0;
    const std::size_t limit = 64 - (leads >> 63);
    const std::uint64_t within = ~std::uint64_t{0} >> (64 - limit);
    const std::uint64_t chars = leads | trails;
    const std::uint64_t before = (chars << 1) | (mode != state::text ? 1 : 0);
    // A lead right after a pair switches sections when its plane differs
    // from the lead two bytes back (at byte 0: the section open).
    static_assert(plane_sections == 2, "a switch of planes is the XOR of two planes' bits");
    const std::uint64_t ups = m.upper & leads;
    const std::uint64_t opens =
        (chars & ~before) | (leads & before & (ups ^ ((ups << 2) | (mode == state::upper ? 1 : 0))));
    const std::uint64_t closes = ~chars & before;
    const std::uint64_t tildes = m.stops & ~chars;  // a Big5 trail may be a tilde
    if constexpr (folding) {
        const block_masks b{leads & within,  chars & within,        ups & within,
                            tildes & within, m.line_feeds & within, before,
                            opens & within,  closes & within,       limit};
        const block_lines l = lines_of(b, fold_bounds(max), 0, -col);
        if (!l.fit()) return 0;  // a step may fold: the walk's
        col = l.count_at_end();
    }
    // A segment's bytes: text as it is and pairs mapped, both by the one
    // store where pairs map in place; else pairs from the lead that begins
    // them, in the plane of the segment.
    const auto emit = [&](std::size_t from, std::size_t to) {
        if constexpr (Code::maps_in_place)
            Code::template store<V>(q + from, o, Code::section(false), 64);
        else if (((chars >> from) & 1) == 0)
            copy64<V>(q + from, o);
        else
            Code::template store<V>(q + from, o, Code::section(((ups >> from) & 1) != 0), to - from);
    };
    std::uint64_t marks = (opens | closes | tildes) & within;
    std::size_t pos = 0;
    while (marks != 0) {
        const std::size_t b = static_cast<std::size_t>(__builtin_ctzll(marks));
        marks &= marks - 1;
        emit(pos, b);
        o += b - pos;
        pos = b;
        // A mark that neither closes a section nor is a tilde opens one.
        const unsigned kind = static_cast<unsigned>(((closes >> b) & 1) | ((tildes >> b) & 1) << 1 |
                                                    (Code::planes ? ((ups >> b) & 1) << 2 : 0));
        std::memcpy(o, block_escapes<Code>.bytes[kind], 4);
        o += block_escapes<Code>.lengths[kind];
    }
    emit(pos, limit);
    o += limit - pos;
    if (((chars >> (limit - 1)) & 1) == 0) {
        mode = state::text;
    } else {
        const std::size_t last = static_cast<std::size_t>(63 - __builtin_clzll(leads & within));
        mode = Code::section(((m.upper >> last) & 1) != 0);
    }
    return limit;
}

// The block's segments one by one, with folding when it is on: col is the
// column count, max the maximum line length. Returns the bytes taken; bad
// says it stopped at a byte that begins no valid character.
template <class Code, class V, bool folding>
[[gnu::always_inline]] inline std::size_t walk_segments(const std::uint8_t* q, const masks& m, std::uint8_t*& o,
                                                        state& mode, long max, long& col, bool lines_fit, bool& bad) {
    const std::uint64_t L = m.leads, R = m.trails, U = m.upper, LF = m.line_feeds;
    std::size_t pos = 0;
    while (pos < 64) {
        if (mode == state::text) {
            // ASCII up to the next high byte, tilde or (folding) line feed.
            const std::uint64_t stop = (m.high | m.stops) & (~std::uint64_t{0} << pos);
            const std::size_t end = stop != 0 ? static_cast<std::size_t>(__builtin_ctzll(stop)) : 64;
            if (!folding) {
                copy64<V>(q + pos, o);
                o += end - pos;
                pos = end;
            } else {
                const std::uint64_t below_end = end == 64 ? ~std::uint64_t{0} : ~(~std::uint64_t{0} << end);
                const std::uint64_t lines = lines_fit ? LF & (~std::uint64_t{0} << pos) & below_end : 0;
                const std::size_t first = lines != 0 ? static_cast<std::size_t>(__builtin_ctzll(lines)) : end;
                // Mostly nothing folds: not the bytes before the first line
                // feed nor the line feed itself. Then the segment goes whole.
                if (lines != 0 && !fold::before_text(col + static_cast<long>(first - pos), max, line_feed_byte)) {
                    copy64<V>(q + pos, o);
                    o += end - pos;
                    pos = end;
                    col = static_cast<long>(end - 1) - (63 - __builtin_clzll(lines));
                } else {
                    while (pos < first) {
                        if (fold::before_text(col, max, 0)) {
                            put(o, escape_continue);
                            col = 0;
                        }
                        const std::size_t k = std::min<std::size_t>(
                            first - pos, static_cast<std::size_t>(fold::text_bytes_before_fold(col, max)));
                        copy64<V>(q + pos, o);
                        o += k;
                        pos += k;
                        col += static_cast<long>(k);
                    }
                    if (lines != 0) {
                        // The first line feed folds like a text byte; after it no
                        // line reaches the maximum, and the count starts at the last.
                        if (fold::before_text(col, max, line_feed_byte)) {
                            put(o, escape_continue);
                            col = 0;
                        }
                        copy64<V>(q + pos, o);
                        o += end - pos;
                        pos = end;
                        col = static_cast<long>(end - 1) - (63 - __builtin_clzll(lines));
                    }
                }
            }
            if (pos == 64) break;
            const std::uint8_t b = q[pos];
            if (b < 0x80) {  // a tilde, or with folding a line feed
                if (folding && fold::before_text(col, max, b)) {
                    put(o, escape_continue);
                    col = 0;
                }
                if (b == tilde_byte) {
                    put(o, "~~");
                    col += 2;
                } else {
                    *o++ = b;
                    col = 0;
                }
                ++pos;
                continue;
            }
            // A character opens its section; any other high byte is the
            // caller's (the section of what it writes there may differ).
            if (pos == 63) break;  // its trail is in the next block
            if (((L >> pos) & (R >> (pos + 1)) & 1) == 0) {
                bad = true;
                break;
            }
            if (folding && fold::before_pair(false, col, max)) {
                put(o, escape_continue);
                col = 0;
            }
            mode = Code::section(((U >> pos) & 1) != 0);
            put(o, opening_escape(mode));
            col += 2;
        }
        // Pairs from pos, leads at pos's parity, up to the first lead
        // position that holds no lead of this section; at the block's end
        // a lead waits for its trail in the next block.
        const std::uint64_t ahead = ~std::uint64_t{0} << pos;  // bits pos..63
        const std::uint64_t leads = ahead & ((pos & 1) != 0 ? 0xAAAAAAAAAAAAAAAAull : 0x5555555555555555ull);
        std::uint64_t ends = leads & ~L;
        static_assert(plane_sections == 2, "the leads of the other plane are those not of this one");
        if constexpr (Code::planes) ends |= leads & (mode == state::upper ? ~U : U);
        const std::size_t end = ends != 0 ? static_cast<std::size_t>(__builtin_ctzll(ends)) : 64;
        std::size_t even = end != 64 ? end : pos + ((64 - pos) & ~std::size_t{1});
        const std::uint64_t span = even == 64 ? ahead : ahead & ~(~std::uint64_t{0} << even);
        // A lead before a byte that is no trail: the pairs before it are
        // taken, the rest is the caller's.
        const std::uint64_t wrong = span & ~leads & ~R;
        if (wrong != 0) {
            even = pos + ((static_cast<std::size_t>(__builtin_ctzll(wrong)) - pos) & ~std::size_t{1});
            bad = true;
        }
        // Without folding, or when no pair reaches the fold (the last one
        // starts at col + even - pos - 2), the run goes whole.
        if (!folding || !fold::before_pair(true, col + static_cast<long>(even - pos) - 2, max)) {
            Code::template store<V>(q + pos, o, mode, even - pos);
            o += even - pos;
            col += static_cast<long>(even - pos);
            pos = even;
        }
        while (pos < even) {
            if (fold::before_pair(true, col, max)) {
                put(o, escape_close_continue);
                put(o, opening_escape(mode));
                col = 2;
            }
            const std::size_t k =
                std::min<std::size_t>(even - pos, static_cast<std::size_t>(fold::pair_bytes_before_fold(col, max)));
            Code::template store<V>(q + pos, o, mode, k);
            o += k;
            pos += k;
            col += static_cast<long>(k);
        }
        if (bad || end == 64) break;  // at 64 the run may go on in the next block
        if (q[pos] < 0x80) {
            put(o, escape_close);
            col += 2;
            mode = state::text;
            continue;
        }
        if (!Code::planes || ((L >> pos) & 1) == 0) {
            bad = true;
            break;
        }
        // A lead of the other plane: its section opens with no "~}"
        // between, after the pair's folding test; the pair goes with it.
        if (pos == 63) break;  // its trail is in the next block
        if (((R >> (pos + 1)) & 1) == 0) {
            bad = true;
            break;
        }
        if (folding && fold::before_pair(true, col, max)) {
            put(o, escape_close_continue);
            col = 0;
        }
        mode = Code::section(((U >> pos) & 1) != 0);
        put(o, opening_escape(mode));
        Code::template store<V>(q + pos, o, mode, 2);
        o += 2;
        pos += 2;
        col += 4;
    }
    return pos;
}

// The kernel, for the section mode open in the output; with folding, col is
// the column count and max the maximum line length. Returns the bytes taken
// and adds what it wrote to o.
template <class Code, class Unit, bool folding>
inline std::size_t text_to_tilde(const std::uint8_t* p, std::size_t n, std::uint8_t*& o, std::size_t room, state& mode,
                                 long max, long& col) {
    std::size_t i = 0;
    if constexpr (Unit::width != 0) {
        using V = typename Unit::vector;
        // Lines shorter than a block fit whenever the maximum is 64 or more:
        // then only a segment's first line feed needs its folding test, and
        // the last one moves the line start. Below 64 each line feed stops.
        const bool lines_fit = max >= 64;
        std::uint8_t* const o_begin = o;
        while (n - i >= block::input_margin && room - static_cast<std::size_t>(o - o_begin) >= block::encode_room) {
            simd::fetch_ahead_of(p + i);
            const masks m = classify<Code, V, folding>(p + i, lines_fit);
            // (Folding, only where line feeds do not stop the walk, and on a
            // unit with the population count the offsets want.)
            if (!folding || (lines_fit && Unit::popcount)) {
                if (const std::size_t k = whole_valid_block<Code, V, folding>(p + i, m, o, mode, max, col); k != 0) {
                    i += k;
                    continue;
                }
            }
            bool bad = false;
            const std::size_t pos = walk_segments<Code, V, folding>(p + i, m, o, mode, max, col, lines_fit, bad);
            i += pos;
            if (bad || pos == 0) break;
        }
    }
    return i;
}

// A unit's own block kernel for a code, where it has one (AVX-512's,
// tilde/x86/avx512_encode.hpp): it then runs in place of the one here.
template <class Unit, class Code>
struct own_encoder {
    static constexpr bool exists = false;
};

// One loop for each: the tests of folding vanish from the other.
template <class Code, class Unit>
inline std::size_t text_to_tilde(const std::uint8_t* p, std::size_t n, std::uint8_t*& o, std::size_t room, state& mode,
                                 bool folding, long max, long& col) {
    if constexpr (own_encoder<Unit, Code>::exists) {
        return own_encoder<Unit, Code>::text_to_tilde(p, n, o, room, mode, folding, max, col);
    } else {
        return folding ? text_to_tilde<Code, Unit, true>(p, n, o, room, mode, max, col)
                       : text_to_tilde<Code, Unit, false>(p, n, o, room, mode, max, col);
    }
}

}  // namespace wen::tilde::blocks
