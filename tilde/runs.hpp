// Run kernels for the fast paths: each scans or converts the longest leading
// run of bytes that need no decision, W bytes at a time in the vector unit
// (tilde/simd.hpp; W = 0 has none), and stops at exactly the first byte that
// needs care, found within its block; the last bytes of the window, fewer
// than W, go one at a time. Each returns the number of bytes it took (for
// pairs, always even). A kernel may write a whole block past the end of its
// run, never past n: the caller owns that output room, and it is written over
// next.
// The decoders' kernels also OR the raw bytes they look at into seen, so that
// a byte with the high bit set is noticed before the mask clears it; they may
// look a block past their run, at bytes the caller reads next in any case.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tilde/simd.hpp"
#include "tilde/tilde.hpp"

namespace wen::tilde::runs {

// Copies bytes below 0x80 other than the tilde, and with stop_at_line_feed
// other than the line feed: text an encoder writes unchanged.
template <int W>
inline std::size_t copy_plain_ascii(const std::uint8_t* p, std::uint8_t* o, std::size_t n, bool stop_at_line_feed) {
    std::size_t k = 0;
    if constexpr (W != 0) {
        using V = simd::bytes<W>;
        const auto tilde = V::splat(0x7E), line_feed = V::splat(stop_at_line_feed ? 0x0A : 0x7E);
        const auto high = V::splat(0x80);
        for (; k + W <= n; k += W) {
            const auto v = V::load(p + k);
            V::store(o + k, v);
            const std::uint64_t hits = V::bits(V::lanes(v >= high) | V::lanes(v == tilde) | V::lanes(v == line_feed));
            if (hits != 0) return k + V::first(hits);
        }
    }
    for (; k < n; ++k) {
        const std::uint8_t b = p[k];
        if (b >= 0x80 || b == 0x7E || (stop_at_line_feed && b == 0x0A)) break;
        o[k] = b;
    }
    return k;
}

// Copies bytes masked with mask (0x7F, or 0xFF to keep all 8 bits) up to the
// first whose masked value is a tilde: a decoder's pass-through text.
template <int W>
inline std::size_t copy_masked_until_tilde(const std::uint8_t* p, std::uint8_t* o, std::size_t n, std::uint8_t mask,
                                           unsigned& seen) {
    std::size_t k = 0;
    if constexpr (W != 0) {
        using V = simd::bytes<W>;
        const auto m = V::splat(mask), tilde = V::splat(0x7E);
        auto raw_bits = V::splat(0);
        for (; k + W <= n; k += W) {
            const auto raw = V::load(p + k);
            raw_bits |= raw;
            const auto v = raw & m;
            V::store(o + k, v);
            const std::uint64_t hits = V::bits(V::lanes(v == tilde));
            if (hits != 0) {
                k += V::first(hits);
                break;
            }
        }
        if (V::bits(V::lanes(raw_bits >= V::splat(0x80))) != 0) seen |= 0x80;
    }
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
template <int W>
inline std::size_t gb_pairs_to_hz(const std::uint8_t* p, std::uint8_t* o, std::size_t n) {
    std::size_t k = 0;
    if constexpr (W != 0) {
        using V = simd::bytes<W>;
        // Trails may reach 0xFE, leads only 0xF7: the limit alternates by position.
        const auto low = V::splat(0xA1), high = V::splat2(0xF7, 0xFE), seven = V::splat(0x7F);
        for (; k + W <= n; k += W) {
            const auto v = V::load(p + k);
            V::store(o + k, v & seven);
            const std::uint64_t bad = V::bits(~V::within(v, low, high));
            if (bad != 0) return k + (V::first(bad) & ~std::size_t{1});
        }
    }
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
template <int W>
inline std::size_t hz_pairs_to_gb(const std::uint8_t* p, std::uint8_t* o, std::size_t n, std::uint8_t mask,
                                  unsigned& seen) {
    std::size_t k = 0;
    if constexpr (W != 0) {
        using V = simd::bytes<W>;
        const auto m = V::splat(mask), low = V::splat(0x21), high = V::splat2(0x77, 0x7E), top = V::splat(0x80);
        auto raw_bits = V::splat(0);
        for (; k + W <= n; k += W) {
            const auto raw = V::load(p + k);
            raw_bits |= raw;
            const auto v = raw & m;
            V::store(o + k, v | top);
            const std::uint64_t bad = V::bits(~V::within(v, low, high));
            if (bad != 0) {
                if (V::bits(V::lanes(raw_bits >= top)) != 0) seen |= 0x80;
                return k + (V::first(bad) & ~std::size_t{1});
            }
        }
        if (V::bits(V::lanes(raw_bits >= top)) != 0) seen |= 0x80;
    }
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

// Big5 pairs to HZ+ pairs of the plane whose first lead is lo, W/2 pairs in
// 16-bit lanes, lead in the low byte. The vector kernels count a plane's
// codes from 0 and divide by a constant instead of reading the row tables
// lane by lane: code = 157 * row + column here, 94 * (first byte - 0x21) +
// (second byte - 0x21) on the HZ+ side. Lanes that hold no valid pair give
// garbage.
inline constexpr std::uint16_t by94_factor = 5578, by157_factor = 6679;  // 2^19 / 94, 2^20 / 157, rounded up
inline constexpr int by94_shift = 3, by157_shift = 4;
// The quotient of a code below 8,836 is the high half of a 16-bit product,
// shifted: checked for every code either side has.
static_assert([] {
    for (std::uint32_t code = 0; code < 94 * 94; ++code)
        if ((code * by94_factor >> 16 >> by94_shift) != code / 94 ||
            (code * by157_factor >> 16 >> by157_shift) != code / 157)
            return false;
    return true;
}());

// In unsigned lanes: the garbage of lanes without a valid pair wraps.
template <class V>
[[gnu::always_inline]] inline typename V::u8 big5_lanes_to_hzplus(typename V::u8 v, std::uint16_t lo) {
    using U = typename V::u16;
    using I = typename V::i16;
    const U pairs = reinterpret_cast<U>(v);
    const U trail = pairs >> 8;
    // Big5 column: trail - 0x62 from 0xA1 up, else trail - 0x40 (a byte
    // compares as a signed lane).
    const U skip = reinterpret_cast<U>(reinterpret_cast<I>(trail) > 0xA0) & 0x22;
    const U code = (pairs & 0xFF) * 157 + trail - skip - static_cast<std::uint16_t>(lo * 157 + 0x40);
    const U first = V::mulhi(code, U{} + by94_factor) >> by94_shift;
    const U second = code - first * V::opaque(U{} + 94);
    return reinterpret_cast<typename V::u8>((first | second << 8) + 0x2121);
}

// The two 8-bit codes for the block kernel below: which bytes lead and trail
// a character, which section a lead's pair goes in, and a block of pairs
// stored in 7-bit form.
struct gb_blocks {
    static constexpr bool planes = false;  // one section
    // A pair is its bytes in 7-bit form, like the text around it: a block's
    // segments need no test of which kind they are.
    static constexpr bool maps_in_place = true;
    template <class V>
    static typename V::u8 lead(typename V::u8 v) {
        return V::within(v, V::splat(0xA1), V::splat(0xF7));
    }
    template <class V>
    static typename V::u8 trail(typename V::u8 v) {
        return V::within(v, V::splat(0xA1), V::splat(0xFE));
    }
    template <class V>
    static typename V::u8 upper(typename V::u8) {
        return V::splat(0);
    }
    static constexpr state section(bool) { return state::gb; }
    template <class V>
    static void store(const std::uint8_t* q, std::uint8_t* o, state, std::size_t) {
        for (int b = 0; b < 64 / V::size; ++b) V::store(o + b * V::size, V::load(q + b * V::size) & V::splat(0x7F));
    }
};

struct big5_blocks {
    static constexpr bool planes = true;  // "~>" for leads 0xA1-0xC8, "~<" for 0xC9-0xFE
    static constexpr bool maps_in_place = false;
    template <class V>
    static typename V::u8 lead(typename V::u8 v) {
        return V::within(v, V::splat(0xA1), V::splat(0xFE));
    }
    template <class V>
    static typename V::u8 trail(typename V::u8 v) {
        return V::within(v, V::splat(0x40), V::splat(0x7E)) | V::within(v, V::splat(0xA1), V::splat(0xFE));
    }
    template <class V>
    static typename V::u8 upper(typename V::u8 v) {
        return V::lanes(v >= V::splat(upper_plane_base));
    }
    static constexpr state section(bool upper) { return upper ? state::upper : state::lower; }
    // Only the vectors that hold the n bytes: the mapping costs.
    template <class V>
    static void store(const std::uint8_t* q, std::uint8_t* o, state s, std::size_t n) {
        const std::uint16_t lo = s == state::upper ? upper_plane_base : lower_plane_base;
        for (std::size_t b = 0; b < n; b += V::size) V::store(o + b, big5_lanes_to_hzplus<V>(V::load(q + b), lo));
    }
};

// The escapes a block writes before a byte, by its kind: bit 0 a section
// closes, bit 1 the byte is a tilde, whose copy makes the "~~"; neither, a
// section opens (bit 2: the upper plane's).
struct escape_table {
    char bytes[8][4];
    std::uint8_t lengths[8];
};
template <class Code>
inline constexpr escape_table block_escapes = [] {
    escape_table t{};
    for (unsigned k = 0; k < 8; ++k) {
        std::uint8_t n = 0;
        const auto put = [&](char c) { t.bytes[k][n++] = c; };
        if ((k & 1) != 0) put('~'), put('}');
        if ((k & 3) == 0) put('~'), put(static_cast<char>(Code::section((k & 4) != 0)));
        if ((k & 2) != 0) put('~');
        t.lengths[k] = n;
    }
    return t;
}();

// 8-bit text to a tilde stream in 64-byte blocks: each block is classified
// once into bitmasks (high bytes, tildes, line feeds, leads, trails, upper
// plane leads), and its segments, ASCII runs and runs of pairs, are walked
// with count-trailing-zeros and stored 64 bytes at a time, whatever their
// length, with the escapes between them written in place. A run of pairs that
// crosses the block's end continues in the next block, which starts where
// this one stopped. mode is the section open in the output.
// With folding, col is the column count and the folding tests of the per-byte
// loop run per segment: the bytes that fit before the next fold are taken at
// once. It stops at a byte that does not begin a valid character (left to
// the caller), and where fewer than 128 input bytes or 640 bytes of output
// room remain; it returns the bytes taken and adds what it wrote to o.
template <class Code, int W, bool folding>
inline std::size_t text_to_tilde(const std::uint8_t* p, std::size_t n, std::uint8_t*& o, std::size_t room, state& mode,
                                 long max, long& col) {
    std::size_t i = 0;
    if constexpr (W != 0 && simd::bits_per_byte == 1) {  // one bit a byte: 64 bytes fill a mask
        using V = simd::bytes<W>;
        const auto high = V::splat(0x80), tilde = V::splat(0x7E), all = V::splat(0xFF);
        // Lines shorter than a block fit whenever the maximum is 64 or more:
        // then only a segment's first line feed needs its folding test, and
        // the last one moves the line start. Below 64 each line feed stops.
        const bool lines_fit = max >= 64;
        const auto line_feed = V::splat(0x0A);
        std::uint8_t* const o_begin = o;
        const auto mask64 = [&](auto f) {
            std::uint64_t m = 0;
            for (int b = 0; b < 64 / W; ++b) m |= V::bits(f(V::load(p + i + b * W))) << (b * W);
            return m;
        };
        // Stores the 64 bytes from q to o.
        const auto copy64 = [&](const std::uint8_t* q, std::uint8_t* to) {
            for (int b = 0; b < 64 / W; ++b) V::store(to + b * W, V::load(q + b * W) & all);
        };
        const auto put2 = [&](char a, char b) {
            *o++ = static_cast<std::uint8_t>(a);
            *o++ = static_cast<std::uint8_t>(b);
        };
        while (n - i >= 128 && room - static_cast<std::size_t>(o - o_begin) >= 640) {
            const std::uint64_t H = mask64([&](auto v) { return V::lanes(v >= high); });
            const std::uint64_t LF = folding ? mask64([&](auto v) { return V::lanes(v == line_feed); }) : 0;
            const std::uint64_t stops = mask64([&](auto v) { return V::lanes(v == tilde); }) | (lines_fit ? 0 : LF);
            const std::uint64_t L = mask64([&](auto v) { return Code::template lead<V>(v); });
            const std::uint64_t R = mask64([&](auto v) { return Code::template trail<V>(v); });
            const std::uint64_t U = Code::planes ? mask64([&](auto v) { return Code::template upper<V>(v); }) : 0;
            const std::uint8_t* const q = p + i;
            if constexpr (!folding) {
                // Without folding, a block whose characters are all valid needs
                // no decision but where its escapes go. Its leads are found
                // without a walk: a run of high bytes begins with a lead and
                // alternates, so its leads are at the parity of its start, and
                // adding the runs' starts at even positions to H clears exactly
                // the runs that begin there. (A run that goes on from the last
                // block also begins at byte 0 with a lead: blocks begin at a
                // pair's start.) Each lead's trail is the byte after it, for
                // Big5 maybe an ASCII byte after the run. A lead at byte 63
                // waits for the next block.
                constexpr std::uint64_t even = 0x5555555555555555ull;
                const std::uint64_t even_runs = H & ~(H + (H & ~(H << 1) & even));
                const std::uint64_t leads = (even_runs & even) | (H & ~even_runs & ~even);
                const std::uint64_t trails = leads << 1;
                if ((leads & ~L) == 0 && (trails & ~R) == 0) {
                    const std::size_t limit = 64 - (leads >> 63);
                    const std::uint64_t within = ~std::uint64_t{0} >> (64 - limit);
                    const std::uint64_t chars = leads | trails;
                    const std::uint64_t before = (chars << 1) | (mode != state::text ? 1 : 0);
                    // A lead right after a pair switches sections when its plane
                    // differs from the lead two bytes back (at byte 0: the
                    // section open).
                    const std::uint64_t ups = U & leads;
                    const std::uint64_t opens =
                        (chars & ~before) | (leads & before & (ups ^ ((ups << 2) | (mode == state::upper ? 1 : 0))));
                    const std::uint64_t closes = ~chars & before;
                    const std::uint64_t tildes = stops & ~chars;  // a Big5 trail may be a tilde
                    // A segment's bytes: text as it is and pairs mapped, both by the
                    // one store where pairs map in place; else pairs from the lead
                    // that begins them, in the plane of the segment.
                    const auto emit = [&](std::size_t from, std::size_t to) {
                        if constexpr (Code::maps_in_place)
                            Code::template store<V>(q + from, o, Code::section(false), 64);
                        else if (((chars >> from) & 1) == 0)
                            copy64(q + from, o);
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
                        mode = Code::section(((U >> last) & 1) != 0);
                    }
                    i += limit;
                    continue;
                }
            }
            std::size_t pos = 0;
            bool bad = false;
            while (pos < 64) {
                if (mode == state::text) {
                    // ASCII up to the next high byte, tilde or (folding) line feed.
                    const std::uint64_t stop = (H | stops) & (~std::uint64_t{0} << pos);
                    const std::size_t end = stop != 0 ? static_cast<std::size_t>(__builtin_ctzll(stop)) : 64;
                    if (!folding) {
                        copy64(q + pos, o);
                        o += end - pos;
                        pos = end;
                    } else {
                        const std::uint64_t below_end = end == 64 ? ~std::uint64_t{0} : ~(~std::uint64_t{0} << end);
                        const std::uint64_t lines = lines_fit ? LF & (~std::uint64_t{0} << pos) & below_end : 0;
                        // Up to the first line feed (or the end) each text byte folds when col > max - 2.
                        const std::size_t first = lines != 0 ? static_cast<std::size_t>(__builtin_ctzll(lines)) : end;
                        // Mostly nothing folds: not the bytes before the first line feed
                        // nor the line feed itself. Then the segment goes whole.
                        if (lines != 0 && col + static_cast<long>(first - pos) <= max - 2) {
                            copy64(q + pos, o);
                            o += end - pos;
                            pos = end;
                            col = static_cast<long>(end - 1) - (63 - __builtin_clzll(lines));
                        } else {
                            while (pos < first) {
                                if (col > max - 2) {
                                    put2('~', '\n');
                                    col = 0;
                                }
                                const std::size_t k =
                                    std::min<std::size_t>(first - pos, static_cast<std::size_t>(max - 1 - col));
                                copy64(q + pos, o);
                                o += k;
                                pos += k;
                                col += static_cast<long>(k);
                            }
                            if (lines != 0) {
                                // The first line feed folds like a text byte; after it no
                                // line reaches the maximum, and the count starts at the last.
                                if (col > max - 2) {
                                    put2('~', '\n');
                                    col = 0;
                                }
                                copy64(q + pos, o);
                                o += end - pos;
                                pos = end;
                                col = static_cast<long>(end - 1) - (63 - __builtin_clzll(lines));
                            }
                        }
                    }
                    if (pos == 64) break;
                    const std::uint8_t b = q[pos];
                    if (b < 0x80) {  // a tilde, or with folding a line feed
                        if (folding && (col > max - 2 || (b == 0x7E && col > max - 3))) {
                            put2('~', '\n');
                            col = 0;
                        }
                        if (b == 0x7E) {
                            put2('~', '~');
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
                    if (folding && col > max - 7) {
                        put2('~', '\n');
                        col = 0;
                    }
                    mode = Code::section(((U >> pos) & 1) != 0);
                    put2('~', static_cast<char>(mode));
                    col += 2;
                }
                // Pairs from pos, leads at pos's parity, up to the first lead
                // position that holds no lead of this section; at the block's end
                // a lead waits for its trail in the next block.
                const std::uint64_t ahead = ~std::uint64_t{0} << pos;  // bits pos..63
                const std::uint64_t leads = ahead & ((pos & 1) != 0 ? 0xAAAAAAAAAAAAAAAAull : 0x5555555555555555ull);
                std::uint64_t ends = leads & ~L;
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
                if (!folding || col + static_cast<long>(even - pos) <= max - 3) {
                    Code::template store<V>(q + pos, o, mode, even - pos);
                    o += even - pos;
                    col += static_cast<long>(even - pos);
                    pos = even;
                }
                while (pos < even) {
                    // Each pair in a section folds when col > max - 5.
                    if (col > max - 5) {
                        put2('~', '}');
                        put2('~', '\n');
                        put2('~', static_cast<char>(mode));
                        col = 2;
                    }
                    const std::size_t k =
                        std::min<std::size_t>(even - pos, 2 * static_cast<std::size_t>((max - 5 - col) / 2 + 1));
                    Code::template store<V>(q + pos, o, mode, k);
                    o += k;
                    pos += k;
                    col += static_cast<long>(k);
                }
                if (bad || end == 64) break;  // at 64 the run may go on in the next block
                if (q[pos] < 0x80) {
                    put2('~', '}');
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
                if (folding && col > max - 5) {
                    put2('~', '}');
                    put2('~', '\n');
                    col = 0;
                }
                mode = Code::section(((U >> pos) & 1) != 0);
                put2('~', static_cast<char>(mode));
                Code::template store<V>(q + pos, o, mode, 2);
                o += 2;
                pos += 2;
                col += 4;
            }
            i += pos;
            if (bad || pos == 0) break;
        }
    }
    return i;
}

// One loop for each: the tests of folding vanish from the other.
template <class Code, int W>
inline std::size_t text_to_tilde(const std::uint8_t* p, std::size_t n, std::uint8_t*& o, std::size_t room, state& mode,
                                 bool folding, long max, long& col) {
    return folding ? text_to_tilde<Code, W, true>(p, n, o, room, mode, max, col)
                   : text_to_tilde<Code, W, false>(p, n, o, room, mode, max, col);
}

// HZ+ pairs (masked) to Big5 in 16-bit lanes, first byte low, for the plane
// whose first lead is base; lanes that hold no valid pair give garbage (in
// unsigned lanes, where it wraps).
template <class V>
[[gnu::always_inline]] inline typename V::u8 hzplus_lanes_to_big5(typename V::u8 v, std::uint16_t base) {
    using U = typename V::u16;
    using I = typename V::i16;
    const U pairs = reinterpret_cast<U>(v);
    const U code = (pairs & 0xFF) * V::opaque(U{} + 94) + (pairs >> 8) - 0x21 * 95;
    const U row = V::mulhi(code, U{} + by157_factor) >> by157_shift;
    const U column = code - row * 157;
    // Columns 0-62 are trails 0x40-0x7E, columns 63-156 trails 0xA1-0xFE (a
    // valid column compares as a signed lane).
    const U skip = reinterpret_cast<U>(reinterpret_cast<I>(column) > 62) & 0x22;
    const std::uint16_t bias = static_cast<std::uint16_t>(base | 0x40 << 8);
    return reinterpret_cast<typename V::u8>((row | (column + skip) << 8) + bias);
}

// The two decoders' sides of the block kernel below: their native sections,
// the first bytes a pair of each may have (masked; past them the caller
// decides), and a block of pairs stored in 8-bit form.
struct gb_sections {
    static constexpr bool planes = false;
    static constexpr bool is_native(state s) { return s == state::gb; }
    template <class V>
    static typename V::u8 first(typename V::u8 v, bool) {
        return V::within(v, V::splat(0x21), V::splat(0x77));  // past 0x77: the white square
    }
    template <class V>
    static void store(const std::uint8_t* q, std::uint8_t* o, typename V::u8 m, state, std::size_t) {
        for (int b = 0; b < 64 / V::size; ++b)
            V::store(o + b * V::size, (V::load(q + b * V::size) & m) | V::splat(0x80));
    }
};

struct big5_sections {
    static constexpr bool planes = true;
    static constexpr bool is_native(state s) { return s == state::lower || s == state::upper; }
    // Upper-plane first bytes past 0x7A may pass the plane's last code.
    template <class V>
    static typename V::u8 first(typename V::u8 v, bool upper) {
        return V::within(v, V::splat(0x21), V::splat(upper ? 0x7A : 0x7D));
    }
    // Only the vectors that hold the n bytes: the mapping costs.
    template <class V>
    static void store(const std::uint8_t* q, std::uint8_t* o, typename V::u8 m, state s, std::size_t n) {
        const std::uint16_t base = s == state::upper ? upper_plane_base : lower_plane_base;
        for (std::size_t b = 0; b < n; b += V::size) V::store(o + b, hzplus_lanes_to_big5<V>(V::load(q + b) & m, base));
    }
};

// A tilde stream to 8-bit text in 64-byte blocks, for the text state and the
// decoder's native sections: each block is masked and classified once
// (tildes, valid first bytes, valid second bytes); text runs and runs of pairs
// are walked with count-trailing-zeros and stored 64 bytes at a time, and the
// escapes that need no report ("~~", "~\n", a native opening, and "~}" or
// another native opening inside a native section) are taken in place. It
// stops at anything else (left to the caller), and where fewer than 128 input
// bytes or 192 bytes of output room remain; it returns the bytes taken and
// adds what it wrote to o. seen is ORed with the raw bytes of every block it
// looks at.
template <class Code, int W>
inline std::size_t tilde_to_text(const std::uint8_t* p, std::size_t n, std::uint8_t*& o, std::size_t room, state& st,
                                 std::uint8_t mask, bool keep_line_breaks, unsigned& seen) {
    std::size_t i = 0;
    if constexpr (W != 0 && simd::bits_per_byte == 1) {  // one bit a byte: 64 bytes fill a mask
        using V = simd::bytes<W>;
        const auto m = V::splat(mask), tilde = V::splat(0x7E), top = V::splat(0x80);
        const auto low = V::splat(0x21), second_hi = V::splat(0x7E);
        std::uint8_t* const o_begin = o;
        auto raw_bits = V::splat(0);
        if (st != state::text && !Code::is_native(st)) return 0;
        while (n - i >= 128 && room - static_cast<std::size_t>(o - o_begin) >= 192) {
            const std::uint8_t* const q = p + i;
            // First bytes of each plane (F_upper only for a code with two).
            std::uint64_t T = 0, F_lower = 0, F_upper = 0, S = 0;
            for (int b = 0; b < 64 / W; ++b) {
                const auto raw = V::load(q + b * W);
                raw_bits |= raw;
                const auto v = raw & m;
                T |= V::bits(V::lanes(v == tilde)) << (b * W);
                F_lower |= V::bits(Code::template first<V>(v, false)) << (b * W);
                if constexpr (Code::planes) F_upper |= V::bits(Code::template first<V>(v, true)) << (b * W);
                S |= V::bits(V::within(v, low, second_hi)) << (b * W);
            }
            std::size_t pos = 0;
            bool stop = false;
            while (pos < 64) {
                const std::uint64_t ahead = ~std::uint64_t{0} << pos;  // bits pos..63
                if (st == state::text) {
                    const std::uint64_t t = T & ahead;
                    const std::size_t end = t != 0 ? static_cast<std::size_t>(__builtin_ctzll(t)) : 64;
                    for (int b = 0; b < 64 / W; ++b) V::store(o + b * W, V::load(q + pos + b * W) & m);
                    o += end - pos;
                    pos = end;
                    if (pos == 64) break;
                    const int y = q[pos + 1] & mask;  // within the input: n - i >= 128
                    if (y == '~') {
                        *o++ = '~';
                    } else if (y == '\n') {
                        if (keep_line_breaks) *o++ = '\n';
                    } else if (Code::is_native(static_cast<state>(y))) {
                        st = static_cast<state>(y);
                    } else {
                        stop = true;
                        break;
                    }
                    pos += 2;
                    continue;
                }
                // Pairs from pos: first bytes at pos's parity, second bytes at the other.
                const std::uint64_t firsts = (pos & 1) != 0 ? 0xAAAAAAAAAAAAAAAAull : 0x5555555555555555ull;
                const std::uint64_t F = Code::planes && st == state::upper ? F_upper : F_lower;
                const std::uint64_t wrong = ((firsts & ~F) | (~firsts & ~S)) & ahead;
                const std::size_t end =
                    wrong != 0 ? pos + ((static_cast<std::size_t>(__builtin_ctzll(wrong)) - pos) & ~std::size_t{1})
                               : pos + ((64 - pos) & ~std::size_t{1});
                Code::template store<V>(q + pos, o, m, st, end - pos);
                o += end - pos;
                pos = end;
                if (wrong == 0) break;  // the run may go on in the next block
                // A first byte that is no pair's: "~}" and native openings are
                // taken, the rest is the caller's.
                const int x = q[pos] & mask, y = q[pos + 1] & mask;
                if (x != '~' || (y != '}' && !Code::is_native(static_cast<state>(y)))) {
                    stop = true;
                    break;
                }
                st = static_cast<state>(y);
                pos += 2;
            }
            i += pos;
            if (stop || pos == 0) break;
        }
        if (V::bits(V::lanes(raw_bits >= top)) != 0) seen |= 0x80;
    }
    return i;
}

// Big5 characters whose leads all lie in plane pl to HZ+ pairs of that
// plane's section, W/2 pairs a block in 16-bit lanes, lead in the low byte.
// A block is mapped whole, bad lanes into garbage that is written over, and
// the run ends at its first bad pair.
template <int W>
inline std::size_t big5_pairs_to_hzplus(const std::uint8_t* p, std::uint8_t* o, std::size_t n, plane pl) {
    const int lo = pl == plane::upper ? upper_plane_base : lower_plane_base;
    const int hi = pl == plane::upper ? 0xFE : upper_plane_base - 1;
    std::size_t k = 0;
    if constexpr (W != 0) {
        using V = simd::bytes<W>;
        const auto lo_a = V::splat2(static_cast<std::uint8_t>(lo), 0x40);
        const auto hi_a = V::splat2(static_cast<std::uint8_t>(hi), 0x7E);
        const auto lo_b = V::splat2(static_cast<std::uint8_t>(lo), 0xA1);
        const auto hi_b = V::splat2(static_cast<std::uint8_t>(hi), 0xFE);
        for (; k + W <= n; k += W) {
            const auto v = V::load(p + k);
            const std::uint64_t bad = V::bits(~(V::within(v, lo_a, hi_a) | V::within(v, lo_b, hi_b)));
            V::store(o + k, big5_lanes_to_hzplus<V>(v, static_cast<std::uint16_t>(lo)));
            if (bad != 0) return k + (V::first(bad) & ~std::size_t{1});
        }
    }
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
template <int W>
inline std::size_t hzplus_pairs_to_big5(const std::uint8_t* p, std::uint8_t* o, std::size_t n, plane pl,
                                        std::uint8_t mask, unsigned& seen) {
    std::size_t k = 0;
    if constexpr (W != 0) {
        using V = simd::bytes<W>;
        // Blocks whose first bytes stop short of the upper plane's last row need
        // no test of the result.
        const auto m = V::splat(mask), low = V::splat(0x21);
        const auto high = V::splat2(pl == plane::upper ? 0x7A : 0x7D, 0x7E);
        const std::uint16_t base = pl == plane::upper ? upper_plane_base : lower_plane_base;
        auto raw_bits = V::splat(0);
        for (; k + W <= n; k += W) {
            const auto raw = V::load(p + k);
            raw_bits |= raw;
            const auto v = raw & m;
            const std::uint64_t bad = V::bits(~V::within(v, low, high));
            // W/2 pairs in 16-bit lanes; bad lanes give garbage that is written over.
            V::store(o + k, hzplus_lanes_to_big5<V>(v, base));
            if (bad != 0) {
                // The scalar loop takes over at the first lane the block test
                // refused; in the upper plane's last row that pair may yet be good.
                k += V::first(bad) & ~std::size_t{1};
                break;
            }
        }
        if (V::bits(V::lanes(raw_bits >= V::splat(0x80))) != 0) seen |= 0x80;
    }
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
