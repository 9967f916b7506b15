// The converter module for the C library's iconv: HZ-GB-2312 (alias HZ) and
// HZ-BIG5 (alias HZPLUS, the HZ+ format) to and from INTERNAL, the library's
// UCS-4 in host byte order, and from either straight into UTF-8, the most
// common target, in one step where the library would take two. The library
// loads it from its gconv directory and calls gconv() for each step of a
// conversion that goes through it.
//
// Both directions run the programs' own loops on pieces of the caller's
// buffer. Decoding runs the decoders' loop, stopping before each fault so
// that iconv can say where the input went wrong, and converts the GB 2312 or
// Big5 bytes it writes to UCS-4 by the C library's own tables (made at build
// time). The escapes of both formats select their sections from any state,
// so each name reads all three kinds of section: a plane section in HZ and a
// GB section in HZ+ are decoded by the other loop, and a stream that mixes
// them is read whole. Encoding maps UCS-4 to GB 2312 or Big5 by the same
// tables and runs the encoders' loop without line folding.
//
// State between calls is the tilde state alone (a decoder never keeps a byte:
// a tilde or first byte at the end of the input is left there, incomplete),
// held in the caller's mbstate_t: bits 3 and up of __count, 0 for the text
// state.
#include <dlfcn.h>
#include <gconv.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "decode/decoder.hpp"
#include "encode/encoder.hpp"
#include "io/memory.hpp"
#include "tilde/tilde.hpp"

