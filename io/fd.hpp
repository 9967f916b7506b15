// The file descriptor backing of the byte streams: the reads and writes that
// the threaded standard streams (io/threaded.hpp) make, and a plain output
// for standard error, where messages are written at once.
#pragma once

#include "io/stream.hpp"

namespace wen::io {

// One read: the byte count (0 at the end), or -1 with errno set. EINTR is
// retried, and a descriptor left non-blocking is waited for.
long read_some(int fd, std::uint8_t* p, std::size_t n);
// Writes all n bytes; 0, or the errno of the write that failed.
int write_all(int fd, const std::uint8_t* p, std::size_t n);

// Gives a pipe read or written in large pieces room for 1 MiB where it has
// less, so that the two ends need not wake each other for every 64 KiB.
// Anything else is left as it is.
void widen_pipe(int fd);

// A small buffer of its own, so that it can still say that memory ran out.
class fd_output final : public output {
public:
    explicit fd_output(int fd) : output(buf_, sizeof buf_), fd_(fd) {}
    ~fd_output() override { flush(); }
    // Whether anything was handed to the descriptor.
    bool used() const { return used_; }

private:
    void deliver(const std::uint8_t* p, std::size_t n) override;

    int fd_;
    bool used_ = false;
    std::uint8_t buf_[4096];
};

}  // namespace wen::io
