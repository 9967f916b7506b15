// The command line, the usage text and the conversions shared by both
// decoder programs.
#include "decode/program.hpp"

#include <unistd.h>

#include "io/pieces_driver.hpp"

namespace wen::decode {

namespace {

// A piece of HZ or HZ+ may begin in any state; only a piece that begins in
// the text state with nothing pending could start with a fresh decoder.
struct piece_conversion {
    using carried = progress;
    loop* run;
    const texts& t;
    const settings& s;

    bool initial(const carried& p) const { return p.st == tilde::state::text && p.pending == progress::none; }
    io::tally convert(io::memory_input& in, carried& p, io::output& text, io::output& messages) const {
        diagnostics d(t, s.verbose, s.errors_to_stderr ? messages : text, &in);
        run(in, text, s, d, p);
        return {d.count(), d.masked_8bit()};
    }
    void end(io::output& text, io::output& messages, std::uint64_t count) const {
        write_summary(s.errors_to_stderr ? messages : text, count);
    }
};

}  // namespace

std::optional<io::pieces_result> decode_in_pieces(loop* convert, const texts& t, const settings& s,
                                                  const io::piece_plan& plan) {
    return io::convert_in_pieces(piece_conversion{convert, t, s}, plan);
}

std::optional<settings> parse_command_line(int argc, const char* const* argv) {
    settings s;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg == "-v")
            s.verbose = true;
        else if (arg == "-e")
            s.errors_to_stderr = true;
        else if (arg == "-8")
            s.pass_8bit = true;
        else if (arg == "-t")
            s.keep_line_breaks = true;
        else
            return std::nullopt;
    }
    return s;
}

void write_usage(io::output& err, const texts& t) {
    err.write("This is ");
    err.write(t.version);
    err.write(".\n");
    err.write(t.usage_line);
    err.write(
        "-v: verbose mode to report detected errors\n"
        "-e: set error reporting channel to stderr instead of stdout\n"
        "-8: pass all 8 bits of a character\n"
        "-t: ignore line continuation markers (for terminals \n"
        "    with limited line size and wrap-around capability)\n");
    err.flush();
}

int program::convert(const settings& s, io::standard_streams& streams, io::fd_output& err) const {
    io::output& channel = s.errors_to_stderr ? static_cast<io::output&>(err) : streams.out;
    diagnostics d(t, s.verbose, channel, &streams.in);
    // A terminal shows each message as it comes; a file or pipe takes them a
    // buffer at a time, not one write each.
    if (s.errors_to_stderr && ::isatty(2) == 1) d.flush_each();
    // On a terminal the text converted so far comes before each message on
    // standard error, in the order the two were written.
    if (s.errors_to_stderr && streams.out.is_terminal()) d.flush_before_each(&streams.out);
    progress p;
    run(streams.in, streams.out, s, d, p);
    d.write_summary();
    return io::exit_status({d.count(), d.masked_8bit()});
}

}  // namespace wen::decode
