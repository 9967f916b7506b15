// wen: Chinese text through 7-bit channels, as a library. The very loops that
// the programs wenfold, wenlace, wenflat and wenloose run, on memory buffers,
// on C++ streams and part by part:
//
//   GB 2312 -> HZ     gb_to_hz          hz_encoder
//   Big5    -> HZ+    big5_to_hzplus    hzplus_encoder
//   HZ  -> GB 2312    hz_to_gb          hz_decoder
//   HZ+ -> Big5       hzplus_to_big5    hzplus_decoder
//
// Example:
//   wen::encoded hz = wen::gb_to_hz("A\xb0\xa1~", {.fold = true});
//   // hz.text == "A~{0!~}~~", hz.clean()
//   wen::decoded gb = wen::hz_to_gb(hz.text);
//   // gb.text == "A\xb0\xa1~", gb.syntax_errors == 0
//
// Parts (network reads, MIME parts, spool lines): a character or an escape
// split between two parts comes out exactly as if it had come whole.
//   wen::hz_decoder d;
//   std::string gb;
//   d.feed("~{0", gb);   // gb == ""; the "0" waits for its second byte
//   d.feed("!~}", gb);   // gb == "\xb0\xa1"
//   d.finish(gb);        // true: no syntax error
//
// Nothing throws for bad input: an encoder writes the white square for what is
// not ASCII or a valid character and says so in `clean`; a decoder recovers in
// place as the programs do, counts each recovery and gives its message.
// Options out of range throw std::invalid_argument; stream functions throw
// std::ios_base::failure for a stream that has failed or fails, naming the
// cause. The manual page wen(3) tells the rest.
//
// The header needs C++17 or later; below that it stops with one #error.
#pragma once

#if (defined(_MSVC_LANG) ? _MSVC_LANG : __cplusplus) < 201703L
#error "wen/wen.hpp needs C++17 or later: compile with -std=c++17 or a later standard"
#else

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "wen/format.hpp"
#include "wen/version.hpp"

#if defined(_WIN32)
#define WEN_API
#else
#define WEN_API __attribute__((visibility("default")))
#endif