namespace wen::iconv_module {

// The tables, written at build time by make_tables. Decoding: one entry a
// pair, lead by lead, trails in order. Encoding: a page index by code point
// divided by 256, then 256 entries a page, each lead * 256 + trail. 0 where
// there is no character.
extern const std::uint16_t gb_decode[87 * 94];
extern const std::uint16_t gb_pages[256];
extern const std::uint16_t gb_encode[];
extern const std::uint16_t big5_decode[94 * 157];
extern const std::uint16_t big5_pages[256];
extern const std::uint16_t big5_encode[];

namespace {

using tilde::state;

enum class format : std::uint8_t { hz, hzplus };

// One of the four steps, made by gconv_init for each conversion that uses it
// (a step of the library is shared by every descriptor on its route).
struct step_data {
    format f;
    bool decoding;
    bool utf8;  // decoding straight into UTF-8
    std::atomic<__gconv_fct> next{nullptr};  // the next step's function, once known
};

constexpr std::uint32_t no_character = 0;

std::uint32_t encode_char(format f, std::uint32_t c) {
    if (c > 0xFFFF) return no_character;
    const std::uint16_t* pages = f == format::hz ? gb_pages : big5_pages;
    const std::uint16_t* codes = f == format::hz ? gb_encode : big5_encode;
    return codes[pages[c >> 8] * 256u + (c & 0xFF)];
}

std::uint32_t load_ucs4(const unsigned char* p) {
    std::uint32_t c;
    std::memcpy(&c, p, 4);
    return c;
}

void store_ucs4(unsigned char* p, std::uint32_t c) { std::memcpy(p, &c, 4); }

state load_state(const __mbstate_t* m) {
    const int v = m->__count >> 3;
    return v == 0 ? state::text : static_cast<state>(v);
}

void store_state(__mbstate_t* m, state st) {
    m->__count = st == state::text ? 0 : static_cast<int>(st) << 3;
}

// An output over a buffer large enough for whatever the loop is given.
class fixed_output final : public io::output {
public:
    fixed_output(unsigned char* p, std::size_t n) : output(p, n), start_(p) {}
    std::size_t size() { return static_cast<std::size_t>(room_begin() - start_); }

private:
    void deliver(const std::uint8_t*, std::size_t) override { fail(ENOBUFS); }
    unsigned char* start_;
};

// ---- Decoding ----

constexpr std::size_t piece_size = 4096;  // bytes a loop call gets at most
constexpr std::size_t early_room = 256;   // characters left when a round may end
constexpr std::size_t round_floor = 1024;  // characters a round may always give

// What one call of a decoder loop did with the first n bytes of the input.
struct decoded {
    std::size_t bytes = 0;     // written to the buffer
    std::size_t consumed = 0;  // input bytes taken
    decode::progress after;
    std::uint64_t skipped = 0;  // faults skipped (with ignore)
    // after.stopped: a fault or foreign opening escape at input byte
    // consumed. Or a fault found there after the loop, fault_length bytes
    // long: a byte with the high bit set, or a pair with no character.
    bool late_fault = false;
    std::size_t fault_length = 0;
};

constexpr std::size_t pad = 16;  // bytes 0x80 after the loop's bytes, which end an ASCII run

// One character in UCS-4 or in UTF-8, at q; returns the bytes written. Every
// character of either table lies in the Basic Multilingual Plane, so UTF-8
// takes one to three bytes.
template <bool UTF8>
std::size_t put_character(unsigned char* q, unsigned c) {
    if constexpr (!UTF8) {
        store_ucs4(q, c);
        return 4;
    } else {
        if (c < 0x80) {
            q[0] = static_cast<unsigned char>(c);
            return 1;
        }
        if (c < 0x800) {
            q[0] = static_cast<unsigned char>(0xC0 | c >> 6);
            q[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            return 2;
        }
        q[0] = static_cast<unsigned char>(0xE0 | c >> 12);
        q[1] = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
        q[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        return 3;
    }
}

// The GB 2312 or Big5 bytes in [b, b + n) as UCS-4 or UTF-8 at q, up to the
// first pair with no character; returns how many bytes were taken. The pad
// bytes after them must hold 0x80. Runs of ASCII go sixteen bytes at a time
// (widened to UCS-4, or copied) where the output has room for all sixteen.
template <bool GB, bool UTF8>
std::size_t to_characters(const unsigned char* b, std::size_t n, unsigned char*& q_ref, const unsigned char* q_end) {
    const std::uint16_t* const table = GB ? gb_decode : big5_decode;
    unsigned char* q = q_ref;
    std::size_t i = 0;
    while (i < n) {
        while (i < n && b[i] >= 0x80) {
            const unsigned lead = b[i], trail = b[i + 1];
            const unsigned index = GB ? (lead - 0xA1) * 94 + (trail - 0xA1)
                                      : (lead - 0xA1) * 157 + (trail >= 0xA1 ? trail - 0x62 : trail - 0x40);
            const unsigned c = table[index];
            if (c == no_character) {
                q_ref = q;
                return i;
            }
            q += put_character<UTF8>(q, c);
            i += 2;
        }
#if defined(__SSE2__)
        while (q_end - q >= (UTF8 ? 16 : 64)) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
            // Bit k is set where b[i + k] is no ASCII byte, and past the sixteen.
            const unsigned not_ascii = static_cast<unsigned>(_mm_movemask_epi8(v)) | 0x10000u;
            const unsigned k = static_cast<unsigned>(__builtin_ctz(not_ascii));
            auto* const o = reinterpret_cast<__m128i*>(q);
            if constexpr (UTF8) {
                _mm_storeu_si128(o, v);
            } else {
                const __m128i zero = _mm_setzero_si128();
                const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
                _mm_storeu_si128(o, _mm_unpacklo_epi16(lo, zero));
                _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(lo, zero));
                _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(hi, zero));
                _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(hi, zero));
            }
            i += k;
            q += (UTF8 ? 1 : 4) * k;
            if (k < 16) break;
        }
#endif
        while (i < n && b[i] < 0x80) q += put_character<UTF8>(q, b[i++]);
    }
    q_ref = q;
    return i;
}

// The pass by table (GB 2312 or Big5) and output (UCS-4 or UTF-8).
using character_pass = std::size_t(const unsigned char*, std::size_t, unsigned char*&, const unsigned char*);
constexpr character_pass* character_passes[2][2] = {{to_characters<false, false>, to_characters<false, true>},
                                                     {to_characters<true, false>, to_characters<true, true>}};

bool is_gb_section(state st) { return st == state::gb; }
bool is_plane_section(state st) { return st == state::lower || st == state::upper; }

