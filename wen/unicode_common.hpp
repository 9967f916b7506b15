// What the library's Unicode functions (wen/unicode.cpp) and its classes
// (wen/unicode_parts.cpp) share: the number of a state, and text appended
// to a string that grows as the conversion needs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "unicode/decoding.hpp"
#include "wen/unicode.hpp"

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

namespace unicode_common {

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

// The buffer functions of each form, as append_to calls them.
inline conversion decode_into(format f, std::string_view in, char* o, std::size_t room, unicode_state& s, on_fault at,
                              bool last) {
    return decode_utf8(f, in, o, room, s, at, last);
}
inline conversion decode_into(format f, std::string_view in, char16_t* o, std::size_t room, unicode_state& s,
                              on_fault at, bool last) {
    return decode_utf16(f, in, o, room, s, at, last);
}
inline conversion decode_into(format f, std::string_view in, char32_t* o, std::size_t room, unicode_state& s,
                              on_fault at, bool last) {
    return decode_utf32(f, in, o, room, s, at, last);
}
inline conversion encode_into(format f, std::string_view in, char* o, std::size_t room, unicode_state& s, on_fault at,
                              bool last) {
    return encode_utf8(f, in, o, room, s, at, last);
}
inline conversion encode_into(format f, std::u16string_view in, char* o, std::size_t room, unicode_state& s,
                              on_fault at, bool last) {
    return encode_utf16(f, in, o, room, s, at, last);
}
inline conversion encode_into(format f, std::u32string_view in, char* o, std::size_t room, unicode_state& s,
                              on_fault at, bool last) {
    return encode_utf32(f, in, o, room, s, at, last);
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

}  // namespace unicode_common
}  // namespace wen
