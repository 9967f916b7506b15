// What the two decoder programs share: the command line and usage text, the
// run a piece at a time on several cores, and the program entry.
#pragma once

#include <optional>

#include "decode/decoder.hpp"
#include "io/pieces.hpp"

namespace wen::decode {

// nullopt means the usage exit.
std::optional<settings> parse_command_line(int argc, const char* const* argv);
void write_usage(io::output& err, const texts& t);

// The loop over plan.in_fd to plan.out_fd a piece at a time on several
// threads, with the bytes, messages (to plan.messages_fd with -e), count and
// summary of one run over the whole input; nothing when the threads or
// buffers cannot be had (and then nothing was read).
std::optional<io::pieces_result> decode_in_pieces(loop* convert, const texts& t, const settings& s,
                                                  const io::piece_plan& plan);

// A whole program on the standard streams; returns the exit status.
int run_program(int argc, const char* const* argv, const texts& t, loop* convert);

}  // namespace wen::decode