// Where a round stood at the start of each loop call: a rerun up to a given
// output starts from the last mark before it, not from the round's start.
struct marks {
    struct mark {
        const unsigned char* in;
        unsigned char* out;
        state st;
        std::size_t lost;
    };
    static constexpr int most = 16;
    mark at[most];
    int n = 0;

    void add(const unsigned char* in, unsigned char* out, state st, std::size_t lost) {
        if (n < most) at[n++] = {in, out, st, lost};
    }
};

class decoder {
public:
    // utf8: the output is UTF-8, not UCS-4.
    decoder(format home, bool ignore, bool utf8) : home_(home), utf8_(utf8) {
        s_.faults = ignore ? decode::at_fault::skip : decode::at_fault::stop;
        s_.stop_at_foreign = true;
    }

    // With a next step, the buffer between may be passed on before it is
    // full: a round then stops short of a tail of ever smaller pieces.
    int convert(state& st, const unsigned char*& p, const unsigned char* e, unsigned char*& o,
                unsigned char* oe, std::size_t& irreversible, bool pass_on_early, marks* m);

private:
    decoded run(state st, bool gb, const unsigned char* p, std::size_t n);
    decoded run_checked(state st, bool gb, const unsigned char* p, std::size_t n);

    format home_;
    bool utf8_;
    decode::settings s_;
    unsigned char buf_[piece_size + pad];
};

// The loop over n bytes from st, the bytes it writes in buf_.
decoded decoder::run(state st, bool gb, const unsigned char* p, std::size_t n) {
    decoded r;
    r.after.st = st;
    io::memory_input in(std::string_view(reinterpret_cast<const char*>(p), n), 0, true);
    fixed_output out(buf_, piece_size);
    decode::diagnostics d(decode::hz_texts, false, nullptr);
    (gb ? decode::decode_hz : decode::decode_hzplus)(in, out, s_, d, r.after);
    r.bytes = out.size();
    r.skipped = d.count();
    if (r.after.stopped != decode::stop::none) {
        r.consumed = static_cast<std::size_t>(in.data_begin() - p) - 1;  // the pending byte begins it
    } else {
        r.consumed = n - (r.after.pending != decode::progress::none ? 1 : 0);
    }
    // An escape whose second byte has the high bit set opens nothing: the
    // loop masked that byte to decide.
    if (r.after.stopped == decode::stop::foreign && p[r.consumed + 1] >= 0x80) {
        r.after.stopped = decode::stop::none;
        r.late_fault = true;
        r.fault_length = 2;
    }
    return r;
}

// As run, but a byte with the high bit set, which the loop masks, is a
// fault: the run is cut before it (before a tilde or first byte just ahead
// of it, which it would have joined). The loop may have seen such a byte
// beyond a stop of its own, which then comes first.
decoded decoder::run_checked(state st, bool gb, const unsigned char* p, std::size_t n) {
    decoded r = run(st, gb, p, n);
    if (!r.after.masked) return r;
    const std::size_t high =
        static_cast<std::size_t>(std::find_if(p, p + n, [](unsigned char b) { return b >= 0x80; }) - p);
    r = run(st, gb, p, high);
    if (r.after.stopped != decode::stop::none) return r;
    r.late_fault = true;
    r.fault_length = high - r.consumed + 1;
    return r;
}

