// wen/unicode.hpp: HZ and HZ+ to and from Unicode, on the programs' loops.
//
//   decode_utf8, decode_utf16, decode_utf32    HZ or HZ+ to UTF-8, -16, -32
//   encode_utf8, encode_utf16, encode_utf32    UTF-8, -16, -32 to HZ or HZ+
//
// Each comes whole (a string in, a string out) and on buffers of one's own,
// part by part from a state that the call leaves where the part ends; the
// classes unicode_decoder and unicode_encoder keep that state, and what a
// part leaves waiting, for a caller that receives its input in parts.
//
// Characters are those of the C library's GB2312 and BIG5 converters (the
// tables come with the library). A decoder reads all three kinds of
// section in either format, so that mixed streams are read whole; an
// encoder writes the canonical form that wenfold and wenlace write without
// folding.
//
// Faults are values: the kind, where the fault begins (code units of the
// input before it), its length, and the code units after it that stand as
// text. A decoder's fault is what the programs' recovery does not keep as
// text, so that nothing they keep is lost: in "ab~cd" the fault is the
// tilde alone, and "c" stays. A control byte where a pair is due ends the
// section and stays: a fault of no bytes, where the "~}" was missing.
//
// Example:
//   std::string text = wen::decode_utf8(wen::format::hzplus, "~>&d'G~}");  // "中文"
//   wen::fault f;
//   wen::decode_utf8(wen::format::hz, "ab~cd", wen::on_fault::replace, &f);
//   // "ab\uFFFDcd"; f.kind == wen::fault_kind::invalid_escape, f.position == 2, f.length == 1
//
// The header needs C++17 or later.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "wen/wen.hpp"

namespace wen {

// The two formats, each named for the code of its sections: HZ (RFC 1843,
// the MIME name HZ-GB-2312) for GB 2312, HZ+ (HZ-BIG5) for Big5.
enum class format : std::uint8_t { hz, hzplus };

enum class fault_kind : std::uint8_t {
    none,
    // Decoding.
    invalid_escape,  // a tilde that begins no escape
    invalid_pair,    // bytes in a section that are no pair (a space, an empty row of GB 2312)
    section_cut,     // a control byte where a pair, or its second byte, is due: the section ends
    eight_bit,       // a byte with the high bit set (with the tilde or first byte before it)
    unmapped,        // a pair that the character set has no character for
    truncated,       // the input ends after a tilde or a first byte
    // Encoding.
    unencodable,  // a character that GB 2312 (HZ) or Big5 (HZ+) does not have
    ill_formed,   // code units that are no character: bad UTF-8, a lone surrogate, past U+10FFFF
};

// What a fault is, in words ("a tilde that begins no escape").
WEN_API const char* describe(fault_kind kind, format f = format::hz) noexcept;

// Where decoding or encoding stands between calls: the section open in the
// tilde stream, and in the classes a tilde, first byte or partial character
// that waits for the next part. An opaque value to save and restore; its
// number is 0 where every stream begins (and for a function's state, the
// byte that names the open section otherwise).
class WEN_API unicode_state {
public:
    constexpr unicode_state() noexcept = default;
    std::uint64_t value() const noexcept { return value_; }
    // std::invalid_argument for a number that no state has.
    static unicode_state from_value(std::uint64_t value);
    bool operator==(const unicode_state& o) const noexcept { return value_ == o.value_; }
    bool operator!=(const unicode_state& o) const noexcept { return value_ != o.value_; }

private:
    explicit constexpr unicode_state(std::uint64_t v) noexcept : value_(v) {}
    friend struct unicode_state_access;
    std::uint64_t value_ = 0;
};

struct fault {
    fault_kind kind = fault_kind::none;
    std::uint64_t position = 0;  // code units of the input before it
    std::size_t length = 0;      // its code units
    std::size_t kept = 0;        // code units just after it that stand as text (ASCII, decoding only)
    unicode_state after;         // the state to go on from, past it and what it keeps
    explicit operator bool() const noexcept { return kind != fault_kind::none; }
};

// What to do at a fault: stop before it; put U+FFFD (decoding) or "?"
// (encoding) in its place and go on; or leave it out and go on, as
// iconv -c does.
enum class on_fault : std::uint8_t { stop, replace, skip };

// Whole: the text decoded or encoded; with stop, what comes before the
// first fault. The first fault, if any, is given in *first.
WEN_API std::string decode_utf8(format f, std::string_view input, on_fault at = on_fault::replace,
                                fault* first = nullptr);
WEN_API std::u16string decode_utf16(format f, std::string_view input, on_fault at = on_fault::replace,
                                    fault* first = nullptr);
WEN_API std::u32string decode_utf32(format f, std::string_view input, on_fault at = on_fault::replace,
                                    fault* first = nullptr);
WEN_API std::string encode_utf8(format f, std::string_view utf8, on_fault at = on_fault::replace,
                                fault* first = nullptr);
WEN_API std::string encode_utf16(format f, std::u16string_view utf16, on_fault at = on_fault::replace,
                                 fault* first = nullptr);
WEN_API std::string encode_utf32(format f, std::u32string_view utf32, on_fault at = on_fault::replace,
                                 fault* first = nullptr);

// On buffers of one's own, from state, which is left where the call ends.
// Room for the bound of the input's size always suffices; with less, a
// call may end for room (full) and go on in the next. Unless last, a tilde
// or first byte (decoding) or a partial character (encoding) at the end is
// left unread for the next call to begin with; last ends the input: a
// decoder reports what waits as truncated, an encoder closes the section.
struct conversion {
    std::size_t read = 0;     // code units of the input taken
    std::size_t written = 0;  // code units written
    std::size_t faults = 0;   // faults replaced or skipped
    fault first;              // the first fault met; with stop, where it stopped (read == first.position)
    bool full = false;        // it stopped where the output had no room for what came next
};

// The most code units decoding n bytes writes in one call, and encoding n
// code units: each byte gives at most one character, each character at
// most the longest step (wen/format.hpp), and a call may begin with a
// section that ends at once (U+FFFD and the control byte).
constexpr std::size_t decode_utf8_bound(std::size_t n) { return 3 * n + 3; }
constexpr std::size_t decode_utf16_bound(std::size_t n) { return n + 1; }
constexpr std::size_t decode_utf32_bound(std::size_t n) { return n + 1; }
constexpr std::size_t encode_bound(std::size_t n) { return encoded_size_bound(n, false); }

WEN_API conversion decode_utf8(format f, std::string_view input, char* out, std::size_t room, unicode_state& state,
                               on_fault at, bool last);
WEN_API conversion decode_utf16(format f, std::string_view input, char16_t* out, std::size_t room, unicode_state& state,
                                on_fault at, bool last);
WEN_API conversion decode_utf32(format f, std::string_view input, char32_t* out, std::size_t room, unicode_state& state,
                                on_fault at, bool last);
WEN_API conversion encode_utf8(format f, std::string_view utf8, char* out, std::size_t room, unicode_state& state,
                               on_fault at, bool last);
WEN_API conversion encode_utf16(format f, std::u16string_view utf16, char* out, std::size_t room, unicode_state& state,
                                on_fault at, bool last);
WEN_API conversion encode_utf32(format f, std::u32string_view utf32, char* out, std::size_t room, unicode_state& state,
                                on_fault at, bool last);

// Part by part: each part appended to out, what it leaves waiting kept for
// the next. Each call returns the first fault it met, its position counted
// from the start of the input; with stop the input ends there (the rest of
// the part is not converted). finish ends the input. faults() then still
// counts the input's faults; the next call starts a new input.
class WEN_API unicode_decoder {
public:
    explicit unicode_decoder(format f, on_fault at = on_fault::replace) noexcept : format_(f), at_(at) {}

