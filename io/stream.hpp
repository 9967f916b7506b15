// Byte streams over large buffers. The per-byte calls are inline and touch
// only two pointers; behind them one call refills or drains the buffer, which
// is the only place a backing (file descriptor or memory) is asked for work.
// Fast paths may reach into the buffers directly to move whole runs.
//
// Errors are remembered, never thrown: a failed read ends the input like its
// end, a failed write discards what follows. The caller asks at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace wen::io {

class output {
public:
    output(const output&) = delete;
    output& operator=(const output&) = delete;

    void put(std::uint8_t b) {
        if (pos_ == lim_) [[unlikely]]
            drain();
        *pos_++ = b;
    }

    void write(std::string_view s);
    void write(const std::uint8_t* p, std::size_t n);

    // Direct access for fast paths: the free part of the buffer. Write into
    // [room_begin, room_end) and commit up to where the bytes end.
    std::uint8_t* room_begin() { return pos_; }
    std::uint8_t* room_end() { return lim_; }
    void commit(std::uint8_t* p) { pos_ = p; }

    // Hands every pending byte to the backing. False once a write has failed.
    bool flush();
    // Flushes and waits until the backing has written everything, for a
    // backing that writes behind on a thread of its own; false once a write
    // has failed.
    virtual bool complete() { return flush(); }
    bool failed() const { return error_ != 0; }
    int error() const { return error_; }  // errno of the first failed write

protected:
    output(std::uint8_t* buffer, std::size_t size) : buf_(buffer), pos_(buffer), lim_(buffer + size) {}
    virtual ~output() = default;

    // Takes n bytes or calls fail(). Never called once failed. It may hand the
    // stream a new buffer with set_buffer.
    virtual void deliver(const std::uint8_t* p, std::size_t n) = 0;
    void fail(int error) { error_ = error != 0 ? error : -1; }
    void set_buffer(std::uint8_t* buffer, std::size_t size) {
        buf_ = pos_ = buffer;
        lim_ = buffer + size;
    }
    std::size_t pending() const { return static_cast<std::size_t>(pos_ - buf_); }

private:
    void drain();

    std::uint8_t* buf_;
    std::uint8_t* pos_;
    std::uint8_t* lim_;
    int error_ = 0;
};

class input {
public:
    static constexpr int end = -1;  // distinct from the 256 byte values

    input(const input&) = delete;
    input& operator=(const input&) = delete;

    int get() {
        if (pos_ != lim_) [[likely]]
            return *pos_++;
        return underflow(true);
    }

    // The next byte without consuming it: the one byte of look-ahead.
    int peek() {
        if (pos_ != lim_) [[likely]]
            return *pos_;
        return underflow(false);
    }

    // Direct access for fast paths: the bytes already buffered.
    const std::uint8_t* data_begin() const { return pos_; }
    const std::uint8_t* data_end() const { return lim_; }
    void consume(const std::uint8_t* p) { pos_ = p; }

    // Like std::cin.tie: pending output is flushed before a read that may
    // block, so converted text never waits in a buffer for more input. Once
    // the tied output has failed, the input ends: nothing more can be written.
    // A backing whose reads never wait (a regular file) skips the flush.
    void tie(output* out) { tie_ = out; }

    // Whether its end is only the end of a piece, with more input to come in
    // a later call: a loop then keeps what is undecided instead of ending.
    bool more_follows() const { return more_follows_ && !cut_short(); }

    bool failed() const { return error_ != 0; }  // a read failed
    int error() const { return error_; }
    // The input ended for another reason than the end of its data.
    bool cut_short() const { return error_ != 0 || (tie_ != nullptr && tie_->failed()); }

protected:
    input() = default;
    virtual ~input() = default;

    // Makes fresh bytes available through set_data, or returns false at end of
    // data (calling fail() first on an error). Never called again after false.
    virtual bool refill() = 0;
    // Whether refill would return without waiting; the tie flushes only
    // before a refill that may wait.
    virtual bool ready() const { return !reads_wait_; }
    void set_data(const std::uint8_t* p, std::size_t n) {
        pos_ = p;
        lim_ = p + n;
    }
    void fail(int error) { error_ = error != 0 ? error : -1; }
    void set_reads_never_wait() { reads_wait_ = false; }
    void set_more_follows(bool more) { more_follows_ = more; }

private:
    int underflow(bool consume);

    const std::uint8_t* pos_ = nullptr;
    const std::uint8_t* lim_ = nullptr;
    output* tie_ = nullptr;
    int error_ = 0;
    bool ended_ = false;
    bool reads_wait_ = true;
    bool more_follows_ = false;
};

}  // namespace wen::io
