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
#include "wen/unicode_common.hpp"

namespace wen {

// Takes a saved number apart by the layout that access::make writes and accepts it only if the
// fields agree. The text state is stored as 0, so 0 passes beside the three section values.
unicode_state unicode_state::from_value(std::uint64_t value) {
    const std::uint64_t tilde = value & access::tilde_bits;
    const std::size_t count = (value >> access::count_shift) & 3;
    const bool utf16 = (value & access::utf16_bit) != 0;
    const std::uint64_t units = value >> access::units_shift;
    const bool known_tilde = tilde == 0 || tilde == static_cast<std::uint64_t>(unicode::state::gb) ||
                             tilde == static_cast<std::uint64_t>(unicode::state::lower) ||
                             tilde == static_cast<std::uint64_t>(unicode::state::upper);
    // The limit follows from the count: no waiting bytes gives 1 << 0 = 1, so the units must be 0;
    // one byte allows up to 0xFF, three up to 0xFFFFFF. With the UTF-16 bit set, one 16-bit unit
    // waits, and a count other than 1 is refused below.
    const std::uint64_t unit_limit = utf16 ? 0x10000 : std::uint64_t{1} << (8 * count);
    // 0xF800 covers bits 11 to 15, which no field uses. A number with one of them set is refused,
    // so that equal states keep equal numbers.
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
            // The one description that depends on the format; for the other kinds f is not looked
            // at.
            return f == format::hz ? "a character not in GB 2312" : "a character not in Big5";
        case fault_kind::ill_formed:
            return "code units that are no character";
    }
    // Reached by a value outside the enumerators, such as one cast from a number; the enumerators
    // all return above.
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

// Chosen by the size of the code unit, so the one decode_with template serves char, char16_t and
// char32_t.
template <class Char>
constexpr unicode::form form_of = sizeof(Char) == 1   ? unicode::form::utf8
                                  : sizeof(Char) == 2 ? unicode::form::ucs2
                                                      : unicode::form::ucs4;

// U+FFFD in each form.
std::size_t put_replacement(char* o) {
    // U+FFFD in UTF-8, three bytes. The caller has checked the room; the count returned must match
    // replacement_units, which that check uses.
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
    // These two kinds are taken over as the layer names them; the others are told apart below by
    // length, first byte and following state.
    switch (f.what) {
        case unicode::fault::kind::eight_bit:
            return fault_kind::eight_bit;
        case unicode::fault::kind::unmapped:
            return fault_kind::unmapped;
        default:
            break;
    }
    // Must come first: with a length of 0, the first byte is the control byte that is kept, not a
    // part of the fault.
    if (f.length == 0) return fault_kind::section_cut;
    // Tested before the state after the fault: in "ab~cd" the text state goes on past the tilde,
    // and the next line alone would call that a cut section.
    if (first == '~') return fault_kind::invalid_escape;
    return f.after == unicode::state::text ? fault_kind::section_cut : fault_kind::invalid_pair;
}

// A call's bytes of loop output: on the stack for a small input, else 64
// KiB on the heap, which fewer, larger loop calls repay.
constexpr std::size_t small_call = 4096, large_call = 64 * 1024;

template <class Char>
conversion decode_with(format f, std::string_view input, Char* out, std::size_t room, unicode_state& state, on_fault at,
                       bool last) {
    // Throws on a state with waiting units before anything is written. The caller's state is
    // stored again only at the end, so an exception leaves it as it was.
    unicode::state st = tilde_of_call_state(state);
    // Both this buffer and the heap one have pass_pad bytes beyond the size given to the decoder
    // below, so the two sizes must be changed together.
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
    // Each round converts up to a fault, the end of the input or the end of the room; convert
    // moves p and o itself. A fault is then dealt with here and the loop goes on behind it.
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
            // Without last, p still stands at the tilde or first byte that waits, so read leaves
            // it out and the caller passes it again. With last, all that is left becomes one fault
            // that keeps nothing, and the next round starts at e.
            if (!last) break;
            where = {unicode::fault::kind::none, 0, static_cast<std::size_t>(e - p), 0, st};
        }
        const fault_kind kind = s == unicode::status::incomplete_input ? fault_kind::truncated : kind_of(where, *p);
        const fault here{kind, static_cast<std::uint64_t>(p - begin), where.length, where.kept,
                         access::make(where.after)};
        // Recorded before the room is checked, so a call that ends full may report a fault it has
        // not passed. The next call meets it again; faults counts it once, since the count goes up
        // only when the fault is passed.
        if (!r.first) r.first = here;
        // p and st still stand before the fault, so read equals the fault's position and the state
        // returned is the one in force there.
        if (at == on_fault::stop) break;
        auto* q = reinterpret_cast<Char*>(o);
        // Counted in code units for the replacement and the kept text together, so both are
        // written or neither. For "ab~cd" to UTF-8, three bytes of U+FFFD and the kept "c" need 4;
        // to UTF-16 they need 2.
        const std::size_t need = (at == on_fault::replace ? replacement_units<Char> : 0) + where.kept;
        if (static_cast<std::size_t>(reinterpret_cast<Char*>(oe) - q) < need) {
            r.full = true;
            break;
        }
        if (at == on_fault::replace) q += put_replacement(q);
        // What the recovery keeps is text, ASCII: a character a byte.
        for (std::size_t k = 0; k < where.kept; ++k) *q++ = static_cast<Char>(p[where.length + k]);
        o = reinterpret_cast<unsigned char*>(q);
        // Past the kept text too, since it has just been copied. In "ab~cd" p goes from 2 to 4,
        // and the next round begins at "d".
        p += where.length + where.kept;
        st = where.after;
        ++r.faults;
    }
    r.read = static_cast<std::size_t>(p - begin);
    // Both pointers are taken as Char, so this counts code units, not bytes.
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
    // Must come before the test of c[1], which would read past the end here. The kind given holds
    // if the input ends; encode_round turns the fault into a wait if more may follow.
    if (high && left == 1) return {fault_kind::ill_formed, 1, true};
    // The pair is one fault of two units, so D83D DE00 gives one "?" and not two.
    if (high && c[1] >= 0xDC00 && c[1] <= 0xDFFF) return {fault_kind::unencodable, 2, false};
    return {high || low ? fault_kind::ill_formed : fault_kind::unencodable, 1, false};
}
// A UTF-32 unit is a whole value, so the length is 1 and nothing can be left half read.
char_fault classify(const char32_t* c, std::size_t) {
    const bool none = *c > 0x10FFFF || (*c >= 0xD800 && *c <= 0xDFFF);
    return {none ? fault_kind::ill_formed : fault_kind::unencodable, 1, false};
}

