// Runs the conversion loops on memory streams, and replays each case with the
// input in chunks of every small size, through output buffers of a few sizes,
// behind a line of plain ASCII, and fed in separate parts as the library's
// incremental converters feed it, so that a fault at a buffer or part
// boundary shows without a case of its own.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "decode/decoder.hpp"
#include "decode/program.hpp"
#include "encode/encoder.hpp"
#include "encode/program.hpp"
#include "io/memory.hpp"
#include "tilde/big5/facts.hpp"
#include "tilde/gb/facts.hpp"

namespace io = wen::io;
namespace encode = wen::encode;
namespace decode = wen::decode;
namespace tilde = wen::tilde;

// The built programs, where the test suite is built with them; the fuzz
// targets that use the harness have none.
#ifndef WENFOLD
#define WENFOLD nullptr
#define WENLACE nullptr
#define WENFLAT nullptr
#define WENLOOSE nullptr
#endif

namespace harness {

// The two formats and the four conversions: each code's encoder and decoder
// loops, fast and one byte at a time (the reference), the decoder's texts,
// and the programs that run them.
struct format {
    const char* name;  // "HZ" or "HZ+"
    bool big5;
    encode::loop* encode;
    encode::loop* encode_reference;
    decode::loop* decode;
    decode::loop* decode_reference;
    const decode::texts* texts;
    const char* encoder_program;
    const char* decoder_program;
};

inline const format formats[] = {
    {"HZ", false, encode::encode_hz, encode::reference::encode_hz, decode::decode_hz, decode::reference::decode_hz,
     &decode::hz_texts, WENFOLD, WENFLAT},
    {"HZ+", true, encode::encode_hzplus, encode::reference::encode_hzplus, decode::decode_hzplus,
     decode::reference::decode_hzplus, &decode::hzplus_texts, WENLACE, WENLOOSE},
};
inline const format& hz = formats[0];
inline const format& hzplus = formats[1];

// Every code of the format's 8-bit character set: GB 2312 rows 1-87, or
// every Big5 lead with every trail.
inline std::vector<std::string> every_code(const format& f) {
    std::vector<std::string> all;
    const int first = f.big5 ? tilde::lower_plane_base : tilde::gb_first_lead;
    const int last = f.big5 ? tilde::big5_last_lead : tilde::gb_last_lead;
    for (int lead = first; lead <= last; ++lead)
        for (int trail = 0x40; trail <= 0xFE; ++trail)
            if (f.big5 ? tilde::is_big5_trail(trail) : tilde::is_gb_trail(trail))
                all.push_back({static_cast<char>(lead), static_cast<char>(trail)});
    return all;
}

// The settings the programs take from their command line: args, the
// arguments after the program name, separated by spaces.
inline std::vector<std::string> words(const std::string& args) {
    std::vector<std::string> w;
    for (std::size_t at = 0; at < args.size();) {
        const std::size_t end = std::min(args.find(' ', at), args.size());
        if (end > at) w.push_back(args.substr(at, end - at));
        at = end + 1;
    }
    return w;
}

template <class Settings>
Settings parsed(std::optional<Settings> (*parse)(int, const char* const*), const std::string& args) {
    const std::vector<std::string> w = words(args);
    std::vector<const char*> argv{"test"};
    for (const std::string& a : w) argv.push_back(a.c_str());
    const std::optional<Settings> s = parse(static_cast<int>(argv.size()), argv.data());
    if (!s) throw std::invalid_argument("the command line refuses: " + args);
    return *s;
}
inline encode::settings encoder_settings(const std::string& args) {
    return parsed<encode::settings>(encode::parse_command_line, args);
}
inline decode::settings decoder_settings(const std::string& args) {
    return parsed<decode::settings>(decode::parse_command_line, args);
}

inline const std::vector<std::size_t> chunk_sizes = {0, 1, 2, 3, 4, 5, 7, 8, 13};
inline const std::vector<std::size_t> output_sizes = {4096, 1, 2, 3, 5};
inline const std::string ascii_line = "ab\n";  // leaves any loop in its initial state

struct encoded {
    std::string out;
    std::uint64_t unclean;
};

inline encoded encode(encode::loop* loop, const std::string& input, const encode::settings& s, std::size_t chunk = 0,
                      std::size_t out_size = 4096) {
    io::memory_input in(input, chunk);
    io::memory_output out(out_size);
    in.tie(&out);
    encode::progress p;
    std::uint64_t unclean = 0;
    loop(in, out, s, p, unclean);
    return {out.str(), unclean};
}

// The input cut at the given offsets (ascending), each part a call of its
// own that says more follows, then one call for the end.
inline std::vector<std::string_view> cut(const std::string& input, const std::vector<std::size_t>& cuts) {
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    for (const std::size_t c : cuts) {
        parts.push_back(std::string_view(input).substr(at, c - at));
        at = c;
    }
    parts.push_back(std::string_view(input).substr(at));
    return parts;
}

inline encoded encode_in_parts(encode::loop* loop, const std::string& input, const encode::settings& s,
                               const std::vector<std::size_t>& cuts) {
    io::memory_output out;
    encode::progress p;
    std::uint64_t unclean = 0;
    for (const std::string_view part : cut(input, cuts)) {
        io::memory_input in(part, 0, io::followed::by_more);
        loop(in, out, s, p, unclean);
    }
    io::memory_input end("");
    loop(end, out, s, p, unclean);
    return {out.str(), unclean};
}

struct decoded {
    std::string out;  // converted text, and the messages when they go to the same channel
    std::string err;  // the messages with -e
    std::uint64_t count;
    bool masked;
};

inline decoded decode(decode::loop* loop, const decode::texts& t, const std::string& input, const decode::settings& s,
                      std::size_t chunk = 0, std::size_t out_size = 4096) {
    io::memory_input in(input, chunk);
    io::memory_output out(out_size);
    io::memory_output err;
    in.tie(&out);
    decode::diagnostics d(t, s.verbose, s.errors_to_stderr ? err : out, &in);
    decode::progress p;
    loop(in, out, s, d, p);
    return {out.str(), err.str(), d.count(), d.masked_8bit()};
}

inline decoded decode_in_parts(decode::loop* loop, const decode::texts& t, const std::string& input,
                               const decode::settings& s, const std::vector<std::size_t>& cuts) {
    io::memory_output out;
    io::memory_output err;
    decode::diagnostics d(t, s.verbose, s.errors_to_stderr ? err : out);
    decode::progress p;
    for (const std::string_view part : cut(input, cuts)) {
        io::memory_input in(part, 0, io::followed::by_more);
        loop(in, out, s, d, p);
    }
    io::memory_input end("");
    loop(end, out, s, d, p);
    return {out.str(), err.str(), d.count(), d.masked_8bit()};
}

// Every split of the input in two, and a few in random parts of 1-17 bytes.
template <class Check>
void for_each_split(std::size_t size, Check check) {
    for (std::size_t at = 0; at <= size; ++at) check(std::vector<std::size_t>{at});
    std::uint32_t seed = static_cast<std::uint32_t>(size) * 2654435761u + 1;
    for (int round = 0; round < 4; ++round) {
        std::vector<std::size_t> cuts;
        for (std::size_t at = 0;;) {
            seed = seed * 1664525u + 1013904223u;
            at += 1 + (seed >> 16) % 17;
            if (at >= size) break;
            cuts.push_back(at);
        }
        check(cuts);
    }
}

// Expected decoder output: converted text with the messages where they stand.
struct fragment {
    std::string bytes;
    bool message;
};
using fragments = std::vector<fragment>;

inline fragment T(std::string s) { return {std::move(s), false}; }
inline fragment M(std::string s) { return {std::move(s), true}; }

inline std::string text_of(const fragments& p, bool with_messages) {
    std::string s;
    for (const fragment& x : p)
        if (with_messages || !x.message) s += x.bytes;
    return s;
}

inline std::string messages_of(const fragments& p) {
    std::string s;
    for (const fragment& x : p)
        if (x.message) s += x.bytes;
    return s;
}

inline std::uint64_t count_of(const fragments& p) {
    std::uint64_t n = 0;
    for (const fragment& x : p) n += x.message;
    return n;
}

// The four messages, as the frame formats them for a format name.
inline std::string msg_eof() { return "\nUnexpected EOF\n"; }
inline std::string msg_escape(char y) { return std::string("\nInvalid ASCII escape sequence:\"~") + y + "\"\n"; }
inline std::string hex(int v, int width) {
    char b[16];
    std::snprintf(b, sizeof b, "%*x", width, v);
    return b;
}
inline std::string msg_code(const std::string& format, int x, int y) {
    return "\nInvalid " + format + " code:\"" + std::string(1, char(x)) + std::string(1, char(y)) + "\"(0x" +
           hex(((x & 0xFF) << 8) | (y & 0xFF), 4) + ")\n";
}
inline std::string msg_first(const std::string& format, int x) {
    return "\nInvalid " + format + " code first byte:'" + std::string(1, char(x)) + "'(0x" + hex(x, 2) + ")\n";
}

}  // namespace harness

