// The command line and the conversions shared by both encoder programs.
#include "encode/program.hpp"

#include <cctype>
#include <limits>

#include "io/pieces_driver.hpp"

namespace wen::encode {
namespace {

// A scanf "%d" reading: leading white space, an optional sign, at least one
// digit; whatever follows is ignored. Saturates instead of overflowing.
std::optional<long> scan_decimal(const char* p) {
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*p))) return std::nullopt;
    long n = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p)
        if (n < std::numeric_limits<int>::max()) n = n * 10 + (*p - '0');
    return negative ? -n : n;
}

// After a line feed an encoder is always in its initial state, so a piece
// that begins there never needs converting again. The column count matters
// only to folding, and the loops keep it only then.
struct piece_conversion {
    using carried = progress;
    loop* run;
    const settings& s;

    bool initial(const carried& p) const {
        return p.mode == tilde::state::text && (p.col == 0 || !s.folding) && p.lead == progress::no_lead;
    }
    io::tally convert(io::memory_input& in, carried& p, io::output& text, io::output&) const {
        std::uint64_t unclean = 0;
        run(in, text, s, p, unclean);
        return {unclean, false};
    }
    void end(io::output&, io::output&, std::uint64_t) const {}
};

}  // namespace

std::optional<io::pieces_result> encode_in_pieces(loop* convert, const settings& s, const io::piece_plan& plan) {
    return io::convert_in_pieces(piece_conversion{convert, s}, plan);
}

std::optional<settings> parse_command_line(int argc, const char* const* argv) {
    settings s;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] != '-' || arg[1] != 't') return std::nullopt;
        s.folding = true;
        if (arg[2] == '\0') continue;
        const std::optional<long> n = scan_decimal(arg + 2);
        if (!n) return std::nullopt;
        s.take_max_line_length(*n);
    }
    return s;
}

void program::write_usage(io::output& err, int argc, const char* const* argv) const {
    // The invocation name, however long, stands in place of the one %s.
    const std::size_t at = usage_format.find("%s");
    err.write(usage_format.substr(0, at));
    err.write(argc > 0 && argv[0] != nullptr ? std::string_view(argv[0]) : program_name);
    err.write(usage_format.substr(at + 2));
}

int program::convert(const settings& s, io::standard_streams& streams, io::fd_output&) const {
    progress p;
    std::uint64_t unclean = 0;
    run(streams.in, streams.out, s, p, unclean);
    return io::exit_status({unclean, false});
}

}  // namespace wen::encode
