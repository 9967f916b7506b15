// The two decoders, HZ to GB 2312 and HZ+ to Big5, and their frame: the
// settings and command line, the four reports with the syntax error count,
// the summary line and the program entry. The frame is the same for both
// programs; only its texts differ.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "io/pieces.hpp"
#include "io/stream.hpp"
#include "tilde/tilde.hpp"

namespace wen::decode {

// What the loop does at each fault: recover as the programs do, recover but
// write of it only the control bytes (the line feed that ends a section is
// text, not part of the fault), or stop before its first byte.
enum class at_fault : std::uint8_t { recover, skip, stop };

struct settings {
    bool verbose = false;           // -v: report each error
    bool errors_to_stderr = false;  // -e: the error channel is standard error, not standard output
    bool pass_8bit = false;         // -8: do not mask input bytes to 7 bits
    bool keep_line_breaks = false;  // -t: a line continuation marker becomes a line feed
    at_fault faults = at_fault::recover;
    // Stop before an escape that opens a foreign section; "~}" in the text
    // state then writes nothing.
    bool stop_at_foreign = false;
};

struct texts {
    std::string_view version;
    std::string_view usage_line;
    std::string_view format;  // "HZ" or "HZ+", in two of the messages
};

inline constexpr texts hz_texts{"wenflat 0.63 (July 18, 1994)", "usage: wenflat [-v] [-e] [-8]\n", "HZ"};
inline constexpr texts hzplus_texts{"wenloose 0.63 (July 18, 1994)", "usage: wenloose [-v] [-e] [-8] [-t]\n", "HZ+"};

// Every recovery from malformed input goes through one of the four reports:
// it is counted, and in verbose mode its message goes to the error channel,
// in order with whatever else was written there.
class diagnostics {
public:
    // With flush_each, each message is flushed at once (standard error).
    // Given the input, an end of input that came from a failed read or a
    // failed output is not reported as an unexpected end.
    diagnostics(const texts& t, bool verbose, io::output* channel, bool flush_each = false,
                const io::input* source = nullptr)
        : texts_(t), verbose_(verbose), flush_each_(flush_each), channel_(channel), source_(source) {}
    diagnostics(const texts& t, bool verbose, io::output& channel, bool flush_each = false,
                const io::input* source = nullptr)
        : diagnostics(t, verbose, &channel, flush_each, source) {}

    // Where the messages of the next piece of input go (none: not written),
    // and the input they come from; the count runs on.
    void attach(io::output* channel, const io::input* source) {
        channel_ = channel;
        source_ = source;
    }

    // Flushes out before each message and the summary: standard output on a
    // terminal, when the messages go to standard error.
    void flush_before_each(io::output* out) { before_each_ = out; }

    void report_unexpected_eof();
    void report_invalid_escape(int byte);
    void report_invalid_code(int first, int second);
    void report_invalid_first_byte(int byte);

    // "\nNumber of syntax errors caught and recovered = N\n" when N > 0.
    void write_summary();
    std::uint64_t count() const { return count_; }

private:
    void message(const char* format, ...) __attribute__((format(printf, 2, 3)));

    const texts& texts_;
    bool verbose_;
    bool flush_each_;
    io::output* channel_;
    const io::input* source_;
    io::output* before_each_ = nullptr;
    std::uint64_t count_ = 0;  // wide: the summary always prints the true count
};

// Everything a decoding carries from one piece of input to the next: the
// state, and a byte that waits for the one after it (a tilde, a first byte,
// or with -8 an 8-bit lead).
// Why a loop returned before its input ran dry.
enum class stop : std::uint8_t { none, fault, foreign };

struct progress {
    static constexpr int none = -1;

    tilde::state st = tilde::state::text;
    int pending = none;
    // Without -8, a byte with the high bit set was masked to 7 bits: the
    // input was 8-bit text, not a tilde stream. Nothing reports it; the exit
    // status says so.
    bool masked = false;
    // A stop: the byte that begins the fault or the foreign opening escape is
    // pending, and the input stands just after it. To go on, a caller puts
    // that byte back in front of the input and clears pending and stopped.
    stop stopped = stop::none;
};

// The conversion loops. Each converts what the input holds and returns when
// it runs dry. When the input says more follows, a byte at its end that waits
// for the next is kept in the progress; at the real end it is an unexpected end.
void decode_hz(io::input& in, io::output& out, const settings& s, diagnostics& d, progress& p);
void decode_hzplus(io::input& in, io::output& out, const settings& s, diagnostics& d, progress& p);

// The same loops without their fast paths, one byte at a time: the reference
// that the fast paths are tested against.
namespace reference {
void decode_hz(io::input& in, io::output& out, const settings& s, diagnostics& d, progress& p);
void decode_hzplus(io::input& in, io::output& out, const settings& s, diagnostics& d, progress& p);
}  // namespace reference

using loop = void(io::input&, io::output&, const settings&, diagnostics&, progress&);

// The loop over plan.in_fd to plan.out_fd a piece at a time on several
// threads, with the bytes, messages (to plan.messages_fd with -e), count and
// summary of one run over the whole input; nothing when the threads or
// buffers cannot be had (and then nothing was read).
std::optional<io::pieces_result> decode_in_pieces(loop* convert, const texts& t, const settings& s,
                                                  const io::piece_plan& plan);

// "\nNumber of syntax errors caught and recovered = N\n" when N > 0.
void write_summary(io::output& channel, std::uint64_t count);

// nullopt means the usage exit.
std::optional<settings> parse_command_line(int argc, const char* const* argv);
void write_usage(io::output& err, const texts& t);

// A whole program on the standard streams; returns the exit status.
int run_program(int argc, const char* const* argv, const texts& t, loop* convert);

}  // namespace wen::decode