    fault decode(std::string_view part, std::string& utf8);
    fault decode(std::string_view part, std::u16string& utf16);
    fault decode(std::string_view part, std::u32string& utf32);
    fault finish(std::string& utf8);
    fault finish(std::u16string& utf16);
    fault finish(std::u32string& utf32);

    std::uint64_t faults() const noexcept { return faults_; }  // replaced or skipped in this input
    unicode_state state() const noexcept { return state_; }
    void set_state(unicode_state s) noexcept { state_ = s; }
    void reset() noexcept;

private:
    template <class Out>
    fault run(std::string_view part, Out& out, bool last);
    void end_input() noexcept {
        state_ = {};
        ended_ = true;
    }

    format format_;
    on_fault at_;
    unicode_state state_;
    std::uint64_t position_ = 0;  // bytes of this input taken
    std::uint64_t faults_ = 0;
    bool ended_ = false;
};

class WEN_API unicode_encoder {
public:
    explicit unicode_encoder(format f, on_fault at = on_fault::replace) noexcept : format_(f), at_(at) {}

    fault encode(std::string_view utf8, std::string& out);
    fault encode(std::u16string_view utf16, std::string& out);
    fault encode(std::u32string_view utf32, std::string& out);
    // The end: "~}" where a section is open; a partial character left is
    // ill-formed.
    fault finish(std::string& out);

    std::uint64_t faults() const noexcept { return faults_; }
    unicode_state state() const noexcept { return state_; }
    void set_state(unicode_state s) noexcept { state_ = s; }
    void reset() noexcept;

private:
    template <class In>
    fault run(In part, std::string& out, bool last);
    void end_input() noexcept {
        state_ = {};
        ended_ = true;
    }

    format format_;
    on_fault at_;
    unicode_state state_;
    std::uint64_t position_ = 0;
    std::uint64_t faults_ = 0;
    bool ended_ = false;
};

}  // namespace wen
