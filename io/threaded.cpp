#include "io/threaded.hpp"

#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

namespace wen::io {
namespace {

void* take_pages(std::size_t n) {
    void* p = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p != MAP_FAILED ? p : nullptr;
}

void give_pages(void* p, std::size_t n) {
    if (p != nullptr) ::munmap(p, n);
}

}  // namespace

buffer_set::buffer_set(std::size_t wanted, std::size_t n) {
    n = std::clamp<std::size_t>(n, 1, most_buffers);
    for (std::size_t s = std::max(wanted, least_buffer_size);; s = std::max(s / 4, least_buffer_size)) {
        for (count = 0; count < n; ++count) {
            buffers[count] = static_cast<std::uint8_t*>(take_pages(s));
            if (buffers[count] == nullptr) break;
        }
        // The whole ring at a smaller size rather than part of it, down to
        // the least size, where as many as can be had will do.
        size = s;
        if (count == n || (s == least_buffer_size && count != 0)) return;
        clear();
        if (s == least_buffer_size) return;
    }
}

void buffer_set::clear() {
    for (std::uint8_t*& b : buffers) {
        give_pages(b, size);
        b = nullptr;
    }
    count = 0;
}

#if !defined(WEN_NO_THREADS)
bool start_thread(void* (*fn)(void*), void* arg, thread_id* id) {
    constexpr std::size_t stack_size = 64 * 1024;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    bool started = pthread_attr_setstacksize(&attr, std::max<std::size_t>(stack_size, PTHREAD_STACK_MIN)) == 0 &&
                   (id != nullptr || pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0);
    pthread_t ignored;
    started = started && pthread_create(id != nullptr ? id : &ignored, &attr, fn, arg) == 0;
    pthread_attr_destroy(&attr);
    return started;
}
#endif

// Slots in ring order: [taken, taken + filled) are full and wait for the
// converter, the one before taken is the converter's while it holds one, the
// rest are the reader's to fill. Without a reader thread the converter reads
// into slot 0 itself. The stream and the reader thread each hold a reference;
// the last to let go deletes it.
struct reading_input::ring {
    ring(int f, std::size_t size, std::size_t count) : fd(f), set(size, count) {}
    // Made from pages, for the reason the buffers are.
    static ring* make(int fd, std::size_t size, std::size_t count) {
        void* p = take_pages(sizeof(ring));
        return p != nullptr ? new (p) ring(fd, size, count) : nullptr;
    }
    void release() {
        if (--references != 0) return;
        this->~ring();
        give_pages(this, sizeof(ring));
    }
    const int fd;
    buffer_set set;
    std::array<std::size_t, most_buffers> sizes{};
    std::atomic<int> references{1};
    bool threaded = false;
    std::size_t taken = 0;
    std::size_t filled = 0;
    bool holding = false;
    bool ended = false;  // the reader met the end of the input or an error
    int error = 0;
    bool stop = false;
    mutex m;
    condition_variable cv;
};

reading_input::reading_input(int fd, std::size_t buffer_size, std::size_t buffers)
    : ring_(ring::make(fd, buffer_size, buffers)) {
    if (ring_ != nullptr && ring_->set.count == 0) {
        ring_->release();
        ring_ = nullptr;
    }
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) set_reads_never_wait();
}

void reading_input::start() {
    // With a single buffer a reader thread would only take turns with the converter.
    if (ring_ == nullptr || ring_->threaded || ring_->set.count < 2) return;
    ++ring_->references;
    ring_->threaded = start_thread(read_ahead, ring_, nullptr);
    if (!ring_->threaded) --ring_->references;
}

