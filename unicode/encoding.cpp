#include "unicode/encoding.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "encode/encoder.hpp"
#include "io/memory.hpp"
#include "unicode/fixed_output.hpp"

namespace wen::unicode {

std::size_t encoder::run(state& st, std::size_t n, unsigned char* o, std::size_t room, bool end) {
    io::memory_input in(std::string_view(reinterpret_cast<const char*>(buf_), n), 0,
                        end ? io::followed::by_end : io::followed::by_more);
    fixed_output out(o, room);
    encode::progress pr;
    pr.mode = st;
    std::uint64_t unclean = 0;
    (f_ == format::hz ? encode::encode_hz : encode::encode_hzplus)(in, out, encode::settings{}, pr, unclean);
    st = pr.mode;
    return out.size();
}

status encoder::convert(state& st, const unsigned char*& p, const unsigned char* e, unsigned char*& o,
                        unsigned char* oe, std::size_t& skipped) {
    bool skipped_any = false;
    for (;;) {
        const std::size_t chars = static_cast<std::size_t>(e - p) / 4;
        if (chars == 0) {
            if (p != e) return status::incomplete_input;
            return skipped_any ? status::illegal_input : status::empty_input;
        }
        // A character takes at most four bytes: "~{" and a pair, or "~}~~".
        const std::size_t room = static_cast<std::size_t>(oe - o);
        std::size_t n = std::min({chars, room / 4, call_size / 2});
        const bool tight = n == 0;
        if (tight) n = 1;  // tried apart, in case it needs fewer
        std::size_t bytes = 0, taken = 0;
        bool fault = false;
        for (; taken < n; ++taken) {
            std::uint32_t c;
            std::memcpy(&c, p + 4 * taken, 4);
            if (c < 0x80) {
                buf_[bytes++] = static_cast<unsigned char>(c);
                continue;
            }
            const std::uint32_t code = code_of(f_, c);
            if (code == no_character) {
                fault = true;
                break;
            }
            buf_[bytes++] = static_cast<unsigned char>(code >> 8);
            buf_[bytes++] = static_cast<unsigned char>(code);
        }
        if (tight && taken != 0) {
            unsigned char spare[8];
            state next = st;
            const std::size_t k = run(next, bytes, spare, sizeof spare, false);
            if (k > room) return status::full_output;
            std::memcpy(o, spare, k);
            o += k;
            st = next;
        } else {
            o += run(st, bytes, o, room, false);
        }
        p += 4 * taken;
        if (fault) {
            if (!ignore_) return status::illegal_input;
            p += 4;
            ++skipped;
            skipped_any = true;
        }
    }
}

bool encoder::finish(state& st, unsigned char*& o, unsigned char* oe) {
    if (st != state::text && oe - o < 2) return false;
    o += run(st, 0, o, static_cast<std::size_t>(oe - o), true);
    return true;
}

}  // namespace wen::unicode
