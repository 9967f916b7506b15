#include "io/fd.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace wen::io {
namespace {

// A descriptor the parent left non-blocking answers EAGAIN where a blocking
// one would wait: wait for it instead, so that nothing is lost.
bool await(int fd, short events) {
    pollfd p{fd, events, 0};
    for (;;) {
        if (::poll(&p, 1, -1) >= 0) return true;
        if (errno != EINTR) return false;
    }
}

bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

void widen_pipe(int fd) {
    constexpr int size = 1 << 20;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
    const int now = ::fcntl(fd, F_GETPIPE_SZ);
    if (now >= 0 && now < size) ::fcntl(fd, F_SETPIPE_SZ, size);  // a failure leaves it as it was
}

long read_some(int fd, std::uint8_t* p, std::size_t n) {
    for (;;) {
        const ssize_t k = ::read(fd, p, n);
        if (k >= 0) return static_cast<long>(k);
        if (errno == EINTR || (would_block(errno) && await(fd, POLLIN))) continue;
        return -1;
    }
}

int write_all(int fd, const std::uint8_t* p, std::size_t n) {
    while (n != 0) {
        const ssize_t k = ::write(fd, p, n);
        if (k >= 0) {
            p += k;
            n -= static_cast<std::size_t>(k);
        } else if (errno != EINTR && !(would_block(errno) && await(fd, POLLOUT))) {
            return errno;
        }
    }
    return 0;
}

void fd_output::deliver(const std::uint8_t* p, std::size_t n) {
    used_ = true;
    if (const int error = write_all(fd_, p, n); error != 0) fail(error);
}

}  // namespace wen::io
