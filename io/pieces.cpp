/*
 * Searches a buffer backwards for its last cut point, one line feed at a time.
 */
#include "io/pieces.hpp"

#include <string.h>

namespace wen::io {

std::size_t last_fresh_start(const std::uint8_t* p, std::size_t n) {
    while (n > 1) {
        const void* lf = ::memrchr(p, '\n', n);
        if (lf == nullptr) return 0;
        const auto at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - p);
        if (at >= 1 && p[at - 1] < 0x80) return at + 1;
        // Excludes the rejected line feed, so n shrinks: "a\n\x80\n" goes from 4 to 3, then
        // returns 2.
        n = at;
    }
    return 0;
}

}  // namespace wen::io
