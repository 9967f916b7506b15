#include "io/memory.hpp"

#include <algorithm>

namespace wen::io {

memory_input::memory_input(std::string_view bytes, std::size_t chunk, followed then) : rest_(bytes), chunk_(chunk) {
    set_more_follows(then == followed::by_more);
}

bool memory_input::refill() {
    if (rest_.empty()) {
        if (fail_with_ != 0) fail(fail_with_);
        return false;
    }
    const std::size_t n = chunk_ == 0 ? rest_.size() : std::min(chunk_, rest_.size());
    set_data(reinterpret_cast<const std::uint8_t*>(rest_.data()), n);
    rest_.remove_prefix(n);
    ++refills_;
    return true;
}

memory_output::memory_output(std::size_t buffer_size)
    : memory_output(std::unique_ptr<std::uint8_t[]>(new std::uint8_t[std::max<std::size_t>(buffer_size, 1)]),
                    std::max<std::size_t>(buffer_size, 1)) {}

memory_output::memory_output(std::unique_ptr<std::uint8_t[]> buf, std::size_t size)
    : output(buf.get(), size), buf_(std::move(buf)) {}

const std::string& memory_output::str() {
    flush();
    return bytes_;
}

void memory_output::deliver(const std::uint8_t* p, std::size_t n) {
    if (fail_with_ != 0) {
        fail(fail_with_);
        return;
    }
    bytes_.append(reinterpret_cast<const char*>(p), n);
}

// The string is reserved once for what is expected and lengthened a step at a
// time: each step is zeroed by resize while it is about to be written anyway,
// so fresh memory is touched once, by the conversion, not by a fill first.
constexpr std::size_t string_step = 64 * 1024;

string_output::string_output(std::string& s, std::size_t expected) : output(nullptr, 0), s_(s), kept_(s.size()) {
    if (s_.capacity() < kept_ + expected) s_.reserve(kept_ + expected);
    grow();
}

void string_output::grow() {
    // Within the capacity no step reallocates; past it resize doubles it.
    s_.resize(std::max(kept_ + std::min(string_step, s_.capacity() - kept_), kept_ + 256));
    set_buffer(reinterpret_cast<std::uint8_t*>(s_.data()) + kept_, s_.size() - kept_);
}

void string_output::deliver(const std::uint8_t*, std::size_t n) {
    // The bytes are in place already: keep them, and make more room.
    kept_ += n;
    grow();
}

void string_output::finish() {
    s_.resize(kept_ + pending());
    kept_ = s_.size();
    set_buffer(reinterpret_cast<std::uint8_t*>(s_.data()) + kept_, 0);
}

}  // namespace wen::io