#include <sys/mman.h>
#include <unistd.h>

#include <thread>

#include "io/pieces.hpp"

namespace harness {

// One run of a loop over the whole input, as a program makes it: the text
// (with the messages and the summary where they go there), the messages and
// summary with -e, and what it found.
struct one_run {
    std::string out;
    std::string messages;
    std::uint64_t count;
    bool masked;
};

inline one_run run_once(encode::loop* loop, const std::string& input, const encode::settings& s) {
    const encoded e = encode(loop, input, s);
    return {e.out, "", e.unclean, false};
}

inline one_run run_once(decode::loop* loop, const decode::texts& t, const std::string& input,
                        const decode::settings& s) {
    io::memory_input in(input);
    io::memory_output out, err;
    decode::diagnostics d(t, s.verbose, s.errors_to_stderr ? err : out, &in);
    decode::progress p;
    loop(in, out, s, d, p);
    decode::write_summary(s.errors_to_stderr ? err : out, d.count());
    return {out.str(), err.str(), d.count(), d.masked_8bit()};
}

// A run a piece at a time: the text it wrote, the messages it wrote apart,
// and what it found.
struct piece_outcome {
    bool ran = false;
    std::string out;
    std::string messages;
    wen::io::pieces_result result;
};

inline std::string contents_of(int fd) {
    std::string s;
    char buf[65536];
    ::lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<std::size_t>(n));
    return s;
}

