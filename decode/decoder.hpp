// The two decoders' loops, HZ to GB 2312 and HZ+ to Big5, with their
// settings, the four reports and the syntax error count, and what a decoding
// carries from one part of its input to the next. The programs' command line
// and entry are in decode/program.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "io/stream.hpp"
#include "tilde/format.hpp"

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

// What a decoding finds. Every recovery from malformed input goes through
// one of the four reports: it is counted, and in verbose mode its message
// goes to the error channel, in order with whatever else was written there.
// Without -8, a byte with the high bit set is masked to 7 bits: the input
// was 8-bit text, not a tilde stream. Nothing reports that; the exit status
// says so.
class diagnostics {
public:
    // Given the input, an end of input that came from a failed read or a
    // failed output is not reported as an unexpected end.
    diagnostics(const texts& t, bool verbose, io::output* channel, const io::input* source = nullptr)
        : texts_(t), verbose_(verbose), channel_(channel), source_(source) {}
    diagnostics(const texts& t, bool verbose, io::output& channel, const io::input* source = nullptr)
        : diagnostics(t, verbose, &channel, source) {}

    // Each message flushed at once, as standard error is.
    void flush_each() { flush_each_ = true; }

    // Where the messages of the next part of the input go (none: not
    // written), and the input they come from; the count runs on.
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
    void note_masked() { masked_ = true; }

    // "\nNumber of syntax errors caught and recovered = N\n" when N > 0.
    void write_summary();
    std::uint64_t count() const { return count_; }
    bool masked_8bit() const { return masked_; }

private:
    void message(const char* format, ...) __attribute__((format(printf, 2, 3)));

    const texts& texts_;
    bool verbose_;
    bool flush_each_ = false;
    io::output* channel_;
    const io::input* source_;
    io::output* before_each_ = nullptr;
    std::uint64_t count_ = 0;  // wide: the summary always prints the true count
    bool masked_ = false;
};

// "\nNumber of syntax errors caught and recovered = N\n" when N > 0.
void write_summary(io::output& channel, std::uint64_t count);

// Everything a decoding carries from one part of its input to the next: the
// state, and a byte that waits for the one after it (a tilde, a first byte,
// or with -8 an 8-bit lead).
struct progress {
    static constexpr int none = -1;

    tilde::state st = tilde::state::text;
    int pending = none;
};

// The bytes that a fault takes, from x (masked), the first byte of its step:
// in a native section a first byte outside 0x20-0x7E alone, else x and the
// byte after it.
constexpr std::size_t fault_length(bool native, int x) { return native && !tilde::is_printable(x) ? 1 : 2; }

// Why a loop returned before its input ran dry: a fault, or the opening
// escape of a foreign section, when the settings stop there. The byte that
// begins it is then pending, and the input stands just after it. To go on, a
// caller puts that byte back in front of the input and clears pending.
enum class stop : std::uint8_t { none, fault, foreign };

// The conversion loops. Each converts what the input holds and returns when
// it runs dry. When the input says more follows, a byte at its end that waits
// for the next is kept in the progress; at the real end it is an unexpected end.
stop decode_hz(io::input& in, io::output& out, const settings& s, diagnostics& d, progress& p);
stop decode_hzplus(io::input& in, io::output& out, const settings& s, diagnostics& d, progress& p);

// The same loops without their fast paths, one byte at a time: the reference
// that the fast paths are tested against.
namespace reference {
stop decode_hz(io::input& in, io::output& out, const settings& s, diagnostics& d, progress& p);
stop decode_hzplus(io::input& in, io::output& out, const settings& s, diagnostics& d, progress& p);
}  // namespace reference

using loop = stop(io::input&, io::output&, const settings&, diagnostics&, progress&);

}  // namespace wen::decode
