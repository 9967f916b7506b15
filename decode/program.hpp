// What the two decoder programs share: the command line and usage text, the
// run a piece at a time on several cores, and the conversion on the standard
// streams; the frame around them is io::run_program.
#pragma once

#include <optional>
#include <string_view>

#include "decode/decoder.hpp"
#include "io/process.hpp"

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

// A decoder program for io::run_program: its texts and its loop.
struct program {
    const texts& t;
    loop* run;

    std::string_view name() const { return t.version.substr(0, t.version.find(' ')); }
    std::optional<settings> parse_command_line(int argc, const char* const* argv) const {
        return decode::parse_command_line(argc, argv);
    }
    void write_usage(io::output& err, int, const char* const*) const { decode::write_usage(err, t); }
    std::optional<io::pieces_result> convert_in_pieces(const settings& s, const io::piece_plan& plan) const {
        return decode_in_pieces(run, t, s, plan);
    }
    int convert(const settings& s, io::standard_streams& streams, io::fd_output& err) const;
};

inline constexpr program wenflat{hz_texts, decode_hz};
inline constexpr program wenloose{hzplus_texts, decode_hzplus};

}  // namespace wen::decode
