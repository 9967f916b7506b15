// The memory backing of the byte streams, for tests, fuzzers, benchmarks and
// the library. The input can hand out its bytes in chunks of a chosen size and
// the output can drain a buffer of a chosen size, so that every case can be
// replayed split at every point.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "io/stream.hpp"

namespace wen::io {

// What follows the bytes of a memory input: the end of the input, or more
// input in a later call (a part of an input that comes in parts).
enum class followed : bool { by_end, by_more };

class memory_input final : public input {
public:
    // Chunk 0 hands out everything at once. The bytes are not copied: they
    // must outlive the stream.
    explicit memory_input(std::string_view bytes, std::size_t chunk = 0, followed then = followed::by_end);
    std::size_t refills() const { return refills_; }
    // Makes the read after the last byte fail with this errno, as a socket
    // reset by its peer would.
    void fail_at_end(int error) { fail_with_ = error; }

private:
    bool refill() override;

    std::string_view rest_;
    std::size_t chunk_;
    std::size_t refills_ = 0;
    int fail_with_ = 0;
};

class memory_output final : public output {
public:
    explicit memory_output(std::size_t buffer_size = 4096);
    // Everything written so far, pending bytes included.
    const std::string& str();
    // Makes the next write fail with this errno, as a full disk would.
    void fail_writes(int error) { fail_with_ = error; }

private:
    memory_output(std::unique_ptr<std::uint8_t[]> buf, std::size_t size);
    void deliver(const std::uint8_t* p, std::size_t n) override;

    std::unique_ptr<std::uint8_t[]> buf_;
    std::string bytes_;
    int fail_with_ = 0;
};

// Appends to a string, converting straight into the string's own storage:
// the buffer is the room past its end, grown as needed, so nothing is copied
// twice. The string has its true length again once the output is finished
// (or destroyed); in between it may hold room past the bytes written.
class string_output final : public output {
public:
    // expected: how many bytes the caller thinks will come, to size the room.
    explicit string_output(std::string& s, std::size_t expected = 0);
    ~string_output() override { finish(); }
    void finish();

private:
    void deliver(const std::uint8_t* p, std::size_t n) override;
    void grow();

    std::string& s_;
    std::size_t kept_;  // the string's bytes before the current buffer
};

// Appends to a string through a buffer the caller owns and reuses: for many
// small conversions into one string, where growing the string's own storage
// for each would cost more than the copy.
class appending_output final : public output {
public:
    appending_output(std::string& s, std::uint8_t* buffer, std::size_t size) : output(buffer, size), s_(s) {}
    ~appending_output() override { flush(); }

private:
    void deliver(const std::uint8_t* p, std::size_t n) override { s_.append(reinterpret_cast<const char*>(p), n); }

    std::string& s_;
};

}  // namespace wen::io
