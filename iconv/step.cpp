// The converter module for the C library's iconv: HZ-GB-2312 (alias HZ) and
// HZ-BIG5 (alias HZPLUS, the HZ+ format) to and from INTERNAL, the library's
// UCS-4 in host byte order, and from either straight into UTF-8, the most
// common target, in one step where the library would take two. The library
// loads it from its gconv directory and calls gconv() for each step of a
// conversion that goes through it; each call runs the decoding or encoding
// of unicode/ on the caller's buffers, and hands the output on to the next
// step when there is one.
//
// The state between calls is the tilde state alone, held in the caller's
// mbstate_t: bits 3 and up of __count, 0 for the text state.
#include <dlfcn.h>
#include <gconv.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "unicode/decoding.hpp"
#include "unicode/encoding.hpp"

namespace wen::iconv_module {
namespace {

using unicode::format;
using unicode::marks;
using unicode::state;

// One of the four steps, made by gconv_init for each conversion that uses it
// (a step of the library is shared by every descriptor on its route).
struct step_data {
    format f;
    bool decoding;
    unicode::form to;                        // when decoding
    std::atomic<__gconv_fct> next{nullptr};  // the next step's function, once known
};

constexpr std::size_t round_floor = 1024;  // characters a round may always give

state load_state(const __mbstate_t* m) {
    const int v = m->__count >> 3;
    return v == 0 ? state::text : static_cast<state>(v);
}

void store_state(__mbstate_t* m, state st) { m->__count = st == state::text ? 0 : static_cast<int>(st) << 3; }

int gconv_status(unicode::status s) {
    switch (s) {
        case unicode::status::empty_input:
            return __GCONV_EMPTY_INPUT;
        case unicode::status::full_output:
            return __GCONV_FULL_OUTPUT;
        case unicode::status::incomplete_input:
            return __GCONV_INCOMPLETE_INPUT;
        case unicode::status::illegal_input:
            break;
    }
    return __GCONV_ILLEGAL_INPUT;
}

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
    unicode::decoder_of<4096> c(d.f, ignore, d.to);
    return gconv_status(c.convert(st, in, end, out, out_end, irreversible, pass_on_early, m));
}

[[gnu::noinline]] int encode_round(const step_data& d, bool ignore, state& st, const unsigned char*& in,
                                   const unsigned char* end, unsigned char*& out, unsigned char* out_end,
                                   std::size_t& irreversible) {
    unicode::encoder c(d.f, ignore);
    return gconv_status(c.convert(st, in, end, out, out_end, irreversible));
}

[[gnu::noinline]] int encode_finish(const step_data& d, state& st, unsigned char*& out, unsigned char* out_end) {
    unicode::encoder c(d.f, false);
    return c.finish(st, out, out_end) ? __GCONV_OK : __GCONV_FULL_OUTPUT;
}

// One round of conversion: decoding or encoding from the state in the mbstate_t.
// A rerun (no marks) must reach its end exactly: it is never passed on early.
int convert_round(const step_data& d, __gconv_step_data* data, const unsigned char*& in, const unsigned char* end,
                  unsigned char*& out, unsigned char* out_end, std::size_t& irreversible, marks* m) {
    const bool ignore = (data->__flags & __GCONV_IGNORE_ERRORS) != 0;
    state st = load_state(data->__statep);
    const int status = d.decoding ? decode_round(d, ignore, st, in, end, out, out_end, irreversible,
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
        return last ? __GCONV_OK
                    : next(step + 1, data + 1, nullptr, nullptr, nullptr, irreversible, do_flush, consume_incomplete);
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
    step->__data = new (mem) step_data{f, decoding, utf8 ? wen::unicode::form::utf8 : wen::unicode::form::ucs4};
    // A character of UCS-4 is 4 bytes; one of HZ is at most the longest step,
    // an opening escape and a pair.
    constexpr int ucs4 = static_cast<int>(wen::unicode::longest(wen::unicode::form::ucs4));
    constexpr int step_bytes = static_cast<int>(wen::longest_step);
    if (decoding) {
        const auto to = utf8 ? wen::unicode::form::utf8 : wen::unicode::form::ucs4;
        step->__min_needed_from = 1;
        step->__max_needed_from = step_bytes;
        step->__min_needed_to = utf8 ? 1 : ucs4;
        step->__max_needed_to = static_cast<int>(wen::unicode::longest(to));
    } else {
        step->__min_needed_from = step->__max_needed_from = ucs4;
        step->__min_needed_to = 1;
        step->__max_needed_to = step_bytes;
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
            const auto longest = static_cast<std::size_t>(step->__max_needed_to);
            if (chars < static_cast<std::size_t>(out_end - out) / longest) round_end = out + longest * chars;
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
                    round_lost = from.skipped;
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
