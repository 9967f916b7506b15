#include "unicode/decoding.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "io/memory.hpp"
#include "tilde/big5/facts.hpp"
#include "tilde/gb/facts.hpp"
#include "unicode/fixed_output.hpp"

namespace wen::unicode {
namespace {

constexpr std::size_t early_room = 256;  // characters left when a round may end

}  // namespace

decoder::decoder(format home, bool ignore, form to, unsigned char* buffer, std::size_t call_size)
    : home_(home), to_(to), buf_(buffer), call_size_(call_size) {
    s_.faults = ignore ? decode::at_fault::skip : decode::at_fault::stop;
    s_.stop_at_foreign = true;
}

// The loop over n bytes from st, at its faults as mode says, the bytes it
// writes in [out, out + room).
decoder::call decoder::run(state st, bool gb, const unsigned char* p, std::size_t n, decode::at_fault mode,
                           unsigned char* out_buffer, std::size_t room) {
    call c;
    decode::progress after;
    after.st = st;
    io::memory_input in(std::string_view(reinterpret_cast<const char*>(p), n), 0, io::followed::by_more);
    fixed_output out(out_buffer, room);
    decode::diagnostics d(decode::hz_texts, false, nullptr);
    decode::settings s = s_;
    s.faults = mode;
    c.why = (gb ? decode::decode_hz : decode::decode_hzplus)(in, out, s, d, after);
    c.bytes = out.size();
    c.skipped = d.count();
    c.after = after.st;
    c.masked = d.masked_8bit();
    if (c.why != decode::stop::none) {
        c.consumed = static_cast<std::size_t>(in.data_begin() - p) - 1;  // the pending byte begins it
    } else {
        c.consumed = n - (after.pending != decode::progress::none ? 1 : 0);
    }
    return c;
}

// The one place that says where a fault is: the loop's call over n bytes,
// cut short at the first fault, its characters mapped into [q, q_end).
decoder::call decoder::decode_until_fault(state st, bool gb, const unsigned char* p, std::size_t n, unsigned char*& q,
                                          const unsigned char* q_end, fault& f) {
    f = {};
    call c = run(st, gb, p, n);
    // A byte with the high bit set, which the loop masks, is a fault: the
    // call is cut before it (before a tilde or first byte just ahead of it,
    // which it would have joined). The loop may have seen such a byte beyond
    // a stop of its own, which then comes first.
    if (c.masked) {
        const auto high =
            static_cast<std::size_t>(std::find_if(p, p + n, [](unsigned char b) { return b >= 0x80; }) - p);
        c = run(st, gb, p, high);
        if (c.why == decode::stop::none) f = {fault::kind::eight_bit, c.consumed, high - c.consumed + 1, 0, c.after};
    }
    if (c.why == decode::stop::fault) {
        const bool native = gb ? tilde::is_gb_section(c.after) : tilde::is_plane_section(c.after);
        const std::size_t step = decode::fault_length(native, p[c.consumed] & 0x7F);
        if (step == 2 && p[c.consumed + 1] >= 0x80) {
            // The loop stopped before the byte after a tilde or first byte,
            // deciding on it masked: the step is a byte with the high bit set
            // and what waits for it, as wherever such a byte comes.
            f = {fault::kind::eight_bit, c.consumed, 2, 0, c.after};
        } else {
            // The recovery as skipping makes it: one step from the fault,
            // its bytes taken, what it keeps written and the state it leaves.
            unsigned char kept[4];
            const call r = run(c.after, gb, p + c.consumed, step, decode::at_fault::skip, kept, sizeof kept);
            f = {fault::kind::recovery, c.consumed, step - r.bytes, r.bytes, r.after};
        }
    } else if (c.why == decode::stop::foreign && p[c.consumed + 1] >= 0x80) {
        // An escape whose second byte has the high bit set opens nothing:
        // the loop masked that byte to decide.
        c.why = decode::stop::none;
        f = {fault::kind::eight_bit, c.consumed, 2, 0, c.after};
    }
    std::memset(buf_ + c.bytes, 0x80, pass_pad);
    const std::size_t mapped = pass_for(gb ? format::hz : format::hzplus, to_)(buf_, c.bytes, q, q_end);
    if (mapped < c.bytes) {
        // A pair with no character: found again in the input by running the
        // loop on ever shorter prefixes until it is left out. The smallest
        // prefix that writes past it ends with its two bytes.
        std::size_t lo = 0, hi = c.consumed;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (run(st, gb, p, mid).bytes >= mapped + 2) {
                hi = mid;
            } else {
                lo = mid + 1;
            }
        }
        c = run(st, gb, p, lo - 2);
        f = {fault::kind::unmapped, lo - 2, 2, 0, c.after};
    }
    return c;
}

status decoder::convert(state& st, const unsigned char*& p, const unsigned char* e, unsigned char*& o,
                        unsigned char* oe, std::size_t& skipped, bool pass_on_early, marks* m, fault* where) {
    unsigned char* const o_start = o;
    bool gb = home_ == format::hz;  // which loop runs in the text state
    bool skipped_any = false;
    const bool ignore = s_.faults == decode::at_fault::skip;
    for (;;) {
        if (p == e) return skipped_any ? status::illegal_input : status::empty_input;
        if (m != nullptr) m->add(p, o, st, skipped);
        if (tilde::is_gb_section(st)) gb = true;
        if (tilde::is_plane_section(st)) gb = false;
        const std::size_t room = static_cast<std::size_t>(oe - o) / longest(to_);  // characters that surely fit
        const std::size_t left = static_cast<std::size_t>(e - p);
        if (pass_on_early && room < early_room && o != o_start) return status::full_output;
        const auto moved = [](const call& c, const fault& f) {
            return c.consumed != 0 || c.why != decode::stop::none || f.what != fault::kind::none;
        };
        // Each byte gives at most one character, so n bytes fit in n characters.
        fault f;
        unsigned char* q = o;
        call c = decode_until_fault(st, gb, p, std::min({left, room, call_size_}), q, oe, f);
        if (!moved(c, f)) {
            // Room for less than a character of the longest kind, or one
            // byte that waits for the next: the next step alone, converted
            // apart and kept if it fits. One byte is a step of its own unless
            // it waits (a tilde or a first byte); two bytes then make at most
            // one character, and an escape none.
            unsigned char spare[8];
            for (const std::size_t n : {std::size_t{1}, std::size_t{2}}) {
                q = spare;
                c = decode_until_fault(st, gb, p, std::min(left, n), q, spare + sizeof spare, f);
                if (moved(c, f)) break;
            }
            if (!moved(c, f)) return status::incomplete_input;
            const auto k = static_cast<std::size_t>(q - spare);
            if (k > static_cast<std::size_t>(oe - o)) return status::full_output;
            std::memcpy(o, spare, k);
            q = o + k;
        }
        o = q;
        p += c.consumed;
        st = c.after;
        skipped += c.skipped;
        skipped_any = skipped_any || c.skipped != 0;
        if (f.what != fault::kind::none) {
            if (!ignore || f.what == fault::kind::recovery) {
                if (where != nullptr) *where = f;
                return status::illegal_input;
            }
            p += f.length;
            ++skipped;
            skipped_any = true;
        } else if (c.why == decode::stop::foreign) {
            // The other format's section: the other loop goes on from its
            // escape, which it reads from the text state.
            st = state::text;
            gb = !gb;
        }
    }
}

}  // namespace wen::unicode