// Runs call(plan) with the input in a file, or with by_pipe written into a
// pipe in pieces of 1 to 61 bytes by another thread, as a slow writer would.
template <class Call>
piece_outcome through_pieces(const std::string& input, std::size_t piece_size, std::size_t converters, bool by_pipe,
                             Call call) {
    piece_outcome o;
    wen::io::piece_plan plan;
    plan.converters = converters;
    plan.piece_size = piece_size;
    plan.out_fd = ::memfd_create("out", 0);
    plan.messages_fd = ::memfd_create("messages", 0);
    int pipe_ends[2] = {-1, -1};
    std::thread writer;
    if (by_pipe) {
        if (::pipe(pipe_ends) != 0) return o;
        plan.in_fd = pipe_ends[0];
        writer = std::thread([&, fd = pipe_ends[1]] {
            std::uint32_t seed = static_cast<std::uint32_t>(input.size());
            for (std::size_t at = 0; at < input.size();) {
                seed = seed * 1664525u + 1013904223u;
                const std::size_t n = std::min<std::size_t>(input.size() - at, 1 + (seed >> 16) % 61);
                const ssize_t k = ::write(fd, input.data() + at, n);
                if (k <= 0) break;
                at += static_cast<std::size_t>(k);
            }
            ::close(fd);
        });
    } else {
        plan.in_fd = ::memfd_create("in", 0);
        if (::write(plan.in_fd, input.data(), input.size()) != static_cast<ssize_t>(input.size())) return o;
        ::lseek(plan.in_fd, 0, SEEK_SET);
    }
    const std::optional<wen::io::pieces_result> r = call(plan);
    if (writer.joinable()) writer.join();
    o.ran = r.has_value();
    if (r) o.result = *r;
    o.out = contents_of(plan.out_fd);
    o.messages = contents_of(plan.messages_fd);
    for (const int fd : {plan.in_fd, plan.out_fd, plan.messages_fd}) ::close(fd);
    return o;
}

}  // namespace harness
