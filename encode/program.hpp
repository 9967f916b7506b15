// What the two encoder programs share: the command line, the run a piece at
// a time on several cores, and the conversion on the standard streams; the
// frame around them is io::run_program.
#pragma once

#include <optional>
#include <string_view>

#include "encode/encoder.hpp"
#include "io/process.hpp"

namespace wen::encode {

// Reads the arguments after the invocation name; nullopt means the usage exit.
std::optional<settings> parse_command_line(int argc, const char* const* argv);

// The loop over plan.in_fd to plan.out_fd a piece at a time on several
// threads, with the bytes and count of one run over the whole input; nothing
// when the threads or buffers cannot be had (and then nothing was read).
std::optional<io::pieces_result> encode_in_pieces(loop* convert, const settings& s, const io::piece_plan& plan);

// An encoder program for io::run_program: its name, its usage text (one %s
// for the invocation name) and its loop.
struct program {
    std::string_view program_name;
    std::string_view usage_format;
    loop* run;

    std::string_view name() const { return program_name; }
    std::optional<settings> parse_command_line(int argc, const char* const* argv) const {
        return encode::parse_command_line(argc, argv);
    }
    void write_usage(io::output& err, int argc, const char* const* argv) const;
    std::optional<io::pieces_result> convert_in_pieces(const settings& s, const io::piece_plan& plan) const {
        return encode_in_pieces(run, s, plan);
    }
    int convert(const settings& s, io::standard_streams& streams, io::fd_output& err) const;
};

inline constexpr program wenfold{"wenfold", "usage: %s [-t[maximum-line-length]] < foo.gb > foo.hzp\n", encode_hz};
inline constexpr program wenlace{"wenlace", "usage: %s [-t[maximum-line-length]] < foo.big > foo.hzp\n", encode_hzplus};

}  // namespace wen::encode