int decoder::convert(state& st, const unsigned char*& p, const unsigned char* e, unsigned char*& o,
                     unsigned char* oe, std::size_t& irreversible, bool pass_on_early, marks* m) {
    unsigned char* const o_start = o;
    bool gb = home_ == format::hz;  // which loop runs in the text state
    bool skipped_any = false;
    const bool ignore = s_.faults == decode::at_fault::skip;
    for (;;) {
        if (p == e) return skipped_any ? __GCONV_ILLEGAL_INPUT : __GCONV_EMPTY_INPUT;
        if (m != nullptr) m->add(p, o, st, irreversible);
        if (is_gb_section(st)) gb = true;
        if (is_plane_section(st)) gb = false;
        const std::size_t room = static_cast<std::size_t>(oe - o) / (utf8_ ? 3 : 4);  // characters that surely fit
        const std::size_t left = static_cast<std::size_t>(e - p);
        if (pass_on_early && room < early_room && o != o_start) return __GCONV_FULL_OUTPUT;
        // Each byte gives at most one character, so n bytes fit in n characters.
        const auto moved = [](const decoded& d) {
            return d.consumed != 0 || d.after.stopped != decode::stop::none || d.late_fault;
        };
        decoded r = run_checked(st, gb, p, std::min({left, room, piece_size}));
        bool apart = false;
        if (!moved(r)) {
            // Room for less than a character of the longest kind, or one
            // byte that waits for the next: the next step alone, converted
            // apart and kept if it fits. One byte is a step of its own unless
            // it waits (a tilde or a first byte); two bytes then make at most
            // one character, and an escape none.
            r = run_checked(st, gb, p, std::min<std::size_t>(left, 1));
            if (!moved(r)) r = run_checked(st, gb, p, std::min<std::size_t>(left, 2));
            if (!moved(r)) return __GCONV_INCOMPLETE_INPUT;
            apart = true;
        }
        // The bytes written become characters; a pair the library has no
        // character for is a fault, found again in the input by running the
        // loop on ever shorter prefixes until it is left out.
        unsigned char spare[8];
        unsigned char* q = apart ? spare : o;
        const unsigned char* const q_end = apart ? spare + sizeof spare : oe;
        std::memset(buf_ + r.bytes, 0x80, pad);
        const std::size_t i = character_passes[gb][utf8_](buf_, r.bytes, q, q_end);
        if (apart) {
            const std::size_t k = static_cast<std::size_t>(q - spare);
            if (k > static_cast<std::size_t>(oe - o)) return __GCONV_FULL_OUTPUT;
            std::memcpy(o, spare, k);
            q = o + k;
        }
        if (i < r.bytes) {
            std::size_t lo = 0, hi = r.consumed;  // the smallest prefix that writes past i + 1
            while (lo < hi) {
                const std::size_t mid = lo + (hi - lo) / 2;
                if (run(st, gb, p, mid).bytes >= i + 2) hi = mid;
                else lo = mid + 1;
            }
            r = run(st, gb, p, lo - 2);
            r.late_fault = true;
            r.fault_length = 2;
        }
        o = q;
        p += r.consumed;
        st = r.after.st;
        irreversible += r.skipped;
        skipped_any = skipped_any || r.skipped != 0;
        if (r.late_fault) {
            if (!ignore) return __GCONV_ILLEGAL_INPUT;
            p += r.fault_length;
            ++irreversible;
            skipped_any = true;
        } else if (r.after.stopped == decode::stop::fault) {
            return __GCONV_ILLEGAL_INPUT;
        } else if (r.after.stopped == decode::stop::foreign) {
            // The other format's section: the other loop goes on from its
            // escape, which it reads from the text state.
            st = state::text;
            gb = !gb;
        }
    }
}

// ---- Encoding ----

class encoder {
public:
    encoder(format f, bool ignore) : f_(f), ignore_(ignore) {}

    int convert(state& st, const unsigned char*& p, const unsigned char* e, unsigned char*& o,
                unsigned char* oe, std::size_t& irreversible);
    // The return to the text state: "~}" when a section is open.
    int finish(state& st, unsigned char*& o, unsigned char* oe);

private:
    // Encodes the n bytes in buf_ from st into [o, oe), which must have room.
    std::size_t run(state& st, std::size_t n, unsigned char* o, std::size_t room, bool end);

    format f_;
    bool ignore_;
    unsigned char buf_[piece_size];
};

std::size_t encoder::run(state& st, std::size_t n, unsigned char* o, std::size_t room, bool end) {
    io::memory_input in(std::string_view(reinterpret_cast<const char*>(buf_), n), 0, !end);
    fixed_output out(o, room);
    encode::progress pr;
    pr.mode = st;
    (f_ == format::hz ? encode::encode_hz : encode::encode_hzplus)(in, out, encode::settings{}, pr);
    st = pr.mode;
    return out.size();
}

