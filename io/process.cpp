#include "io/process.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace wen::io {

standard_streams::standard_streams(std::size_t buffer_size, std::size_t buffers)
    : in(0, buffer_size, buffers), out(1, buffer_size, buffers) {
    in.tie(&out);
    if (!ok()) return;
    widen_pipe(1);
    in.start();
    out.start();
}

namespace {

void say(fd_output& err, std::string_view name, std::string_view what, int error) {
    err.write(name);
    err.write(": ");
    err.write(what);
    err.write(": ");
    err.write(error > 0 ? std::strerror(error) : "unknown error");
    err.write("\n");
    err.flush();
}

// The errno of a failed close, or 0. A descriptor that was never open has
// nothing to report: a write to it has failed already if one was made.
int close_error(int fd) { return ::close(fd) != 0 && errno != EBADF ? errno : 0; }

}  // namespace

int finish(std::string_view name, standard_streams& s, fd_output& err, int status) {
    const int write_error = s.out.complete() ? 0 : (s.out.error() != 0 ? s.out.error() : -1);
    return finish(name, err, s.in.failed() ? s.in.error() : 0, write_error, false, status);
}

int finish(std::string_view name, fd_output& err, int read_error, int write_error, bool wrote_err, int status) {
    int result = status;
    if (write_error == 0) write_error = close_error(1);
    if (read_error != 0) {
        say(err, name, "read error", read_error);
        result = exit_io_error;
    }
    if (write_error != 0) {
        say(err, name, "write error", write_error);
        result = exit_io_error;
    }
    if (!err.flush() || ((wrote_err || err.used()) && close_error(2) != 0)) result = exit_io_error;
    return result;
}

}  // namespace wen::io
