// Large inputs converted a piece at a time on several cores: what a run
// finds and how it is planned. The driver itself, a template over the
// conversion, is in io/pieces_driver.hpp, for the two program frames that
// run it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wen::io {

// What a run found that the exit status tells.
struct tally {
    std::uint64_t count = 0;  // unclean input (encoders), syntax errors (decoders)
    bool masked = false;      // a decoder masked a byte with the high bit set
    tally& operator+=(const tally& t) {
        count += t.count;
        masked = masked || t.masked;
        return *this;
    }
};

struct pieces_result {
    tally total;
    int read_error = 0;          // errno of a failed read
    int write_error = 0;         // errno of the first failed write
    bool messages_sent = false;  // something was written to messages_fd
};

// Each converter has a slot of the ring, and the reader, the writer and
// the piece between them one more each.
inline constexpr std::size_t most_converters = 13;

struct piece_plan {
    std::size_t converters = 0;  // at most most_converters
    // Measured: larger pieces mean fewer, larger writes, which a file
    // system takes faster; 384 KiB keeps the ring within 8 MiB.
    std::size_t piece_size = 384 * 1024;
    int in_fd = 0;
    int out_fd = 1;
    int messages_fd = 2;  // where a conversion's messages apart from the text go
};

// Where a fresh converter may start in p[0, n): the position just after the
// last line feed whose preceding byte is below 0x80, or 0.
std::size_t last_fresh_start(const std::uint8_t* p, std::size_t n);

}  // namespace wen::io