int encoder::convert(state& st, const unsigned char*& p, const unsigned char* e, unsigned char*& o,
                     unsigned char* oe, std::size_t& irreversible) {
    bool skipped_any = false;
    for (;;) {
        const std::size_t chars = static_cast<std::size_t>(e - p) / 4;
        if (chars == 0) {
            if (p != e) return __GCONV_INCOMPLETE_INPUT;
            return skipped_any ? __GCONV_ILLEGAL_INPUT : __GCONV_EMPTY_INPUT;
        }
        // A character takes at most four bytes: "~{" and a pair, or "~}~~".
        const std::size_t room = static_cast<std::size_t>(oe - o);
        std::size_t n = std::min({chars, room / 4, piece_size / 2});
        const bool tight = n == 0;
        if (tight) n = 1;  // tried apart, in case it needs fewer
        std::size_t bytes = 0, taken = 0;
        bool fault = false;
        for (; taken < n; ++taken) {
            const std::uint32_t c = load_ucs4(p + 4 * taken);
            if (c < 0x80) {
                buf_[bytes++] = static_cast<unsigned char>(c);
                continue;
            }
            const std::uint32_t code = encode_char(f_, c);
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
            if (k > room) return __GCONV_FULL_OUTPUT;
            std::memcpy(o, spare, k);
            o += k;
            st = next;
        } else {
            o += run(st, bytes, o, room, false);
        }
        p += 4 * taken;
        if (fault) {
            if (!ignore_) return __GCONV_ILLEGAL_INPUT;
            p += 4;
            ++irreversible;
            skipped_any = true;
        }
    }
}

int encoder::finish(state& st, unsigned char*& o, unsigned char* oe) {
    if (st != state::text && oe - o < 2) return __GCONV_FULL_OUTPUT;
    o += run(st, 0, o, static_cast<std::size_t>(oe - o), true);
    return __GCONV_OK;
}

// ---- The step ----

// The function of the step after this one. The library keeps it mangled when
// that step is a loaded module, whose object's first member is its file name:
// the module is found again by that name and its gconv looked up.
__gconv_fct next_function(step_data& d, const __gconv_step* next) {
    __gconv_fct f = d.next.load(std::memory_order_acquire);
    if (f != nullptr) return f;
    if (next->__shlib_handle == nullptr) {
        f = next->__fct;
    } else {
        const char* const name = *reinterpret_cast<const char* const*>(next->__shlib_handle);
        if (void* h = dlopen(name, RTLD_LAZY | RTLD_NOLOAD)) {
            f = reinterpret_cast<__gconv_fct>(dlsym(h, "gconv"));
            dlclose(h);
        }
    }
    d.next.store(f, std::memory_order_release);
    return f;
}

bool names(const char* name, std::string_view want) {
    const std::size_t n = std::strlen(name);
    std::string_view s(name, n);
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    return s.size() == want.size() &&
           std::equal(s.begin(), s.end(), want.begin(), [&](char a, char b) { return upper(a) == upper(b); });
}

// The decoder and the encoder each hold a buffer of a loop call's bytes:
// each lives in a frame of its own, never both in one, so that the module
// runs on the least stack a thread may have.
[[gnu::noinline]] int decode_round(const step_data& d, bool ignore, state& st, const unsigned char*& in,
                                   const unsigned char* end, unsigned char*& out, unsigned char* out_end,
                                   std::size_t& irreversible, bool pass_on_early, marks* m) {
    decoder c(d.f, ignore, d.utf8);
    return c.convert(st, in, end, out, out_end, irreversible, pass_on_early, m);
}

[[gnu::noinline]] int encode_round(const step_data& d, bool ignore, state& st, const unsigned char*& in,
                                   const unsigned char* end, unsigned char*& out, unsigned char* out_end,
                                   std::size_t& irreversible) {
    encoder c(d.f, ignore);
    return c.convert(st, in, end, out, out_end, irreversible);
}

