// What the two encoder programs share: the command line, the run a piece at
// a time on several cores, and the program entry.
#pragma once

#include <optional>
#include <string_view>

#include "encode/encoder.hpp"
#include "io/pieces.hpp"

namespace wen::encode {

// Reads the arguments after the invocation name; nullopt means the usage exit.
std::optional<settings> parse_command_line(int argc, const char* const* argv);

// The loop over plan.in_fd to plan.out_fd a piece at a time on several
// threads, with the bytes and count of one run over the whole input; nothing
// when the threads or buffers cannot be had (and then nothing was read).
std::optional<io::pieces_result> encode_in_pieces(loop* convert, const settings& s, const io::piece_plan& plan);

// A whole program on the standard streams; returns the exit status.
// usage_format holds one %s for the invocation name.
int run_program(int argc, const char* const* argv, std::string_view name, std::string_view usage_format, loop* convert);

}  // namespace wen::encode
