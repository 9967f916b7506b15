// wen: Chinese text through 7-bit channels, as a library. The very loops that
// the programs wenfold, wenlace, wenflat and wenloose run, on memory buffers
// and on C++ streams:
//
//   GB 2312 -> HZ     gb_to_hz          HZ  -> GB 2312   hz_to_gb
//   Big5    -> HZ+    big5_to_hzplus    HZ+ -> Big5      hzplus_to_big5
//
// Example:
//   wen::encoded hz = wen::gb_to_hz("A\xb0\xa1~", {.fold = true});
//   // hz.text == "A~{0!~}~~", hz.clean
//   wen::decoded gb = wen::hz_to_gb(hz.text);
//   // gb.text == "A\xb0\xa1~", gb.syntax_errors == 0
//
// Nothing throws for bad input: an encoder writes the white square for what is
// not ASCII or a valid character and says so in `clean`; a decoder recovers in
// place as the programs do, counts each recovery and gives its message.
// Stream functions throw std::ios_base::failure when a read or write fails.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace wen {

struct encode_options {
    bool fold = false;         // -t: break lines with line continuation markers
    int max_line_length = 77;  // -tN: taken when 7 or more (at most 32767)
};

struct encoded {
    std::string text;
    bool clean = true;          // the input held only ASCII and valid characters
    std::uint64_t unclean = 0;  // how many pieces of it did not
};

struct decode_options {
    bool pass_8bit = false;         // -8: do not mask input bytes to 7 bits
    bool keep_line_breaks = false;  // -t: write a line continuation marker as a line feed
};

struct decoded {
    std::string text;
    std::uint64_t syntax_errors = 0;
    std::string messages;  // one message a recovery, as the programs write them with -v -e
};

encoded gb_to_hz(std::string_view gb2312, const encode_options& options = {});
encoded big5_to_hzplus(std::string_view big5, const encode_options& options = {});
decoded hz_to_gb(std::string_view hz, const decode_options& options = {});
decoded hzplus_to_big5(std::string_view hzplus, const decode_options& options = {});

// Streams: read in to its end, write out. An encoder returns how many pieces
// of the input were not ASCII or valid characters; a decoder returns its
// syntax error count and writes its messages to messages when given one.
std::uint64_t gb_to_hz(std::istream& in, std::ostream& out, const encode_options& options = {});
std::uint64_t big5_to_hzplus(std::istream& in, std::ostream& out, const encode_options& options = {});
std::uint64_t hz_to_gb(std::istream& in, std::ostream& out, const decode_options& options = {},
                       std::ostream* messages = nullptr);
std::uint64_t hzplus_to_big5(std::istream& in, std::ostream& out, const decode_options& options = {},
                             std::ostream* messages = nullptr);

}  // namespace wen
