// The standard streams of a program, and the one place that turns a failed
// read or write into a message on standard error and exit status 3.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "io/fd.hpp"
#include "io/threaded.hpp"

namespace wen::io {

inline constexpr int exit_clean = 0;
inline constexpr int exit_usage = 1;
inline constexpr int exit_unclean = 2;
inline constexpr int exit_io_error = 3;

// Standard input is read ahead and standard output written behind on
// threads of their own, each through a fixed ring of buffers (fewer and
// smaller ones, or none of the threads, where the limits allow no more).
// With one CPU the threads would only take turns with the converter, and
// the bytes would leave the caches between them: one buffer each way, which
// the converter reads and writes itself (measured: the corpus x64 under
// taskset -c 0, 0.89-0.97 times the wall and the CPU time of four buffers
// and threads).
inline constexpr std::size_t standard_buffer_size = 256 * 1024;
inline constexpr std::size_t standard_buffers = 4;

// Standard input and output, set up only once the command line has been
// accepted: nothing is read before. The threads start once the buffers of
// both are had; without memory for them the streams are not ok(), and
// nothing was read.
struct standard_streams {
    standard_streams(std::size_t buffer_size, std::size_t buffers);
    bool ok() const { return in.ok() && out.ok(); }
    reading_input in;
    writing_output out;
};

// Completes and closes standard output (a file system may report a failed
// write only at close), closes standard error when anything went there, and
// gives the exit status: status, or exit_io_error after saying what failed
// ("NAME: write error: No space left on device").
int finish(std::string_view name, standard_streams& s, fd_output& err, int status);
// The same for a run that read and wrote the descriptors itself, given the
// errno of its failed read and write (0 for none) and whether it wrote to
// standard error.
int finish(std::string_view name, fd_output& err, int read_error, int write_error, bool wrote_err, int status);

// Runs convert(streams), which returns the status of a clean or unclean run,
// on standard streams set up now, and finishes them. Where the preferred
// buffers cannot all be had, it makes do with one small buffer each way, as
// a plain filter; without even that, it says "NAME: out of memory" and
// gives exit_io_error.
template <class Convert>
int run_filter(std::string_view name, fd_output& err, Convert convert) {
    std::optional<standard_streams> streams;
    const std::size_t preferred = usable_cpus() == 1 ? 1 : standard_buffers;
    for (const auto& [size, buffers] :
         {std::pair{standard_buffer_size, preferred}, std::pair{least_buffer_size, std::size_t{1}}}) {
        streams.emplace(size, buffers);
        if (streams->ok()) break;
        streams.reset();
    }
    if (!streams) {
        err.write(name);
        err.write(": out of memory\n");
        err.flush();
        return exit_io_error;
    }
    const int status = convert(*streams);
    return finish(name, *streams, err, status);
}

}  // namespace wen::io