namespace wen {

struct encode_options {
    bool fold = false;  // -t: break lines with line continuation markers
    // -tN: least_line_length to greatest_line_length (wen/format.hpp), else
    // std::invalid_argument
    int max_line_length = default_line_length;
};

// Whether the input was clean: clean(), as decoded has it. It reads as a
// bool too (if (r.clean), bool b = r.clean), as the field it once was.
struct clean_flag {
    bool value = true;
    constexpr clean_flag(bool v = true) noexcept : value(v) {}
    constexpr operator bool() const noexcept { return value; }
    constexpr bool operator()() const noexcept { return value; }
};

struct encoded {
    std::string text;
    clean_flag clean;           // clean(): the input held only ASCII and valid characters
    std::uint64_t unclean = 0;  // how many of its leads and bytes were not
};

struct decode_options {
    bool pass_8bit = false;         // -8: do not mask input bytes to 7 bits
    bool keep_line_breaks = false;  // -t: write a line continuation marker as a line feed
};

struct decoded {
    std::string text;
    std::uint64_t syntax_errors = 0;
    std::string messages;  // one message a recovery, as the programs write them with -v -e
    // Without pass_8bit, a byte with the high bit set was masked to 7 bits:
    // most likely 8-bit text given by mistake. No message says so.
    bool masked_8bit = false;
    bool clean() const { return syntax_errors == 0 && !masked_8bit; }
};

WEN_API encoded gb_to_hz(std::string_view gb2312, const encode_options& options = {});
WEN_API encoded big5_to_hzplus(std::string_view big5, const encode_options& options = {});
WEN_API decoded hz_to_gb(std::string_view hz, const decode_options& options = {});
WEN_API decoded hzplus_to_big5(std::string_view hzplus, const decode_options& options = {});

// Into a buffer of one's own, converting straight into it with no copy:
// room for encoded_bound(the input's size) bytes for an encoder, and the
// input's size for a decoder, whose text is never longer; less room is
// refused with std::invalid_argument. They return the bytes written and
// what was found; a decoder appends its messages to messages when given one.
struct encoded_size {
    std::size_t size = 0;
    std::uint64_t unclean = 0;
};
struct decoded_size {
    std::size_t size = 0;
    std::uint64_t syntax_errors = 0;
    bool masked_8bit = false;
};
WEN_API std::size_t encoded_bound(std::size_t input_size, const encode_options& options = {});
WEN_API encoded_size gb_to_hz(std::string_view gb2312, char* out, std::size_t room, const encode_options& options = {});
WEN_API encoded_size big5_to_hzplus(std::string_view big5, char* out, std::size_t room,
                                    const encode_options& options = {});
WEN_API decoded_size hz_to_gb(std::string_view hz, char* out, std::size_t room, const decode_options& options = {},
                              std::string* messages = nullptr);
WEN_API decoded_size hzplus_to_big5(std::string_view hzplus, char* out, std::size_t room,
                                    const decode_options& options = {}, std::string* messages = nullptr);

// Streams: read in to its end, write out. An encoder returns how many leads
// and bytes of the input were not ASCII or valid characters; a decoder returns its
// syntax error count and writes its messages to messages when given one.
WEN_API std::uint64_t gb_to_hz(std::istream& in, std::ostream& out, const encode_options& options = {});
WEN_API std::uint64_t big5_to_hzplus(std::istream& in, std::ostream& out, const encode_options& options = {});
WEN_API std::uint64_t hz_to_gb(std::istream& in, std::ostream& out, const decode_options& options = {},
                               std::ostream* messages = nullptr);
WEN_API std::uint64_t hzplus_to_big5(std::istream& in, std::ostream& out, const decode_options& options = {},
                                     std::ostream* messages = nullptr);

// Incremental converters. feed converts a part and appends to out all that
// is decided, keeping only what the format leaves open (a lead without its
// trail, a tilde without the byte after it, the open section, the column
// count); finish ends the input: it closes an open section (encoders) or
// reports an unexpected end (decoders), appends the rest, and returns whether
// the whole input was clean. A finished converter keeps its counts until
// the next call, which starts a new input.
enum class encoding : std::uint8_t { gb_to_hz, big5_to_hzplus };
enum class decoding : std::uint8_t { hz_to_gb, hzplus_to_big5 };

class WEN_API encoder {
public:
    explicit encoder(encoding e, const encode_options& options = {});
    ~encoder();
    encoder(encoder&&) noexcept;
    encoder& operator=(encoder&&) noexcept;

    void feed(std::string_view part, std::string& out);
    bool finish(std::string& out);
    std::uint64_t unclean() const;  // so far in this input (or the one just finished)

private:
    struct impl;
    std::unique_ptr<impl> impl_;
};

class WEN_API decoder {
public:
    explicit decoder(decoding d, const decode_options& options = {});
    ~decoder();
    decoder(decoder&&) noexcept;
    decoder& operator=(decoder&&) noexcept;

    // The messages of the part's recoveries are appended to messages when
    // given; the count grows either way.
    void feed(std::string_view part, std::string& out, std::string* messages = nullptr);
    bool finish(std::string& out, std::string* messages = nullptr);
    std::uint64_t syntax_errors() const;  // so far in this input (or the one just finished)
    bool masked_8bit() const;

private:
    struct impl;
    std::unique_ptr<impl> impl_;
};

// One class a direction, for those who like the direction in the type.
struct hz_encoder : encoder {
    explicit hz_encoder(const encode_options& options = {}) : encoder(encoding::gb_to_hz, options) {}
};
struct hzplus_encoder : encoder {
    explicit hzplus_encoder(const encode_options& options = {}) : encoder(encoding::big5_to_hzplus, options) {}
};
struct hz_decoder : decoder {
    explicit hz_decoder(const decode_options& options = {}) : decoder(decoding::hz_to_gb, options) {}
};
struct hzplus_decoder : decoder {
    explicit hzplus_decoder(const decode_options& options = {}) : decoder(decoding::hzplus_to_big5, options) {}
};

}  // namespace wen

#endif  // C++17
