#include "io/process.hpp"

#include <cstring>

namespace wen::io {

// Standard error is written at once, as if unbuffered, by flushing after each
// message; a small buffer is plenty.
standard_streams::standard_streams()
    : in(0, standard_buffer_size, standard_buffers), out(1, standard_buffer_size, standard_buffers), err(2, 4096) {
    in.tie(&out);
}

namespace {

void say(standard_streams& s, std::string_view name, std::string_view what, int error) {
    s.err.write(name);
    s.err.write(": ");
    s.err.write(what);
    s.err.write(": ");
    s.err.write(error > 0 ? std::strerror(error) : "unknown error");
    s.err.write("\n");
    s.err.flush();
}

}  // namespace

int finish(std::string_view name, standard_streams& s, int status) {
    s.out.complete();
    s.err.flush();
    int result = status;
    if (s.in.failed()) {
        say(s, name, "read error", s.in.error());
        result = exit_io_error;
    }
    if (s.out.failed()) {
        say(s, name, "write error", s.out.error());
        result = exit_io_error;
    }
    if (s.err.failed()) result = exit_io_error;
    return result;
}

}  // namespace wen::io
