#include "io/pieces.hpp"

#include <string.h>
#include <unistd.h>

#include "io/threaded.hpp"

namespace wen::io {

std::size_t piece_converters() {
    const std::size_t usable = usable_cpus();
    // Measured (the corpus x64, file to file, under taskset): with two CPUs
    // the serial path, its reader and writer beside the loop, is as fast as
    // pieces on one or two converters or faster (1.06-1.98 times the copy,
    // against 1.24-2.06), and with one there is nothing to share; from three
    // on, three converters keep the writer busy. On a terminal the text goes
    // out as it is converted, in step with the messages: the serial path
    // does that.
    if (usable < 3 || ::isatty(0) == 1 || ::isatty(1) == 1) return 0;
    return 3;
}

std::size_t last_fresh_start(const std::uint8_t* p, std::size_t n) {
    while (n > 1) {
        const void* lf = ::memrchr(p, '\n', n);
        if (lf == nullptr) return 0;
        const auto at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - p);
        if (at >= 1 && p[at - 1] < 0x80) return at + 1;
        n = at;
    }
    return 0;
}

}  // namespace wen::io
