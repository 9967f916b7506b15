// The library's Unicode functions, over the Unicode layer of unicode/: its
// decoder and encoder stop at each fault, and what stands in a fault's
// place (nothing, U+FFFD or "?", and the text it keeps) is written here,
// once, for every binding.
#include "wen/unicode.hpp"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "unicode/decoding.hpp"
#include "unicode/encoding.hpp"

namespace wen {

// The number of a state: its tilde state (0 for the text state, else the
// byte that names the section), and in the classes what waits for the next
// part: its count in bits 8-9 and its code units from bit 16 (bytes, or one
// UTF-16 unit with bit 10 set).
struct unicode_state_access {
    static constexpr std::uint64_t tilde_bits = 0xFF, count_shift = 8, utf16_bit = 1u << 10, units_shift = 16;

    static unicode::state tilde_of(unicode_state s) {
        const auto v = static_cast<int>(s.value_ & tilde_bits);
        return v == 0 ? unicode::state::text : static_cast<unicode::state>(v);
    }
    static std::size_t waiting(unicode_state s) { return (s.value_ >> count_shift) & 3; }
    static bool waits_utf16(unicode_state s) { return (s.value_ & utf16_bit) != 0; }
    static std::uint32_t units(unicode_state s) { return static_cast<std::uint32_t>(s.value_ >> units_shift); }
    static unicode_state make(unicode::state st, std::size_t count = 0, std::uint32_t units = 0, bool utf16 = false) {
        const std::uint64_t tilde = st == unicode::state::text ? 0 : static_cast<std::uint64_t>(st);
        return unicode_state(tilde | count << count_shift | (utf16 ? utf16_bit : 0) |
                             static_cast<std::uint64_t>(units) << units_shift);
    }
};
using access = unicode_state_access;

unicode_state unicode_state::from_value(std::uint64_t value) {
    const std::uint64_t tilde = value & access::tilde_bits;
    const std::size_t count = (value >> access::count_shift) & 3;
    const bool utf16 = (value & access::utf16_bit) != 0;
    const std::uint64_t units = value >> access::units_shift;
    const bool known_tilde = tilde == 0 || tilde == static_cast<std::uint64_t>(unicode::state::gb) ||
                             tilde == static_cast<std::uint64_t>(unicode::state::lower) ||
                             tilde == static_cast<std::uint64_t>(unicode::state::upper);
    const std::uint64_t unit_limit = utf16 ? 0x10000 : std::uint64_t{1} << (8 * count);
    const bool fits = (value & 0xF800) == 0 && units < unit_limit && (!utf16 || count == 1);
    if (!known_tilde || !fits) throw std::invalid_argument("wen: no state has the number " + std::to_string(value));
    return unicode_state(value);
}

const char* describe(fault_kind kind, format f) noexcept {
    switch (kind) {
        case fault_kind::none:
            return "no fault";
        case fault_kind::invalid_escape:
            return "a tilde that begins no escape";
        case fault_kind::invalid_pair:
            return "no pair";
        case fault_kind::section_cut:
            return "a control byte where a pair is due ends the section";
        case fault_kind::eight_bit:
            return "a byte with the high bit set";
        case fault_kind::unmapped:
            return "a pair with no character";
        case fault_kind::truncated:
            return "unexpected end of data";
        case fault_kind::unencodable:
            return f == format::hz ? "a character not in GB 2312" : "a character not in Big5";
        case fault_kind::ill_formed:
            return "code units that are no character";
    }
    return "no fault";
}

namespace {

unicode::format format_of(format f) { return f == format::hz ? unicode::format::hz : unicode::format::hzplus; }

// A function's state holds no waiting units: it leaves them unread.
unicode::state tilde_of_call_state(unicode_state s) {
    if (access::waiting(s) != 0)
        throw std::invalid_argument("wen: a state with code units waiting is a unicode_decoder's or unicode_encoder's");
    return access::tilde_of(s);
}

template <class Char>
constexpr unicode::form form_of = sizeof(Char) == 1   ? unicode::form::utf8
                                  : sizeof(Char) == 2 ? unicode::form::ucs2
                                                      : unicode::form::ucs4;

// U+FFFD in each form.
std::size_t put_replacement(char* o) {
    o[0] = '\xEF';
    o[1] = '\xBF';
    o[2] = '\xBD';
    return 3;
}
std::size_t put_replacement(char16_t* o) {
    *o = u'\uFFFD';
    return 1;
}
std::size_t put_replacement(char32_t* o) {
    *o = U'\uFFFD';
    return 1;
}
template <class Char>
constexpr std::size_t replacement_units = sizeof(Char) == 1 ? 3 : 1;

// What the layer's fault is, from its first byte: a recovery that keeps
// all (a control byte where a pair is due), or one that ends the section
// where its first byte is no tilde (a first byte before a control byte),
// cuts the section; a tilde begins no escape; the rest is no pair.
fault_kind kind_of(const unicode::fault& f, unsigned char first) {
    switch (f.what) {
        case unicode::fault::kind::eight_bit:
            return fault_kind::eight_bit;
        case unicode::fault::kind::unmapped:
            return fault_kind::unmapped;
        default:
            break;
    }
    if (f.length == 0) return fault_kind::section_cut;
    if (first == '~') return fault_kind::invalid_escape;
    return f.after == unicode::state::text ? fault_kind::section_cut : fault_kind::invalid_pair;
}

// A call's bytes of loop output: on the stack for a small input, else 64
// KiB on the heap, which fewer, larger loop calls repay.
constexpr std::size_t small_call = 4096, large_call = 64 * 1024;

template <class Char>
conversion decode_into(format f, std::string_view input, Char* out, std::size_t room, unicode_state& state, on_fault at,
                       bool last) {
    unicode::state st = tilde_of_call_state(state);
    unsigned char small[small_call + unicode::pass_pad];
    std::unique_ptr<unsigned char[]> large;
    const bool big = input.size() > small_call;
    if (big) large.reset(new unsigned char[large_call + unicode::pass_pad]);
    unicode::decoder d(format_of(f), false, form_of<Char>, big ? large.get() : small, big ? large_call : small_call);

    conversion r;
    const auto* const begin = reinterpret_cast<const unsigned char*>(input.data());
    const unsigned char* p = begin;
    const unsigned char* const e = begin + input.size();
    auto* o = reinterpret_cast<unsigned char*>(out);
    auto* const oe = reinterpret_cast<unsigned char*>(out + room);
    for (;;) {
        std::size_t skipped = 0;
        unicode::fault where;
        const unicode::status s = d.convert(st, p, e, o, oe, skipped, false, nullptr, &where);
        if (s == unicode::status::empty_input) break;
        if (s == unicode::status::full_output) {
            r.full = true;
            break;
        }
        if (s == unicode::status::incomplete_input) {
            if (!last) break;
            where = {unicode::fault::kind::none, 0, static_cast<std::size_t>(e - p), 0, st};
        }
        const fault_kind kind = s == unicode::status::incomplete_input ? fault_kind::truncated : kind_of(where, *p);
        const fault here{kind, static_cast<std::uint64_t>(p - begin), where.length, where.kept,
                         access::make(where.after)};
        if (!r.first) r.first = here;
        if (at == on_fault::stop) break;
        auto* q = reinterpret_cast<Char*>(o);
        const std::size_t need = (at == on_fault::replace ? replacement_units<Char> : 0) + where.kept;
        if (static_cast<std::size_t>(reinterpret_cast<Char*>(oe) - q) < need) {
            r.full = true;
            break;
        }
        if (at == on_fault::replace) q += put_replacement(q);
        // What the recovery keeps is text, ASCII: a character a byte.
        for (std::size_t k = 0; k < where.kept; ++k) *q++ = static_cast<Char>(p[where.length + k]);
        o = reinterpret_cast<unsigned char*>(q);
        p += where.length + where.kept;
        st = where.after;
        ++r.faults;
    }
    r.read = static_cast<std::size_t>(p - begin);
    r.written = static_cast<std::size_t>(reinterpret_cast<Char*>(o) - out);
    state = access::make(st);
    return r;
}

// What a character the encoder has no code for is, in UTF-16 or UTF-32,
// and its code units: a lone surrogate or a value past U+10FFFF is no
// character; two surrogates that pair are one (outside either set).
struct char_fault {
    fault_kind kind;
    std::size_t length;
    bool ends_inside;  // a high surrogate at the end, whose low one may follow
};
char_fault classify(const char16_t* c, std::size_t left) {
    const bool high = *c >= 0xD800 && *c <= 0xDBFF, low = *c >= 0xDC00 && *c <= 0xDFFF;
    if (high && left == 1) return {fault_kind::ill_formed, 1, true};
    if (high && c[1] >= 0xDC00 && c[1] <= 0xDFFF) return {fault_kind::unencodable, 2, false};
    return {high || low ? fault_kind::ill_formed : fault_kind::unencodable, 1, false};
}
char_fault classify(const char32_t* c, std::size_t) {
    const bool none = *c > 0x10FFFF || (*c >= 0xD800 && *c <= 0xDFFF);
    return {none ? fault_kind::ill_formed : fault_kind::unencodable, 1, false};
}

// One round of the layer's encoder over [p, e): the status, and for a fault
// what it is.
template <class Unit>
unicode::status encode_round(unicode::encoder& c, unicode::state& st, const Unit*& p, const Unit* e, unsigned char*& o,
                             unsigned char* oe, bool last, char_fault& bad) {
    if constexpr (sizeof(Unit) == 1) {
        const auto* q = reinterpret_cast<const unsigned char*>(p);
        unicode::encoder::utf8_fault f;
        unicode::status s = c.convert_utf8(st, q, reinterpret_cast<const unsigned char*>(e), o, oe, f);
        p = reinterpret_cast<const Unit*>(q);
        if (s == unicode::status::incomplete_input && last) {
            // The start of a sequence that the input ends inside: ill-formed.
            s = unicode::status::illegal_input;
            f = {static_cast<std::size_t>(e - p), true};
        }
        bad = {f.ill_formed ? fault_kind::ill_formed : fault_kind::unencodable, f.length, false};
        return s;
    } else {
        const auto* q = reinterpret_cast<const unsigned char*>(p);
        std::size_t skipped = 0;
        unicode::status s = c.convert(st, q, reinterpret_cast<const unsigned char*>(e), o, oe, skipped, sizeof(Unit));
        p = reinterpret_cast<const Unit*>(q);
        if (s == unicode::status::illegal_input) {
            bad = classify(p, static_cast<std::size_t>(e - p));
            if (bad.ends_inside && !last) s = unicode::status::incomplete_input;
        }
        return s;
    }
}

template <class Unit>
conversion encode_into(format f, std::basic_string_view<Unit> input, char* out, std::size_t room, unicode_state& state,
                       on_fault at, bool last) {
    unicode::state st = tilde_of_call_state(state);
    unicode::encoder c(format_of(f), false);
    conversion r;
    const Unit* const begin = input.data();
    const Unit* p = begin;
    const Unit* const e = begin + input.size();
    auto* o = reinterpret_cast<unsigned char*>(out);
    auto* const oe = reinterpret_cast<unsigned char*>(out + room);
    for (;;) {
        char_fault bad{};
        const unicode::status s = encode_round(c, st, p, e, o, oe, last, bad);
        if (s == unicode::status::full_output) {
            r.full = true;
            break;
        }
        if (s != unicode::status::illegal_input) {
            if (s == unicode::status::empty_input && last && !c.finish(st, o, oe)) r.full = true;
            break;
        }
        const fault here{bad.kind, static_cast<std::uint64_t>(p - begin), bad.length, 0, access::make(st)};
        if (!r.first) r.first = here;
        if (at == on_fault::stop) break;
        if (at == on_fault::replace) {
            // "?" as the encoder writes a text byte: after the "~}" that
            // closes a section.
            const unsigned char question[] = {'?'};
            const unsigned char* q = question;
            std::size_t skipped = 0;
            unicode::state next = st;
            unsigned char* written = o;
            if (c.convert(next, q, question + 1, written, oe, skipped, 1) == unicode::status::full_output) {
                r.full = true;
                break;
            }
            o = written;
            st = next;
        }
        p += bad.length;
        ++r.faults;
    }
    r.read = static_cast<std::size_t>(p - begin);
    r.written = static_cast<std::size_t>(reinterpret_cast<char*>(o) - out);
    state = access::make(st);
    return r;
}

// Appends what convert(input, out, room, state, last) makes of input to
// s, growing s as it needs: first to a guess for text of the common kind
// (guess units per input unit), then by doubling where a call ends full.
// Returns the conversion over all of input, positions from its start.
template <class String, class Input, class Convert>
conversion append_to(String& s, Input input, double guess, unicode_state& state, bool last, Convert convert) {
    conversion total;
    const std::size_t start = s.size();
    std::size_t room = static_cast<std::size_t>(static_cast<double>(input.size()) * guess) + 16;
    for (;;) {
        const std::size_t used = s.size();
        s.resize(used + room);
        const conversion r = convert(input, s.data() + used, room, state, last);
        s.resize(used + r.written);
        if (!total.first && r.first) {
            total.first = r.first;
            total.first.position += total.read;
        }
        total.read += r.read;
        total.faults += r.faults;
        input.remove_prefix(r.read);
        if (!r.full) break;
        room = std::max<std::size_t>(2 * room, 64);
    }
    total.written = s.size() - start;
    return total;
}

// Whole: one input from the start, ended, also where it stops at a fault
// (an encoder closes the section that is open there).
template <class String, class Input, class Convert>
String whole(Input input, double guess, fault* first, Convert convert) {
    String s;
    unicode_state state;
    const conversion r = append_to(s, input, guess, state, true, convert);
    if (r.read < input.size()) append_to(s, Input(), guess, state, true, convert);
    if (first != nullptr) *first = r.first;
    return s;
}

template <class Char>
auto decoder_of(format f, on_fault at) {
    return [f, at](std::string_view in, Char* o, std::size_t room, unicode_state& s, bool last) {
        return decode_into(f, in, o, room, s, at, last);
    };
}
template <class Unit>
auto encoder_of(format f, on_fault at) {
    return [f, at](std::basic_string_view<Unit> in, char* o, std::size_t room, unicode_state& s, bool last) {
        return encode_into(f, in, o, room, s, at, last);
    };
}

// How much output text of the common kind takes for each unit of input:
// GB 2312 and Big5 text is about a third pairs; an HZ pair, two bytes, is
// three bytes of UTF-8 or one unit of UTF-16; a character takes one to
// three bytes of UTF-8 and, through HZ, one byte of ASCII or about three
// bytes for a pair in its section.
template <class Char>
constexpr double decode_guess = sizeof(Char) == 1 ? 1.5 : 1.0;
constexpr double encode_guess = 1.5;

}  // namespace

conversion decode_utf8(format f, std::string_view input, char* out, std::size_t room, unicode_state& state, on_fault at,
                       bool last) {
    return decode_into(f, input, out, room, state, at, last);
}
conversion decode_utf16(format f, std::string_view input, char16_t* out, std::size_t room, unicode_state& state,
                        on_fault at, bool last) {
    return decode_into(f, input, out, room, state, at, last);
}
conversion decode_utf32(format f, std::string_view input, char32_t* out, std::size_t room, unicode_state& state,
                        on_fault at, bool last) {
    return decode_into(f, input, out, room, state, at, last);
}
conversion encode_utf8(format f, std::string_view utf8, char* out, std::size_t room, unicode_state& state, on_fault at,
                       bool last) {
    return encode_into(f, utf8, out, room, state, at, last);
}
conversion encode_utf16(format f, std::u16string_view utf16, char* out, std::size_t room, unicode_state& state,
                        on_fault at, bool last) {
    return encode_into(f, utf16, out, room, state, at, last);
}
conversion encode_utf32(format f, std::u32string_view utf32, char* out, std::size_t room, unicode_state& state,
                        on_fault at, bool last) {
    return encode_into(f, utf32, out, room, state, at, last);
}

std::string decode_utf8(format f, std::string_view input, on_fault at, fault* first) {
    return whole<std::string>(input, decode_guess<char>, first, decoder_of<char>(f, at));
}
std::u16string decode_utf16(format f, std::string_view input, on_fault at, fault* first) {
    return whole<std::u16string>(input, decode_guess<char16_t>, first, decoder_of<char16_t>(f, at));
}
std::u32string decode_utf32(format f, std::string_view input, on_fault at, fault* first) {
    return whole<std::u32string>(input, decode_guess<char32_t>, first, decoder_of<char32_t>(f, at));
}
std::string encode_utf8(format f, std::string_view utf8, on_fault at, fault* first) {
    return whole<std::string>(utf8, encode_guess, first, encoder_of<char>(f, at));
}
std::string encode_utf16(format f, std::u16string_view utf16, on_fault at, fault* first) {
    return whole<std::string>(utf16, encode_guess, first, encoder_of<char16_t>(f, at));
}
std::string encode_utf32(format f, std::u32string_view utf32, on_fault at, fault* first) {
    return whole<std::string>(utf32, encode_guess, first, encoder_of<char32_t>(f, at));
}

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