// One round of the layer's encoder over [p, e): the status, and for a fault
// what it is.
template <class Unit>
unicode::status encode_round(unicode::encoder& c, unicode::state& st, const Unit*& p, const Unit* e, unsigned char*& o,
                             unsigned char* oe, bool last, char_fault& bad) {
    // UTF-8 has a function of its own that reports a fault's length and whether it is ill-formed.
    // For the wider units the layer tells only that it stopped, and classify works out the rest
    // from the units at p.
    if constexpr (sizeof(Unit) == 1) {
        const auto* q = reinterpret_cast<const unsigned char*>(p);
        unicode::encoder::utf8_fault f;
        unicode::status s = c.convert_utf8(st, q, reinterpret_cast<const unsigned char*>(e), o, oe, f);
        p = reinterpret_cast<const Unit*>(q);
        if (s == unicode::status::incomplete_input && last) {
            // The start of a sequence that the input ends inside: ill-formed.
            s = unicode::status::illegal_input;
            // All that is left counts as one fault: an input ending in E4 B8, the start of a
            // three-byte sequence, gives length 2 and a single "?".
            f = {static_cast<std::size_t>(e - p), true};
        }
        // Set after every round, but it has a meaning only with illegal_input, the one status for
        // which encode_with reads it.
        bad = {f.ill_formed ? fault_kind::ill_formed : fault_kind::unencodable, f.length, false};
        return s;
    } else {
        const auto* q = reinterpret_cast<const unsigned char*>(p);
        std::size_t skipped = 0;
        unicode::status s = c.convert(st, q, reinterpret_cast<const unsigned char*>(e), o, oe, skipped, sizeof(Unit));
        p = reinterpret_cast<const Unit*>(q);
        if (s == unicode::status::illegal_input) {
            bad = classify(p, static_cast<std::size_t>(e - p));
            // The high surrogate stays unread: encode_with ends on this status without moving p,
            // and the caller passes the unit again with the next part.
            if (bad.ends_inside && !last) s = unicode::status::incomplete_input;
        }
        return s;
    }
}

