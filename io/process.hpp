// The standard streams of a program, and the one place that turns a failed
// read or write into a message on standard error and exit status 3.
#pragma once

#include <string_view>

#include "io/fd.hpp"
#include "io/threaded.hpp"

namespace wen::io {

inline constexpr int exit_clean = 0;
inline constexpr int exit_usage = 1;
inline constexpr int exit_unclean = 2;
inline constexpr int exit_io_error = 3;

// Standard input is read ahead and standard output written behind on
// threads of their own, each through a fixed ring of buffers.
inline constexpr std::size_t standard_buffer_size = 256 * 1024;
inline constexpr std::size_t standard_buffers = 4;

struct standard_streams {
    standard_streams();
    reading_input in;
    writing_output out;
    fd_output err;
};

// Flushes standard output and gives the exit status: status, or exit_io_error
// after saying what failed ("NAME: write error: No space left on device").
int finish(std::string_view name, standard_streams& s, int status);

}  // namespace wen::io
