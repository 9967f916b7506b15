// The two encoders, GB 2312 to HZ and Big5 to HZ+, and what their programs
// share: the settings, the command line and the program entry.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "io/pieces.hpp"
#include "io/stream.hpp"
#include "tilde/tilde.hpp"

namespace wen::encode {

inline constexpr int least_line_length = 7;
inline constexpr int greatest_line_length = 32767;  // the setting is 16 bits wide

struct settings {
    bool folding = false;
    int max_line_length = 77;

    // A number below the least line length leaves the maximum as it was; one
    // past the 16-bit setting is taken as the largest.
    void take_max_line_length(long n) {
        if (n >= least_line_length)
            max_line_length = static_cast<int>(n < greatest_line_length ? n : greatest_line_length);
    }
};

// Everything a conversion carries from one piece of input to the next: the
// section open in the output, the column count, and a lead whose next byte
// has not come yet.
struct progress {
    static constexpr int no_lead = -1;

    tilde::state mode = tilde::state::text;
    long col = 0;
    int lead = no_lead;
    // What came in that is neither ASCII nor a valid character: each bad
    // lead, and for HZ+ each byte 0x80-0xA0 or 0xFF.
    std::uint64_t unclean = 0;
};

// The conversion loops. Each converts what the input holds and returns when
// it runs dry. When the input says more follows, a lead at its end waits in
// the progress for the next call; at the real end an open section is closed.
void encode_hz(io::input& in, io::output& out, const settings& s, progress& p);
void encode_hzplus(io::input& in, io::output& out, const settings& s, progress& p);

// The same loops without their fast paths, one byte at a time: the reference
// that the fast paths are tested against.
namespace reference {
void encode_hz(io::input& in, io::output& out, const settings& s, progress& p);
void encode_hzplus(io::input& in, io::output& out, const settings& s, progress& p);
}  // namespace reference

using loop = void(io::input&, io::output&, const settings&, progress&);

// The loop over in_fd to out_fd a piece at a time on several threads, with
// the bytes and count of one run over the whole input; nothing when the
// threads or buffers cannot be had (and then nothing was read).
std::optional<io::pieces_result> encode_in_pieces(loop* convert, const settings& s, const io::piece_plan& plan);

// Reads the arguments after the invocation name; nullopt means the usage exit.
std::optional<settings> parse_command_line(int argc, const char* const* argv);

// A whole program on the standard streams; returns the exit status.
// usage_format holds one %s for the invocation name.
int run_program(int argc, const char* const* argv, std::string_view name, std::string_view usage_format, loop* convert);

}  // namespace wen::encode
