// An output over a buffer that the caller has made large enough for all
// that a loop call is given: nothing is ever delivered.
#pragma once

#include <cerrno>
#include <cstddef>

#include "io/stream.hpp"

namespace wen::unicode {

class fixed_output final : public io::output {
public:
    fixed_output(unsigned char* p, std::size_t n) : output(p, n), start_(p) {}
    std::size_t size() { return static_cast<std::size_t>(room_begin() - start_); }

private:
    void deliver(const std::uint8_t*, std::size_t) override { fail(ENOBUFS); }
    unsigned char* start_;
};

}  // namespace wen::unicode
