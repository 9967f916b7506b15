#include "io/threaded.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace wen::io {

// Slots in ring order: [taken, taken + filled) are full and wait for the
// converter, the one before taken is the converter's while it holds one, the
// rest are the reader's to fill.
struct reading_input::ring {
    struct slot {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t size = 0;
    };
    std::vector<slot> slots;
    std::size_t taken = 0;
    std::size_t filled = 0;
    bool holding = false;
    bool ended = false;  // the reader met the end of the input or an error
    int error = 0;
    bool stop = false;
    std::mutex m;
    std::condition_variable cv;
};

reading_input::reading_input(int fd, std::size_t buffer_size, std::size_t buffers) : ring_(std::make_shared<ring>()) {
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) set_reads_never_wait();
    ring_->slots.resize(buffers);
    for (ring::slot& s : ring_->slots) s.bytes.reset(new std::uint8_t[buffer_size]);
    std::thread([r = ring_, fd, buffer_size] {
        std::unique_lock lock(r->m);
        for (;;) {
            r->cv.wait(lock, [&] { return r->stop || r->filled + r->holding < r->slots.size(); });
            if (r->stop) return;
            ring::slot& s = r->slots[(r->taken + r->filled) % r->slots.size()];
            lock.unlock();
            const long n = read_some(fd, s.bytes.get(), buffer_size);
            const int error = errno;
            lock.lock();
            if (n > 0) {
                s.size = static_cast<std::size_t>(n);
                ++r->filled;
            } else {
                r->ended = true;
                if (n < 0) r->error = error != 0 ? error : -1;
            }
            r->cv.notify_all();
            if (r->ended) return;
        }
    }).detach();
}

reading_input::~reading_input() {
    const std::lock_guard lock(ring_->m);
    ring_->stop = true;
    ring_->cv.notify_all();
}

bool reading_input::ready() const {
    if (input::ready()) return true;  // a regular file: reads never wait for long
    const std::lock_guard lock(ring_->m);
    return ring_->filled > 0 || ring_->ended;
}

bool reading_input::refill() {
    ring& r = *ring_;
    std::unique_lock lock(r.m);
    if (r.holding) {
        r.holding = false;
        r.cv.notify_all();
    }
    r.cv.wait(lock, [&] { return r.filled > 0 || r.ended; });
    if (r.filled == 0) {
        if (r.error != 0) fail(r.error);
        return false;
    }
    const ring::slot& s = r.slots[r.taken];
    r.taken = (r.taken + 1) % r.slots.size();
    --r.filled;
    r.holding = true;
    r.cv.notify_all();
    set_data(s.bytes.get(), s.size);
    return true;
}

writing_output::writing_output(int fd, std::size_t buffer_size, std::size_t buffers)
    : output(nullptr, 0), fd_(fd), buffer_size_(buffer_size), slots_(buffers) {
    for (slot& s : slots_) s.bytes.reset(new std::uint8_t[buffer_size]);
    set_buffer(slots_[0].bytes.get(), buffer_size_);
    thread_ = std::thread([this] { write_behind(); });
}

writing_output::~writing_output() {
    complete();
    {
        const std::lock_guard lock(m_);
        stop_ = true;
        cv_.notify_all();
    }
    thread_.join();
}

void writing_output::write_behind() {
    std::unique_lock lock(m_);
    for (;;) {
        cv_.wait(lock, [&] { return stop_ || queued_ > 0; });
        if (queued_ == 0) return;
        const slot& s = slots_[written_];
        const bool failed_before = error_ != 0;
        lock.unlock();
        const int error = failed_before ? 0 : write_all(fd_, s.bytes.get(), s.size);
        lock.lock();
        if (error != 0 && error_ == 0) error_ = error;
        written_ = (written_ + 1) % slots_.size();
        --queued_;
        cv_.notify_all();
    }
}

void writing_output::deliver(const std::uint8_t*, std::size_t n) {
    // The bytes are in the converter's slot: queue it, take the next free one.
    std::unique_lock lock(m_);
    slots_[(written_ + queued_) % slots_.size()].size = n;
    ++queued_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return queued_ < slots_.size(); });
    set_buffer(slots_[(written_ + queued_) % slots_.size()].bytes.get(), buffer_size_);
    if (error_ != 0) fail(error_);
}

bool writing_output::complete() {
    flush();
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return queued_ == 0; });
    if (error_ != 0 && !failed()) fail(error_);
    return !failed();
}

}  // namespace wen::io
