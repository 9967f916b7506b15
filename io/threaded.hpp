// File descriptor streams that read ahead and write behind on threads of
// their own, so that the conversion runs while the system copies bytes in
// and out. Each has a fixed ring of buffers, so memory stays constant.
//
// Reading ahead and writing behind are only a gain in speed, never needed:
// where memory is short the buffers are taken smaller and fewer, and where
// no thread can be started (or with a single buffer) the converter reads and
// writes the descriptor itself, as a plain filter does. Only when not even
// one small buffer can be had is a stream not ok(). Nothing here throws: at
// such limits even the memory for an exception may be missing.
//
// The tie holds as with the plain streams: before the converter waits for
// input that has not come, what it has converted goes to the writer. A read
// or write error is remembered by its thread and seen by the converter at
// its next refill or drain: one message and status 3, as without threads.
// A write to a pipe whose reader has gone raises SIGPIPE on the writing
// thread, which ends the process as it would end a single-threaded one.
#pragma once

#include <array>
#include <atomic>

#include "io/fd.hpp"
#include "io/threads.hpp"

namespace wen::io {

// The smallest buffer taken when the preferred ones cannot be had.
inline constexpr std::size_t least_buffer_size = 4096;

inline constexpr std::size_t most_buffers = 16;

// Buffers of one size: the wanted count (at most most_buffers) at the largest
// size from the wanted one down to least_buffer_size at which all can be
// had, or at the least size as many as can be had; none when not even one.
// Taken from the system page by page: not with new, whose nothrow form throws
// and catches inside (and so fails when the memory for the exception is
// missing too), nor with malloc, which grows its heap by far more than a
// small buffer when memory is tight.
struct buffer_set {
    buffer_set(std::size_t size, std::size_t count);
    ~buffer_set() { clear(); }
    buffer_set(const buffer_set&) = delete;
    buffer_set& operator=(const buffer_set&) = delete;
    std::uint8_t* operator[](std::size_t i) const { return buffers[i]; }
    void clear();
    std::array<std::uint8_t*, most_buffers> buffers{};
    std::size_t count = 0;
    std::size_t size = 0;
};

class reading_input final : public input {
public:
    // Nothing is read before start(), or without it before the first refill.
    reading_input(int fd, std::size_t buffer_size, std::size_t buffers);
    // Starts reading ahead, where there are buffers for it and a thread can start.
    void start();
    // A reader still blocked in a read (a pipe that stays open after the
    // converter stopped) is left to end with the process; the ring it fills
    // lives as long as it does.
    ~reading_input() override;
    bool ok() const { return ring_ != nullptr; }

private:
    bool refill() override;
    bool ready() const override;

    struct ring;
    static void* read_ahead(void* ring);
    ring* ring_;  // shared with the reader thread, which may outlive the stream
};

class writing_output final : public output {
public:
    // A terminal is written at once, with no thread: what has been converted
    // is on the screen before the next message on standard error.
    writing_output(int fd, std::size_t buffer_size, std::size_t buffers);
    ~writing_output() override;
    // Starts writing behind, where there are buffers for it and a thread can start.
    void start();
    bool complete() override;
    bool ok() const { return set_.count != 0; }
    bool is_terminal() const { return terminal_; }

private:
    void deliver(const std::uint8_t* p, std::size_t n) override;
    static void* write_behind(void* self);

    const int fd_;
    const bool terminal_;
    buffer_set set_;
    std::array<std::size_t, most_buffers> sizes_{};
    // [written_, written_ + queued_) wait for the writer, the first of them
    // while it writes it; the slot at written_ + queued_ is the converter's;
    // the rest are free.
    std::size_t written_ = 0;
    std::size_t queued_ = 0;
    int error_ = 0;
    bool stop_ = false;
    bool threaded_ = false;
    mutex m_;
    condition_variable cv_;
    thread_id thread_{};
};

}  // namespace wen::io
