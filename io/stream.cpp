/*
 * Slow paths for when a buffer runs out: output empties through deliver, input fills through
 * refill, after flushing a tied output if the read may wait.
 */
#include "io/stream.hpp"

#include <algorithm>
#include <cstring>

namespace wen::io {

void output::drain() {
    std::uint8_t* const start = buf_;
    if (!failed() && pos_ != buf_) deliver(buf_, static_cast<std::size_t>(pos_ - buf_));
    // Rewinds after a failure too, dropping the pending bytes so that put still finds room.
    if (buf_ == start) pos_ = buf_;  // else deliver gave a fresh buffer
}

bool output::flush() {
    drain();
    return !failed();
}

void output::write(const std::uint8_t* p, std::size_t n) {
    while (n != 0) {
        if (pos_ == lim_) drain();  // at least one byte free
        const std::size_t k = std::min(n, static_cast<std::size_t>(lim_ - pos_));
        std::memcpy(pos_, p, k);
        pos_ += k;
        p += k;
        n -= k;
    }
}

void output::write(std::string_view s) { write(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); }

int input::underflow(bool consume) {
    if (ended_) return end;
    if (tie_ != nullptr && !ready()) tie_->flush();
    if ((tie_ != nullptr && tie_->failed()) || !refill()) {
        // Latched, since refill must not be called again after false.
        ended_ = true;
        set_data(nullptr, 0);
        return end;
    }
    // Dereferenced unchecked: a refill returning true must have supplied at least one byte.
    return consume ? *pos_++ : *pos_;
}

}  // namespace wen::io
