// The decoder state machine shared by both decoders. A tilde stream is in one
// of four states; a decoder converts the pairs of its native sections and
// passes the text state and its foreign sections through byte by byte. A Code
// supplies what differs: which sections are native, how a pair converts, the
// full-width space, the 8-bit pairs that "-8" lets through unchanged, and for
// the fast path a kernel that converts a run of valid pairs.
//
// Pass-through states:
//   X (not "~")            X
//   "~~"                   "~"
//   "~\n"                  nothing ("\n" with -t)
//   "~" + native opening   nothing, or "~}" when leaving a foreign section
//   "~}" or other opening  the escape itself; the state it selects
//   "~" + other Y          invalid escape; "~" and Y
// Native sections, X in 0x20-0x7E, then Y:
//   valid pair             the converted pair (or invalid code, substitute)
//   "~}" / native opening  nothing; the state it selects
//   other opening          the escape itself; the state it selects
//   "~" + other Y          invalid code; "~" and Y; text state
//   space + Y              invalid code; Y alone
//   X + space              invalid code; the full-width space
//   X + Y outside 0x20-0x7E invalid code; X and Y; text state
// Native sections, X outside 0x20-0x7E:
//   8-bit pair (only -8)   copied unchanged
//   anything else          invalid first byte; X; text state (a byte after an
//                          8-bit lead that is no trail is left for the next step)
// End of input where a first byte is due ends decoding quietly; after a tilde
// or a first byte it is reported once. Every recovery makes exactly one report.
//
// For a caller that needs the place of each fault (the iconv module), the
// loop can instead recover writing only the bytes each recovery keeps as
// text (the byte after a stray tilde, the line feed that ends a section), or
// stop before any step above that recovers: the one place that decides is
// fault() below. It can also stop before an opening escape of a foreign
// section, for a caller that converts those sections itself; the loop is
// then never in a foreign section, so a "~}" in the text state has nothing to
// close in the output and writes nothing.
//
// The per-byte loop is the reference. With Fast, runs that need no decision,
// pass-through bytes other than a tilde and valid pairs of a native section,
// are moved straight between the buffers first (whole blocks first, through
// the block kernel of the Code's sections); the per-byte loop takes over
// at the first byte that needs care and at a buffer's end.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "decode/decoder.hpp"
#include "io/stream.hpp"
#include "tilde/format.hpp"
#include "tilde/kernels.hpp"

namespace wen::decode {

// The fast path: moves pass-through bytes other than a tilde and valid pairs
// of a native section straight between the buffers, and takes the escapes that
// enter and leave native sections. It stops at every other escape, at any
// byte that needs a report, and where either buffer ends, leaving that byte
// to the per-byte loop.
template <class Code, class Unit>
void move_runs(io::input& in, io::output& out, tilde::state& st_ref, int mask, bool keep_line_breaks, unsigned& seen) {
    using tilde::state;
    state st = st_ref;  // a local copy: stores through o could alias the reference
    const std::uint8_t* p = in.data_begin();
    const std::uint8_t* const e = in.data_end();
    std::uint8_t* o = out.room_begin();
    std::uint8_t* const oe = out.room_end();
    // Whole blocks first; the loop below takes the rest run by run.
    p += tilde::blocks::tilde_to_text<typename Code::blocks, Unit>(
        p, static_cast<std::size_t>(e - p), o, oe - o, st, static_cast<std::uint8_t>(mask), keep_line_breaks, seen);

    while (p != e) {
        const std::uint8_t* const before = p;
        const std::size_t n = std::min<std::size_t>(e - p, oe - o);
        std::size_t k = 0;
        if (!Code::is_native(st)) {
            k = tilde::runs::copy_masked_until_tilde<Unit>(p, o, n, static_cast<std::uint8_t>(mask), seen);
            p += k;
            o += k;
            if (e - p < 2 || oe - o < static_cast<long>(tilde::escape_close.size()) ||
                (p[0] & mask) != tilde::tilde_byte)
                break;
            const int y = p[1] & mask;
            if (!Code::is_native(static_cast<state>(y))) break;
            if (st != state::text) {  // leaving a foreign section
                *o++ = '~';
                *o++ = '}';
            }
            seen |= p[0] | p[1];
            st = static_cast<state>(y);
            p += 2;
        } else {
            k = Code::template move_pairs<Unit>(p, o, n, st, mask, seen);
            p += k;
            o += k;
            if (e - p < 2 || (p[0] & mask) != tilde::tilde_byte) break;
            const int y = p[1] & mask;
            if (y != static_cast<int>(state::text) && !Code::is_native(static_cast<state>(y))) break;
            seen |= p[0] | p[1];
            st = static_cast<state>(y);
            p += 2;
        }
        if (p == before) break;
    }
    in.consume(p);
    out.commit(o);
    st_ref = st;
}

// The fast path on the unit chosen at start, in the unit's own function.
template <class Code>
void fast_path(tilde::units::id unit, io::input& in, io::output& out, tilde::state& st, int mask, bool keep_line_breaks,
               unsigned& seen) {
    tilde::units::with(unit, [&]<class Chosen>() {
        using Unit = tilde::units::decoding_unit<Chosen, typename Code::blocks>;
        Unit::enter([&] { move_runs<Code, Unit>(in, out, st, mask, keep_line_breaks, seen); });
    });
}

// The per-byte loop's steps, over its state: each step of two bytes, x and
// the byte after it, returns false where the loop stops.
template <class Code>
class steps {
public:
    using state = tilde::state;

