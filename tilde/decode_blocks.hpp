// The decoders' block kernel: a tilde stream to 8-bit text in 64-byte
// blocks, for the text state and the decoder's native sections. Each block is
// masked and classified once into bitmasks, one bit a byte (tildes, valid
// first bytes, valid second bytes); its text runs and runs of pairs are
// walked with count-trailing-zeros and stored 64 bytes at a time, and the
// escapes that need no report ("~~", "~\n", a native opening, and "~}" or
// another native opening inside a native section) are taken in place. It
// stops at anything else (left to the caller), and where less input or room
// remains than tilde/format.hpp's block margins. seen is ORed with the raw
// bytes of every block it looks at, and with the byte after a block that an
// escape at its last byte takes, so that a byte with the high bit set is
// noticed before the mask clears it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tilde/format.hpp"
#include "tilde/units.hpp"

namespace wen::tilde::blocks {

// What the kernel needs of each code (an adapter of tilde/gb/blocks.hpp or
// tilde/big5/blocks.hpp): its native sections, the first bytes a pair of
// each may have (masked; past them the caller decides), and a block of pairs
// stored in 8-bit form:
//   planes                      whether the code has two plane sections
//   is_native(s)                whether its loop converts section s
//   first<V>(v, upper)          the lanes of the first bytes of its pairs
//   store<V>(q, o, m, s, n)     n bytes from q masked with m at o, pairs of s

// A block's masked bytes as bitmasks: tildes, the first bytes of pairs of
// each plane (upper only for a code with two), and second bytes.
struct section_masks {
    std::uint64_t tildes, first_lower, first_upper, second;
};

template <class Code, class V>
[[gnu::always_inline]] inline section_masks classify(const std::uint8_t* q, typename V::u8 m,
                                                     typename V::u8& raw_bits) {
    typename V::u8 v[64 / V::size];
    for (int b = 0; b < 64 / V::size; ++b) {
        const auto raw = V::load(q + b * V::size);
        raw_bits |= raw;
        v[b] = raw & m;
    }
    section_masks k{0, 0, 0, 0};
    k.tildes = V::mask64([&](int b) { return V::lanes(v[b] == V::splat(tilde_byte)); });
    k.first_lower = V::mask64([&](int b) { return Code::template first<V>(v[b], false); });
    if constexpr (Code::planes) k.first_upper = V::mask64([&](int b) { return Code::template first<V>(v[b], true); });
    k.second = V::mask64([&](int b) { return V::within(v[b], V::splat(pair_byte_first), V::splat(pair_byte_last)); });
    return k;
}

// The block's text runs, pairs and escapes from the state st. Returns the
// bytes taken; stop says it stopped at a byte the caller must decide. An
// escape's second byte may be the one after the block: seen takes it.
template <class Code, class V>
[[gnu::always_inline]] inline std::size_t walk(const std::uint8_t* q, const section_masks& k, typename V::u8 m,
                                               std::uint8_t mask, bool keep_line_breaks, std::uint8_t*& o, state& st,
                                               bool& stop, unsigned& seen) {
    std::size_t pos = 0;
    while (pos < 64) {
        const std::uint64_t ahead = ~std::uint64_t{0} << pos;  // bits pos..63
        if (st == state::text) {
            const std::uint64_t t = k.tildes & ahead;
            const std::size_t end = t != 0 ? static_cast<std::size_t>(__builtin_ctzll(t)) : 64;
            for (int b = 0; b < 64 / V::size; ++b) V::store(o + b * V::size, V::load(q + pos + b * V::size) & m);
            o += end - pos;
            pos = end;
            if (pos == 64) break;
            const int y = q[pos + 1] & mask;  // within the input: the kernel leaves a block more
            seen |= q[pos + 1];
            if (y == tilde_byte) {
                *o++ = tilde_byte;
            } else if (y == line_feed_byte) {
                if (keep_line_breaks) *o++ = line_feed_byte;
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
        static_assert(plane_sections == 2, "a section's first bytes are of one plane or the other");
        const std::uint64_t F = Code::planes && st == state::upper ? k.first_upper : k.first_lower;
        const std::uint64_t wrong = ((firsts & ~F) | (~firsts & ~k.second)) & ahead;
        const std::size_t end = wrong != 0
                                    ? pos + ((static_cast<std::size_t>(__builtin_ctzll(wrong)) - pos) & ~std::size_t{1})
                                    : pos + ((64 - pos) & ~std::size_t{1});
        Code::template store<V>(q + pos, o, m, st, end - pos);
        o += end - pos;
        pos = end;
        if (wrong == 0) break;  // the run may go on in the next block
        // A first byte that is no pair's: "~}" and native openings are
        // taken, the rest is the caller's.
        const int x = q[pos] & mask, y = q[pos + 1] & mask;
        if (x != tilde_byte || (y != static_cast<int>(state::text) && !Code::is_native(static_cast<state>(y)))) {
            stop = true;
            break;
        }
        seen |= q[pos + 1];
        st = static_cast<state>(y);
        pos += 2;
    }
    return pos;
}

// One block by the walk, for a kernel of wider vectors that does not take
// it whole: returns the bytes taken, with stop as walk's; seen as the kernel's.
template <class Code, class V>
[[gnu::always_inline]] inline std::size_t walk_block(const std::uint8_t* q, std::uint8_t mask, bool keep_line_breaks,
                                                     std::uint8_t*& o, state& st, bool& stop, unsigned& seen) {
    const auto m = V::splat(mask);
    auto raw_bits = V::splat(0);
    const section_masks k = classify<Code, V>(q, m, raw_bits);
    if (V::bits(V::lanes(raw_bits >= V::splat(0x80))) != 0) seen |= 0x80;
    return walk<Code, V>(q, k, m, mask, keep_line_breaks, o, st, stop, seen);
}

// A unit's own block kernel for a code, where it has one (AVX-512's for HZ,
// tilde/x86/avx512_decode.hpp): it then runs in place of the one here. A
// unit with kernels of its own runs a code that has none on the unit whose
// run kernels it shares (units::decoding_unit).
template <class Unit, class Code>
struct own_decoder {
    static constexpr bool exists = false;
};

// The kernel: returns the bytes taken and adds what it wrote to o.
template <class Code, class Unit>
inline std::size_t tilde_to_text(const std::uint8_t* p, std::size_t n, std::uint8_t*& o, std::size_t room, state& st,
                                 std::uint8_t mask, bool keep_line_breaks, unsigned& seen) {
    std::size_t i = 0;
    if constexpr (own_decoder<Unit, Code>::exists) {
        return own_decoder<Unit, Code>::tilde_to_text(p, n, o, room, st, mask, keep_line_breaks, seen);
    } else if constexpr (Unit::width != 0) {
        using V = typename Unit::vector;
        const auto m = V::splat(mask);
        std::uint8_t* const o_begin = o;
        auto raw_bits = V::splat(0);
        if (st != state::text && !Code::is_native(st)) return 0;
        while (n - i >= block::input_margin && room - static_cast<std::size_t>(o - o_begin) >= block::decode_room) {
            simd::fetch_ahead_of(p + i);
            const section_masks k = classify<Code, V>(p + i, m, raw_bits);
            bool stop = false;
            const std::size_t pos = walk<Code, V>(p + i, k, m, mask, keep_line_breaks, o, st, stop, seen);
            i += pos;
            if (stop || pos == 0) break;
        }
        if (V::bits(V::lanes(raw_bits >= V::splat(0x80))) != 0) seen |= 0x80;
    }
    return i;
}

}  // namespace wen::tilde::blocks
