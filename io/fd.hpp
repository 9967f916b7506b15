// The file descriptor backing of the byte streams: the reads and writes that
// the threaded standard streams (io/threaded.hpp) make, and a plain output
// for standard error, where messages are written at once.
#pragma once

#include <memory>

#include "io/stream.hpp"

namespace wen::io {

inline constexpr std::size_t fd_buffer_size = 64 * 1024;

// One read: the byte count (0 at the end), or -1 with errno set. EINTR is
// retried, and a descriptor left non-blocking is waited for.
long read_some(int fd, std::uint8_t* p, std::size_t n);
// Writes all n bytes; 0, or the errno of the write that failed.
int write_all(int fd, const std::uint8_t* p, std::size_t n);

class fd_output final : public output {
public:
    explicit fd_output(int fd, std::size_t buffer_size = fd_buffer_size);
    ~fd_output() override;

private:
    fd_output(int fd, std::unique_ptr<std::uint8_t[]> buf, std::size_t size);
    void deliver(const std::uint8_t* p, std::size_t n) override;

    int fd_;
    std::unique_ptr<std::uint8_t[]> buf_;
};

}  // namespace wen::io