    steps(io::input& in, io::output& out, const settings& s, diagnostics& d, const progress& p)
        : st(p.st), pending(p.pending), mask(s.pass_8bit ? 0xFF : 0x7F), in_(in), out_(out), s_(s), d_(d) {}

    // Where a first byte is due, a byte that begins no step of two: a
    // control byte in a native section.
    bool lone(int x) {
        return fault(
            x, false, [&] { d_.report_invalid_first_byte(x); }, {x}, 1, state::text);
    }

    // In a pass-through state: x is a tilde.
    bool escape(int x, int ym) {
        if (!tilde::is_escape(ym))
            return fault(
                x, true, [&] { d_.report_invalid_escape(ym); }, {'~', ym}, 1, st);
        const auto next = static_cast<state>(ym);
        if (s_.stop_at_foreign && tilde::opens_section(ym) && !Code::is_native(next))
            return stop_before(x, stop::foreign);
        seen |= static_cast<unsigned>(in_.get());
        if (ym == tilde::tilde_byte) {
            out_.put('~');
        } else if (ym == tilde::line_feed_byte) {
            if (s_.keep_line_breaks) out_.put('\n');
        } else {
            if (Code::is_native(next)) {
                if (st != state::text) out_.write(tilde::escape_close);  // leaving a foreign section
            } else if (!(s_.stop_at_foreign && next == state::text)) {
                put2('~', ym);
            }
            st = next;
        }
        return true;
    }

    // In a native section, x printable: a pair, an escape, or a fault of the two.
    bool pair(int x, int ym) {
        const auto invalid_code = [&] { d_.report_invalid_code(x, ym); };
        if (x == tilde::tilde_byte) {
            if (!tilde::selects_state(ym)) return fault(x, true, invalid_code, {'~', ym}, 1, state::text);
            const auto next = static_cast<state>(ym);
            const bool foreign = next != state::text && !Code::is_native(next);
            if (s_.stop_at_foreign && foreign) return stop_before(x, stop::foreign);
            seen |= static_cast<unsigned>(in_.get());
            if (foreign) put2('~', ym);
            st = next;
            return true;
        }
        if (x == ' ') return fault(x, true, invalid_code, {ym}, 1, st);
        if (tilde::is_pair_byte(ym)) {
            tilde::byte_pair p{};
            if (!Code::convert(st, x, ym, p))
                return fault(x, true, invalid_code, {Code::substitute.first, Code::substitute.second}, 0, st);
            seen |= static_cast<unsigned>(in_.get());
            put2(p.first, p.second);
            return true;
        }
        if (ym == ' ')
            return fault(x, true, invalid_code, {Code::full_width_space.first, Code::full_width_space.second}, 0, st);
        return fault(x, true, invalid_code, {x, ym}, 1, state::text);
    }