void* reading_input::read_ahead(void* arg) {
    ring& r = *static_cast<ring*>(arg);
    unique_lock lock(r.m);
    for (;;) {
        r.cv.wait(lock, [&] { return r.stop || r.filled + r.holding < r.set.count; });
        if (r.stop || r.ended) break;
        const std::size_t i = (r.taken + r.filled) % r.set.count;
        lock.unlock();
        const long n = read_some(r.fd, r.set[i], r.set.size);
        const int error = errno;
        lock.lock();
        if (n > 0) {
            r.sizes[i] = static_cast<std::size_t>(n);
            ++r.filled;
        } else {
            r.ended = true;
            if (n < 0) r.error = error != 0 ? error : -1;
        }
        r.cv.notify_all();
    }
    lock.unlock();
    r.release();
    return nullptr;
}

reading_input::~reading_input() {
    if (ring_ == nullptr) return;
    {
        const lock_guard lock(ring_->m);
        ring_->stop = true;
        ring_->cv.notify_all();
    }
    ring_->release();
}

bool reading_input::ready() const {
    if (input::ready()) return true;  // a regular file: reads never wait for long
    if (!ring_->threaded) return false;
    const lock_guard lock(ring_->m);
    return ring_->filled > 0 || ring_->ended;
}

bool reading_input::refill() {
    ring& r = *ring_;
    if (!r.threaded) {
        const long n = read_some(r.fd, r.set[0], r.set.size);
        if (n > 0) {
            set_data(r.set[0], static_cast<std::size_t>(n));
            return true;
        }
        if (n < 0) fail(errno);
        return false;
    }
    unique_lock lock(r.m);
    if (r.holding) {
        r.holding = false;
        r.cv.notify_all();
    }
    r.cv.wait(lock, [&] { return r.filled > 0 || r.ended; });
    if (r.filled == 0) {
        if (r.error != 0) fail(r.error);
        return false;
    }
    const std::size_t i = r.taken;
    r.taken = (r.taken + 1) % r.set.count;
    --r.filled;
    r.holding = true;
    r.cv.notify_all();
    set_data(r.set[i], r.sizes[i]);
    return true;
}

writing_output::writing_output(int fd, std::size_t buffer_size, std::size_t buffers)
    : output(nullptr, 0), fd_(fd), terminal_(::isatty(fd) == 1), set_(buffer_size, terminal_ ? 1 : buffers) {
    if (ok()) set_buffer(set_[0], set_.size);
}

void writing_output::start() {
    if (!threaded_ && set_.count >= 2) threaded_ = start_thread(write_behind, this, &thread_);
}

writing_output::~writing_output() {
    complete();
    if (!threaded_) return;
    {
        const lock_guard lock(m_);
        stop_ = true;
        cv_.notify_all();
    }
    join_thread(thread_);
}

void* writing_output::write_behind(void* arg) {
    writing_output& w = *static_cast<writing_output*>(arg);
    unique_lock lock(w.m_);
    for (;;) {
        w.cv_.wait(lock, [&] { return w.stop_ || w.queued_ > 0; });
        if (w.queued_ == 0) return nullptr;
        const std::size_t i = w.written_;
        const bool failed_before = w.error_ != 0;
        lock.unlock();
        const int error = failed_before ? 0 : write_all(w.fd_, w.set_[i], w.sizes_[i]);
        lock.lock();
        if (error != 0 && w.error_ == 0) w.error_ = error;
        w.written_ = (w.written_ + 1) % w.set_.count;
        --w.queued_;
        w.cv_.notify_all();
    }
}

void writing_output::deliver(const std::uint8_t* p, std::size_t n) {
    if (!threaded_) {
        if (const int error = write_all(fd_, p, n); error != 0) fail(error);
        return;
    }
    // The bytes are in the converter's slot: queue it, take the next free one.
    unique_lock lock(m_);
    sizes_[(written_ + queued_) % set_.count] = n;
    ++queued_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return queued_ < set_.count; });
    set_buffer(set_[(written_ + queued_) % set_.count], set_.size);
    if (error_ != 0) fail(error_);
}

bool writing_output::complete() {
    flush();
    if (!threaded_) return !failed();
    unique_lock lock(m_);
    cv_.wait(lock, [&] { return queued_ == 0; });
    if (error_ != 0 && !failed()) fail(error_);
    return !failed();
}

}  // namespace wen::io