[[gnu::noinline]] int encode_finish(const step_data& d, state& st, unsigned char*& out, unsigned char* out_end) {
    encoder c(d.f, false);
    return c.finish(st, out, out_end);
}

// One round of conversion: decoding or encoding from the state in the mbstate_t.
// A rerun (no marks) must reach its end exactly: it is never passed on early.
int convert_round(const step_data& d, __gconv_step_data* data, const unsigned char*& in, const unsigned char* end,
                  unsigned char*& out, unsigned char* out_end, std::size_t& irreversible, marks* m) {
    const bool ignore = (data->__flags & __GCONV_IGNORE_ERRORS) != 0;
    state st = load_state(data->__statep);
    const int status =
        d.decoding ? decode_round(d, ignore, st, in, end, out, out_end, irreversible,
                                  m != nullptr && (data->__flags & __GCONV_IS_LAST) == 0, m)
                   : encode_round(d, ignore, st, in, end, out, out_end, irreversible);
    store_state(data->__statep, st);
    return status;
}

int flush(step_data& d, __gconv_step* step, __gconv_step_data* data, std::size_t* irreversible, int do_flush,
          int consume_incomplete) {
    const bool last = (data->__flags & __GCONV_IS_LAST) != 0;
    __gconv_fct next = last ? nullptr : next_function(d, step + 1);
    if (!last && next == nullptr) return __GCONV_NOCONV;
    if (do_flush != 1) {  // a reset: back to the initial state, writing nothing
        std::memset(data->__statep, 0, sizeof *data->__statep);
        return last ? __GCONV_OK : next(step + 1, data + 1, nullptr, nullptr, nullptr, irreversible, do_flush,
                                        consume_incomplete);
    }
    unsigned char* const start = data->__outbuf;
    unsigned char* o = start;
    int status = __GCONV_OK;
    if (!d.decoding) {
        state st = load_state(data->__statep);
        status = encode_finish(d, st, o, data->__outbufend);
        if (status != __GCONV_OK) return status;
    }
    std::memset(data->__statep, 0, sizeof *data->__statep);
    if (last) {
        data->__outbuf = o;
        return __GCONV_OK;
    }
    if (o > start) {
        const unsigned char* done = start;
        const int r = next(step + 1, data + 1, &done, o, nullptr, irreversible, 0, consume_incomplete);
        if (r != __GCONV_EMPTY_INPUT) return r;
    }
    return next(step + 1, data + 1, nullptr, nullptr, nullptr, irreversible, 1, consume_incomplete);
}

}  // namespace
}  // namespace wen::iconv_module

using namespace wen::iconv_module;