    // In a native section, x an 8-bit lead, which only -8 lets through: with
    // its trail it is copied; a byte that is no trail is left for the next step.
    bool eight_bit_pair(int x, int y) {
        if (!Code::is_trail(y)) return lone(x);
        in_.get();
        put2(x, y);
        return true;
    }

    state st;
    int pending;
    stop why = stop::none;
    unsigned seen = 0;  // every raw byte read, ORed
    const int mask;     // without -8 every byte is masked to 7 bits before any test, and copied as masked

private:
    void put2(int a, int b) {
        out_.put(static_cast<std::uint8_t>(a));
        out_.put(static_cast<std::uint8_t>(b));
    }
    // The step that begins with first stops before it: an escape that opens
    // a foreign section, or a fault.
    bool stop_before(int first, stop reason) {
        pending = first;
        why = reason;
        return false;
    }
    // Every fault of a step that begins with first: the loop stops before it
    // (false), or reports it, takes the byte after first when the step reads
    // one, writes what its recovery writes, and goes on in the state the
    // recovery leaves. The last kept bytes it writes are bytes of the step
    // that the recovery keeps as text (a byte after a stray tilde, a control
    // byte that ends a section); the rest of the step is the fault itself.
    // Skipping writes the kept bytes alone.
    template <class Report>
    bool fault(int first, bool takes_next, Report report, std::initializer_list<int> writes, std::size_t kept,
               state next) {
        if (s_.faults == at_fault::stop) return stop_before(first, stop::fault);
        if (takes_next) seen |= static_cast<unsigned>(in_.get());
        report();
        const std::size_t from = s_.faults == at_fault::recover ? 0 : writes.size() - kept;
        for (std::size_t i = from; i < writes.size(); ++i) out_.put(static_cast<std::uint8_t>(writes.begin()[i]));
        st = next;
        return true;
    }

    io::input& in_;
    io::output& out_;
    const settings& s_;
    diagnostics& d_;
};

template <class Code, bool Fast>
stop run_machine(io::input& in, io::output& out, const settings& s, diagnostics& d, progress& ref) {
    using tilde::state;
    steps<Code> k(in, out, s, d, ref);
    const tilde::units::id unit = Fast ? tilde::units::chosen() : tilde::units::id::scalar;
    for (;;) {
        int x = k.pending;
        if (x == progress::none) {
            if constexpr (Fast) fast_path<Code>(unit, in, out, k.st, k.mask, s.keep_line_breaks, k.seen);
            x = in.get();
            if (x == io::input::end) break;  // where a first byte is due: a quiet end
            k.seen |= static_cast<unsigned>(x);
            x &= k.mask;
            if (!Code::is_native(k.st)) {
                if (x != tilde::tilde_byte) {
                    out.put(static_cast<std::uint8_t>(x));
                    continue;
                }
            } else if (!tilde::is_printable(x) && !Code::is_lead(x)) {
                if (!k.lone(x)) break;
                continue;
            }
        }
        // x waits for the byte after it.
        const int y = in.peek();
        if (y == io::input::end) {
            if (in.more_follows()) {
                k.pending = x;
                break;
            }
            k.pending = progress::none;
            d.report_unexpected_eof();
            break;
        }
        k.pending = progress::none;
        // Each step decides on the masked byte before it is read, so that a
        // stop leaves it unread.
        const int ym = y & k.mask;
        const bool go_on = !Code::is_native(k.st)   ? k.escape(x, ym)
                           : tilde::is_printable(x) ? k.pair(x, ym)
                                                    : k.eight_bit_pair(x, y);
        if (!go_on) break;
    }
    ref.st = k.st;
    ref.pending = k.pending;
    if (k.mask != 0xFF && (k.seen & 0x80) != 0) d.note_masked();
    return k.why;
}

}  // namespace wen::decode