template <class Unit>
conversion encode_with(format f, std::basic_string_view<Unit> input, char* out, std::size_t room, unicode_state& state,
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
        // The input is used up or ends inside a character. The section is closed only in the first
        // case and only with last. If the "~}" finds no room, the call ends full with all input
        // read, and a further call with empty input and last writes it.
        if (s != unicode::status::illegal_input) {
            if (s == unicode::status::empty_input && last && !c.finish(st, o, oe)) r.full = true;
            break;
        }
        // The state after a fault is the state before it, since encoding keeps no text from a
        // fault; a section that is open stays open when the character is skipped.
        const fault here{bad.kind, static_cast<std::uint64_t>(p - begin), bad.length, 0, access::make(st)};
        if (!r.first) r.first = here;
        if (at == on_fault::stop) break;
        if (at == on_fault::replace) {
            // "?" as the encoder writes a text byte: after the "~}" that
            // closes a section.
            const unsigned char question[] = {'?'};
            const unsigned char* q = question;
            std::size_t skipped = 0;
            // Works on copies of the state and the output position, so that a "?" without room
            // leaves st and o untouched and the next call can start again at the same character.
            unicode::state next = st;
            unsigned char* written = o;
            // The unit width is 1 whatever Unit is, because the "?" is given as a single byte.
            if (c.convert(next, q, question + 1, written, oe, skipped, 1) == unicode::status::full_output) {
                r.full = true;
                break;
            }
            o = written;
            st = next;
        }
        // Reached with replace and with skip; the length is at least 2 for a surrogate pair, so
        // its low half is not met again as a lone one.
        p += bad.length;
        ++r.faults;
    }
    r.read = static_cast<std::size_t>(p - begin);
    r.written = static_cast<std::size_t>(reinterpret_cast<char*>(o) - out);
    // Goes with read and written: a caller continues from all three together, or a section would
    // be opened twice or not closed.
    state = access::make(st);
    return r;
}

}  // namespace

// The type of out picks the instance of decode_with, here and in the two functions after it.
conversion decode_utf8(format f, std::string_view input, char* out, std::size_t room, unicode_state& state, on_fault at,
                       bool last) {
    return decode_with(f, input, out, room, state, at, last);
}
conversion decode_utf16(format f, std::string_view input, char16_t* out, std::size_t room, unicode_state& state,
                        on_fault at, bool last) {
    return decode_with(f, input, out, room, state, at, last);
}
conversion decode_utf32(format f, std::string_view input, char32_t* out, std::size_t room, unicode_state& state,
                        on_fault at, bool last) {
    return decode_with(f, input, out, room, state, at, last);
}
// The view's character type picks the instance of encode_with, here and in the two functions after
// it.
conversion encode_utf8(format f, std::string_view utf8, char* out, std::size_t room, unicode_state& state, on_fault at,
                       bool last) {
    return encode_with(f, utf8, out, room, state, at, last);
}
conversion encode_utf16(format f, std::u16string_view utf16, char* out, std::size_t room, unicode_state& state,
                        on_fault at, bool last) {
    return encode_with(f, utf16, out, room, state, at, last);
}
conversion encode_utf32(format f, std::u32string_view utf32, char* out, std::size_t room, unicode_state& state,
                        on_fault at, bool last) {
    return encode_with(f, utf32, out, room, state, at, last);
}

// The guess sets only the first room, not the result: 100 bytes get 100 * 1.5 + 16 = 166. The
// bound is 303, so a call may end full; append_to then goes on with 332 more.
std::string decode_utf8(format f, std::string_view input, on_fault at, fault* first) {
    return unicode_common::whole<std::string>(input, unicode_common::decode_guess<char>, first,
                                              unicode_common::decoder_of<char>(f, at));
}
// With a guess of 1.0, 100 bytes get room for 116 units, above the bound of 101, so the first room
// suffices.
std::u16string decode_utf16(format f, std::string_view input, on_fault at, fault* first) {
    return unicode_common::whole<std::u16string>(input, unicode_common::decode_guess<char16_t>, first,
                                                 unicode_common::decoder_of<char16_t>(f, at));
}
std::u32string decode_utf32(format f, std::string_view input, on_fault at, fault* first) {
    return unicode_common::whole<std::u32string>(input, unicode_common::decode_guess<char32_t>, first,
                                                 unicode_common::decoder_of<char32_t>(f, at));
}
// With stop, whole makes a second call with empty input, which writes the "~}" of a section still
// open at the fault, so the string returned ends in the text state.
std::string encode_utf8(format f, std::string_view utf8, on_fault at, fault* first) {
    return unicode_common::whole<std::string>(utf8, unicode_common::encode_guess, first,
                                              unicode_common::encoder_of<char>(f, at));
}
std::string encode_utf16(format f, std::u16string_view utf16, on_fault at, fault* first) {
    return unicode_common::whole<std::string>(utf16, unicode_common::encode_guess, first,
                                              unicode_common::encoder_of<char16_t>(f, at));
}
// The guess counts input units, not bytes: 100 characters of UTF-32 get 166 bytes at first, and
// more if a call ends full.
std::string encode_utf32(format f, std::u32string_view utf32, on_fault at, fault* first) {
    return unicode_common::whole<std::string>(utf32, unicode_common::encode_guess, first,
                                              unicode_common::encoder_of<char32_t>(f, at));
}

}  // namespace wen
