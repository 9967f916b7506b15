// The frame of a program: its standard streams, the shape every program
// runs in, and the one place that turns a failed read or write into a
// message on standard error and exit status 3.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "io/cpus.hpp"
#include "io/fd.hpp"
#include "io/pieces.hpp"
#include "io/threaded.hpp"

namespace wen::io {

inline constexpr int exit_clean = 0;
inline constexpr int exit_usage = 1;
inline constexpr int exit_unclean = 2;
inline constexpr int exit_io_error = 3;

// The status of a run that found what t says.
inline int exit_status(const tally& t) { return t.count != 0 || t.masked ? exit_unclean : exit_clean; }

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
// on standard streams set up now with the preferred number of buffers each
// way, and finishes them. Where the preferred buffers cannot all be had, it
// makes do with one small buffer each way, as a plain filter; without even
// that, it says "NAME: out of memory" and gives exit_io_error.
template <class Convert>
int run_filter(std::string_view name, fd_output& err, std::size_t preferred, Convert convert) {
    std::optional<standard_streams> streams;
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

// The shape of every program: the command line read into its settings
// (anything not accepted: the usage text and exit_usage, before any input is
// read), then the conversion a piece at a time on several cores where the
// plan says so and its threads and buffers can be had, else on the standard
// streams. A Program has
//   std::string_view name() const;
//   std::optional<Settings> parse_command_line(int argc, const char* const* argv) const;
//   void write_usage(output& err, int argc, const char* const* argv) const;
//   std::optional<pieces_result> convert_in_pieces(const Settings&, const piece_plan&) const;
//   int convert(const Settings&, standard_streams&, fd_output& err) const;  the status
template <class Program>
int run_program(int argc, const char* const* argv, const Program& program) {
    fd_output err(2);
    const auto settings = program.parse_command_line(argc, argv);
    if (!settings) {
        program.write_usage(err, argc, argv);
        err.flush();
        return exit_usage;
    }
    const run_plan plan = plan_standard_streams();
    if (plan.shape == run_shape::pieces) {
        piece_plan pieces;
        pieces.converters = plan.converters;
        if (const std::optional<pieces_result> r = program.convert_in_pieces(*settings, pieces))
            return finish(program.name(), err, r->read_error, r->write_error, r->messages_sent, exit_status(r->total));
    }
    return run_filter(program.name(), err, plan.buffers,
                      [&](standard_streams& streams) { return program.convert(*settings, streams, err); });
}

}  // namespace wen::io
