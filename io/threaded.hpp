// File descriptor streams that read ahead and write behind on threads of
// their own, so that the conversion runs while the system copies bytes in
// and out. Each has a fixed ring of buffers, so memory stays constant.
//
// The tie holds as with the plain streams: before the converter waits for
// input that has not come, what it has converted goes to the writer. A read
// or write error is remembered by its thread and seen by the converter at
// its next refill or drain: one message and status 3, as without threads.
// A write to a pipe whose reader has gone raises SIGPIPE on the writing
// thread, which ends the process as it would end a single-threaded one.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "io/fd.hpp"

namespace wen::io {

class reading_input final : public input {
public:
    reading_input(int fd, std::size_t buffer_size, std::size_t buffers);
    // A reader still blocked in a read (a pipe that stays open after the
    // converter stopped) is left to end with the process; the ring it fills
    // lives as long as it does.
    ~reading_input() override;

private:
    bool refill() override;
    bool ready() const override;

    struct ring;
    std::shared_ptr<ring> ring_;
};

class writing_output final : public output {
public:
    writing_output(int fd, std::size_t buffer_size, std::size_t buffers);
    ~writing_output() override;
    bool complete() override;

private:
    void deliver(const std::uint8_t* p, std::size_t n) override;
    void write_behind();

    struct slot {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t size = 0;
    };
    const int fd_;
    const std::size_t buffer_size_;
    std::vector<slot> slots_;
    // [written_, written_ + queued_) wait for the writer, the first of them
    // while it writes it; the slot at written_ + queued_ is the converter's;
    // the rest are free.
    std::size_t written_ = 0;
    std::size_t queued_ = 0;
    int error_ = 0;
    bool stop_ = false;
    std::mutex m_;
    std::condition_variable cv_;
    std::thread thread_;
};

}  // namespace wen::io
