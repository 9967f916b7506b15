// The two encoders' loops, GB 2312 to HZ and Big5 to HZ+, with their
// settings and what a conversion carries from one part of its input to the
// next. The programs' command line and entry are in encode/program.hpp.
#pragma once

#include <cstdint>

#include "io/stream.hpp"
#include "tilde/format.hpp"

namespace wen::encode {

using wen::greatest_line_length;
using wen::least_line_length;

struct settings {
    bool folding = false;
    int max_line_length = wen::default_line_length;

    // A number below the least line length leaves the maximum as it was; one
    // past the 16-bit setting is taken as the largest.
    void take_max_line_length(long n) {
        if (n >= least_line_length)
            max_line_length = static_cast<int>(n < greatest_line_length ? n : greatest_line_length);
    }
};

// Everything a conversion carries from one part of its input to the next:
// the section open in the output, the column count, and a lead whose next
// byte has not come yet.
struct progress {
    static constexpr int no_lead = -1;

    tilde::state mode = tilde::state::text;
    long col = 0;
    int lead = no_lead;
};

// The conversion loops. Each converts what the input holds and returns when
// it runs dry. When the input says more follows, a lead at its end waits in
// the progress for the next call; at the real end an open section is closed.
// Each adds to unclean what came in that is neither ASCII nor a valid
// character: each bad lead, and for HZ+ each byte 0x80-0xA0 or 0xFF.
void encode_hz(io::input& in, io::output& out, const settings& s, progress& p, std::uint64_t& unclean);
void encode_hzplus(io::input& in, io::output& out, const settings& s, progress& p, std::uint64_t& unclean);

// The same loops without their fast paths, one byte at a time: the reference
// that the fast paths are tested against.
namespace reference {
void encode_hz(io::input& in, io::output& out, const settings& s, progress& p, std::uint64_t& unclean);
void encode_hzplus(io::input& in, io::output& out, const settings& s, progress& p, std::uint64_t& unclean);
}  // namespace reference

using loop = void(io::input&, io::output&, const settings&, progress&, std::uint64_t& unclean);

}  // namespace wen::encode
