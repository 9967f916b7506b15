#include "io/memory.hpp"

#include <algorithm>

namespace io {

memory_input::memory_input(std::string_view bytes, std::size_t chunk) : rest_(bytes), chunk_(chunk) {}

bool memory_input::refill() {
    if (rest_.empty()) return false;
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

}  // namespace io