extern "C" {

__attribute__((visibility("default"))) int gconv_init(__gconv_step* step) {
    format f;
    bool decoding;
    bool utf8 = false;
    const char* const ours[] = {"HZ-GB-2312", "HZ-BIG5"};
    int which = -1;
    if (names(step->__to_name, "INTERNAL") || names(step->__to_name, "ISO-10646/UTF8")) {
        decoding = true;
        utf8 = !names(step->__to_name, "INTERNAL");
        for (int i = 0; i < 2; ++i)
            if (names(step->__from_name, ours[i])) which = i;
    } else if (names(step->__from_name, "INTERNAL")) {
        decoding = false;
        for (int i = 0; i < 2; ++i)
            if (names(step->__to_name, ours[i])) which = i;
    } else {
        return __GCONV_NOCONV;
    }
    if (which < 0) return __GCONV_NOCONV;
    f = which == 0 ? format::hz : format::hzplus;
    void* const mem = std::malloc(sizeof(step_data));
    if (mem == nullptr) return __GCONV_NOMEM;
    step->__data = new (mem) step_data{f, decoding, utf8};
    if (decoding) {
        step->__min_needed_from = 1;
        step->__max_needed_from = 4;  // an opening escape and a pair
        step->__min_needed_to = utf8 ? 1 : 4;
        step->__max_needed_to = utf8 ? 3 : 4;
    } else {
        step->__min_needed_from = step->__max_needed_from = 4;
        step->__min_needed_to = 1;
        step->__max_needed_to = 4;  // "~{" and a pair, or "~}~~"
    }
    step->__stateful = 1;
    return __GCONV_OK;
}

__attribute__((visibility("default"))) void gconv_end(__gconv_step* step) {
    if (step->__data == nullptr) return;
    static_cast<step_data*>(step->__data)->~step_data();
    std::free(step->__data);
    step->__data = nullptr;
}

// The step: converts [*inptrp, inend) into this step's output buffer, and when
// this is not the last step hands each round's output to the next step. When
// the next step takes less than all of it, the round is converted again from
// its start up to where the next step stopped, so that the input pointer ends
// just after the last character passed on.
__attribute__((visibility("default"))) int gconv(__gconv_step* step, __gconv_step_data* data,
                                                 const unsigned char** inptrp, const unsigned char* inend,
                                                 unsigned char** outbufstart, std::size_t* irreversible, int do_flush,
                                                 int consume_incomplete) {
    step_data& d = *static_cast<step_data*>(step->__data);
    if (do_flush != 0) return flush(d, step, data, irreversible, do_flush, consume_incomplete);

    const bool last = (data->__flags & __GCONV_IS_LAST) != 0;
    __gconv_fct next = last ? nullptr : next_function(d, step + 1);
    if (!last && next == nullptr) return __GCONV_NOCONV;
    unsigned char* out = outbufstart != nullptr ? *outbufstart : data->__outbuf;
    unsigned char* const out_end = data->__outbufend;
    std::size_t lost = 0;
    int status;
    for (;;) {
        unsigned char* const out_start = out;
        const unsigned char* in = *inptrp;
        std::size_t round_lost = 0;
        marks round;
        round.add(in, out, load_state(data->__statep), 0);
        // A round that the last step can take whole needs no rerun: with the
        // last step next, a round gives no more characters than its buffer
        // holds at their longest, but never fewer than a floor.
        unsigned char* round_end = out_end;
        if (!last && (data[1].__flags & __GCONV_IS_LAST) != 0 && step[1].__max_needed_to > 0) {
            const std::size_t fits = static_cast<std::size_t>(data[1].__outbufend - data[1].__outbuf) /
                                     static_cast<std::size_t>(step[1].__max_needed_to);
            const std::size_t chars = std::max<std::size_t>(fits, round_floor);
            if (chars < static_cast<std::size_t>(out_end - out) / 4) round_end = out + 4 * chars;
        }
        status = convert_round(d, data, in, inend, out, round_end, round_lost, &round);
        if (status == __GCONV_FULL_OUTPUT && round_end != out_end) status = __GCONV_OK;  // only the round was full
        *inptrp = in;
        if (outbufstart != nullptr) {
            *outbufstart = out;
            *irreversible += round_lost;
            return status;
        }
        ++data->__invocation_counter;
        if (last) {
            data->__outbuf = out;
            lost += round_lost;
            break;
        }
        if (out > out_start) {
            const unsigned char* taken = out_start;
            const int r = next(step + 1, data + 1, &taken, out, nullptr, irreversible, 0, consume_incomplete);
            if (r != __GCONV_EMPTY_INPUT) {
                if (taken != out) {
                    // Again from the last mark before what was taken, up to it.
                    int k = round.n - 1;
                    while (k > 0 && round.at[k].out > taken) --k;
                    const marks::mark& from = round.at[k];
                    store_state(data->__statep, from.st);
                    in = from.in;
                    unsigned char* again = from.out;
                    round_lost = from.lost;
                    convert_round(d, data, in, inend, again, const_cast<unsigned char*>(taken), round_lost, nullptr);
                    *inptrp = in;
                    if (again != taken) {
                        status = __GCONV_INTERNAL_ERROR;
                        break;
                    }
                }
                status = r;
            } else if (status == __GCONV_FULL_OUTPUT) {
                status = __GCONV_OK;
            }
        }
        lost += round_lost;
        if (status != __GCONV_OK) break;
        out = data->__outbuf;
    }
    *irreversible += lost;
    return status;
}

}  // extern "C"
