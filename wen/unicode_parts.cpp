// The library's Unicode classes, unicode_decoder and unicode_encoder, on
// its buffer functions.
#include <algorithm>
#include <string>

#include "wen/unicode.hpp"
#include "wen/unicode_common.hpp"

namespace wen {

using namespace unicode_common;

// The classes: what waits from one part goes in front of the next, in a
// head of its own with the part's first units, so that the part itself is
// never copied; the head's conversion takes what waited, or (a partial
// character still) all of the head waits on.
namespace {

// The first fault of a part, its position from the start of the input.
void note(fault& first, const conversion& r, std::uint64_t at) {
    if (first || !r.first) return;
    first = r.first;
    first.position += at;
}

// Code units packed as a state keeps them: bytes from the low byte up, or
// one UTF-16 unit.
template <class Unit>
std::uint32_t packed(const Unit* u, std::size_t n) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < n; ++k)
        v |= sizeof(Unit) == 1 ? static_cast<std::uint32_t>(static_cast<unsigned char>(u[k])) << (8 * k)
                               : static_cast<std::uint32_t>(u[k]);
    return v;
}

}  // namespace

void unicode_decoder::reset() noexcept {
    state_ = {};
    position_ = 0;
    faults_ = 0;
    ended_ = false;
}

template <class Out>
fault unicode_decoder::run(std::string_view part, Out& out, bool last) {
    if (ended_) {
        position_ = 0;
        faults_ = 0;
        ended_ = false;
    }
    using Char = typename Out::value_type;
    const auto convert = decoder_of<Char>(format_, at_);
    fault first;
    unicode_state st = access::make(access::tilde_of(state_));
    const auto take = [&](std::string_view in, bool end, std::uint64_t at) {
        const conversion r = append_to(out, in, decode_guess<Char>, st, end, convert);
        faults_ += r.faults;
        note(first, r, at);
        return r;
    };
    const bool stopped_before = at_ == on_fault::stop;
    std::size_t from = 0;  // of the part, where its own conversion begins
    if (access::waiting(state_) != 0) {
        if (part.empty() && !last) return first;
        // A tilde or first byte, and the byte after it: one step.
        const char head[2] = {static_cast<char>(access::units(state_)), part.empty() ? '\0' : part[0]};
        const conversion r =
            take(std::string_view(head, part.empty() ? 1 : 2), last && part.size() <= 1, position_ - 1);
        if (stopped_before && r.first) {
            end_input();
            return first;
        }
        from = r.read > 0 ? r.read - 1 : 0;
        position_ += from;
    }
    const conversion r = take(part.substr(from), last, position_);
    if (stopped_before && r.first) {
        end_input();
        return first;
    }
    // What is left is a tilde or first byte that waits for the next part.
    const std::size_t left = part.size() - from - r.read;
    position_ += r.read + left;
    state_ = access::make(access::tilde_of(st), left, left != 0 ? static_cast<unsigned char>(part.back()) : 0);
    if (last) end_input();
    return first;
}

fault unicode_decoder::decode(std::string_view part, std::string& utf8) { return run(part, utf8, false); }
fault unicode_decoder::decode(std::string_view part, std::u16string& utf16) { return run(part, utf16, false); }
fault unicode_decoder::decode(std::string_view part, std::u32string& utf32) { return run(part, utf32, false); }
fault unicode_decoder::finish(std::string& utf8) { return run({}, utf8, true); }
fault unicode_decoder::finish(std::u16string& utf16) { return run({}, utf16, true); }
fault unicode_decoder::finish(std::u32string& utf32) { return run({}, utf32, true); }

void unicode_encoder::reset() noexcept {
    state_ = {};
    position_ = 0;
    faults_ = 0;
    ended_ = false;
}

template <class In>
fault unicode_encoder::run(In part, std::string& out, bool last) {
    if (ended_) {
        position_ = 0;
        faults_ = 0;
        ended_ = false;
    }
    using Unit = typename In::value_type;
    const auto convert = encoder_of<Unit>(format_, at_);
    fault first;
    unicode_state st = access::make(access::tilde_of(state_));
    const auto take = [&](In in, bool end, std::uint64_t at) {
        const conversion r = append_to(out, in, encode_guess, st, end, convert);
        faults_ += r.faults;
        note(first, r, at);
        return r;
    };
    const bool stopping = at_ == on_fault::stop;
    std::size_t from = 0;
    if (const std::size_t waiting = access::waiting(state_); waiting != 0) {
        if (part.empty() && !last) return first;
        // The units of a partial character, and the part's first units,
        // enough to end it. Units of another form than the part's are
        // ill-formed: a partial character that nothing ends.
        const bool same_form = sizeof(Unit) != 4 && access::waits_utf16(state_) == (sizeof(Unit) == 2);
        if (!same_form) {
            const fault f{fault_kind::ill_formed, position_ - waiting, waiting, 0, st};
            if (!first) first = f;
            if (stopping) {
                end_input();
                return first;
            }
            ++faults_;
            const Unit question[1] = {static_cast<Unit>('?')};
            if (at_ == on_fault::replace) take(In(question, 1), false, 0);
            state_ = st;
            run(part, out, last);
            return first;
        }
        Unit head[8] = {};
        const std::uint32_t units = access::units(state_);
        for (std::size_t k = 0; k < waiting; ++k)
            head[k] = static_cast<Unit>(sizeof(Unit) == 1 ? units >> (8 * k) & 0xFF : units);
        const std::size_t more = std::min<std::size_t>(part.size(), 4);
        std::copy_n(part.data(), more, head + waiting);
        const std::size_t n = waiting + more;
        const conversion r = take(In(head, n), last && part.size() == more, position_ - waiting);
        if (stopping && r.first) {
            end_input();
            return first;
        }
        if (r.read < waiting) {  // still partial: the part was too short to end it
            position_ += more;
            state_ = access::make(access::tilde_of(st), n, packed(head, n), sizeof(Unit) == 2);
            return first;
        }
        from = r.read - waiting;
        position_ += from;
    }
    const conversion r = take(part.substr(from), last, position_);
    if (stopping && r.first) {
        end_input();
        return first;
    }
    const std::size_t left = part.size() - from - r.read;  // a partial character that waits
    position_ += r.read + left;
    state_ = access::make(access::tilde_of(st), left, packed(part.data() + part.size() - left, left),
                          left != 0 && sizeof(Unit) == 2);
    if (last) end_input();
    return first;
}

fault unicode_encoder::encode(std::string_view utf8, std::string& out) { return run(utf8, out, false); }
fault unicode_encoder::encode(std::u16string_view utf16, std::string& out) { return run(utf16, out, false); }
fault unicode_encoder::encode(std::u32string_view utf32, std::string& out) { return run(utf32, out, false); }
fault unicode_encoder::finish(std::string& out) {
    // What waits is ended in the form it came in.
    if (access::waits_utf16(state_)) return run(std::u16string_view(), out, true);
    return run(std::string_view(), out, true);
}

}  // namespace wen
