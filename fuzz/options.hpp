// What the fuzz targets share: options taken from the first bytes of the
// input, a memory input that records how much output stood written when it
// reported its end, and the checks that hold for every decoder run.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "decode/decoder.hpp"
#include "encode/encoder.hpp"
#include "io/memory.hpp"
#include "tilde/units.hpp"
#include "wen/wen.hpp"

namespace io = wen::io;
namespace encode = wen::encode;
namespace decode = wen::decode;
namespace tilde = wen::tilde;

namespace fuzz {

// Takes bytes off the front of the fuzz input; zero once it is used up.
struct reader {
    const std::uint8_t* p;
    std::size_t n;
    int byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    std::string_view rest() const { return {reinterpret_cast<const char*>(p), n}; }
};

// Forces the unit that b picks among those this build has (tilde/units.def):
// every one of them this machine has is fuzzed.
inline void force_unit(int b) {
    namespace units = tilde::units;
    std::size_t built = 0;
    for (const units::info& u : units::table) built += u.built ? 1 : 0;
    std::size_t pick = static_cast<std::size_t>(b) % built;
    for (const units::info& u : units::table)
        if (u.built && pick-- == 0) units::force(u.unit);
}

#define FUZZ_CHECK(condition)                                                                   \
    do {                                                                                        \
        if (!(condition)) {                                                                     \
            std::fprintf(stderr, "check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                                       \
        }                                                                                       \
    } while (0)

// Hands out the bytes in chunks, and notes the tied output's size at the
// moment it first reports the end: the tie has flushed everything before.
class watching_input final : public io::input {
public:
    watching_input(std::string_view bytes, std::size_t chunk, io::memory_output& out)
        : rest_(bytes), chunk_(chunk == 0 ? bytes.size() + 1 : chunk), out_(out) {
        tie(&out);
    }
    std::size_t written_at_end() const { return written_at_end_; }

private:
    bool refill() override {
        if (rest_.empty()) {
            written_at_end_ = out_.str().size();
            return false;
        }
        const std::size_t k = std::min(chunk_, rest_.size());
        set_data(reinterpret_cast<const std::uint8_t*>(rest_.data()), k);
        rest_.remove_prefix(k);
        return true;
    }

    std::string_view rest_;
    std::size_t chunk_;
    io::memory_output& out_;
    std::size_t written_at_end_ = static_cast<std::size_t>(-1);
};

struct decoded {
    std::string out;
    std::string messages;
    std::uint64_t count;
    bool masked;
};

// Runs a decoder loop with -v -e, so that the messages stand apart, and checks
// what holds for any input: one message a report, output no longer than the
// input, and nothing written once the end of input was seen.
inline decoded run_decoder(decode::loop* loop, const decode::texts& t, std::string_view input,
                           const decode::settings& s, std::size_t chunk, std::size_t out_size) {
    io::memory_output out(out_size);
    io::memory_output channel(1 + out_size % 7);
    watching_input in(input, chunk, out);
    decode::settings verbose = s;
    verbose.verbose = true;
    verbose.errors_to_stderr = true;
    decode::diagnostics d(t, true, channel, &in);
    decode::progress p;
    loop(in, out, verbose, d, p);
    decoded r{out.str(), channel.str(), d.count(), d.masked_8bit()};

    std::uint64_t messages = 0;
    const std::string prefixes[] = {"\nUnexpected EOF\n", "\nInvalid ASCII escape sequence:\"~",
                                    "\nInvalid " + std::string(t.format) + " code:\"",
                                    "\nInvalid " + std::string(t.format) + " code first byte:'"};
    for (const std::string& prefix : prefixes)
        for (std::size_t at = r.messages.find(prefix); at != std::string::npos; at = r.messages.find(prefix, at + 1))
            ++messages;
    FUZZ_CHECK(messages == r.count);
    FUZZ_CHECK(r.out.size() <= input.size());
    FUZZ_CHECK(in.written_at_end() == r.out.size());
    return r;
}

// Cuts the input into parts of 1 to 17 bytes, their sizes drawn from seed.
template <class Feed>
void in_parts(std::string_view input, unsigned seed, Feed feed) {
    while (!input.empty()) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t k = std::min<std::size_t>(input.size(), 1 + (seed >> 16) % 17);
        feed(input.substr(0, k));
        input.remove_prefix(k);
    }
}

}  // namespace fuzz
