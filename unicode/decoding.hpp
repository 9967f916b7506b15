// HZ and HZ+ to Unicode, on the decoders' loops: the loop writes GB 2312 or
// Big5 bytes, a pass maps them to UCS-4 or UTF-8 by the C library's tables,
// and each fault is found at the byte where it begins, so that a caller can
// say where the input went wrong.
//
// The escapes of both formats select their sections from any state, so each
// name reads all three kinds of section: a plane section in HZ and a GB
// section in HZ+ are decoded by the other loop, and a stream that mixes them
// is read whole. The state between calls is the tilde state alone: a
// decoder never keeps a byte, a tilde or first byte at the end of the input
// is left there, incomplete.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/decoder.hpp"
#include "unicode/characters.hpp"

namespace wen::unicode {

using tilde::state;

// How a call ended.
enum class status : std::uint8_t {
    empty_input,       // all input taken
    full_output,       // the output has no room for the next character
    incomplete_input,  // a tilde or first byte at the end waits for more
    illegal_input,     // a fault at the input position reached
};

// Where decoding met invalid input, and what it is. Its bytes are those of
// the decoders' recovery that the programs do not keep as text; the kept
// bytes follow it (the byte after a stray tilde, the control byte that ends
// a section where a pair is due), and skipping it writes them as they are.
// A control byte where a pair is due keeps everything: a fault of no bytes,
// the section's missing end.
struct fault {
    enum class kind : std::uint8_t {
        none,
        recovery,   // what the decoders recover from
        eight_bit,  // a byte with the high bit set, and the tilde or first byte that waits for it
        unmapped,   // a pair the character set has no character for
    };
    kind what = kind::none;
    std::size_t at = 0;         // the input bytes before it
    std::size_t length = 0;     // its bytes, from its first
    std::size_t kept = 0;       // the bytes just after it that the recovery keeps as text
    state after = state::text;  // the state once it and its kept bytes are past
};

// Where a round stood at the start of each loop call: a rerun up to a given
// output starts from the last mark before it, not from the round's start.
struct marks {
    struct mark {
        const unsigned char* in;
        unsigned char* out;
        state st;
        std::size_t skipped;
    };
    static constexpr int most = 16;
    mark at[most];
    int n = 0;

    void add(const unsigned char* in, unsigned char* out, state st, std::size_t skipped) {
        if (n < most) at[n++] = {in, out, st, skipped};
    }
};

class decoder {
public:
    // home: the format of the name, whose loop reads the text state. With
    // ignore each fault is skipped and counted: the bytes of what the
    // decoders recover from but its control bytes (the line feed that ends a
    // section stays), and the other faults whole.
    // buffer: a loop call's bytes, call_size of them and the pad its pass
    // reads after them (decoder_of holds one).
    decoder(format home, bool ignore, form to, unsigned char* buffer, std::size_t call_size);

    // Converts [p, e) into [o, oe) from st, moving p, o and st. On
    // illegal_input p stands at the fault's first byte, and where says what
    // it is. With pass_on_early the output may be handed on before it is
    // full: a round then stops short of a tail of ever smaller calls.
    status convert(state& st, const unsigned char*& p, const unsigned char* e, unsigned char*& o, unsigned char* oe,
                   std::size_t& skipped, bool pass_on_early, marks* m, fault* where = nullptr);

private:
    // What one call of a decoder loop did with the first bytes of an input.
    struct call {
        std::size_t bytes = 0;     // written to the buffer
        std::size_t consumed = 0;  // input bytes taken
        state after = state::text;
        std::uint64_t skipped = 0;  // faults skipped (with ignore)
        decode::stop why = decode::stop::none;
        bool masked = false;  // a byte with the high bit set was read
    };
    call run(state st, bool gb, const unsigned char* p, std::size_t n, decode::at_fault mode, unsigned char* out,
             std::size_t room);
    call run(state st, bool gb, const unsigned char* p, std::size_t n) {
        return run(st, gb, p, n, s_.faults, buf_, call_size_);
    }
    call decode_until_fault(state st, bool gb, const unsigned char* p, std::size_t n, unsigned char*& q,
                            const unsigned char* q_end, fault& f);

    format home_;
    form to_;
    decode::settings s_;
    unsigned char* buf_;
    std::size_t call_size_;  // input bytes a loop call gets at most
};

// A decoder with its buffer: on the stack in the iconv module, where 4 KiB
// a call lets it run on the least stack a thread may have.
template <std::size_t CallSize>
class decoder_of : public decoder {
public:
    decoder_of(format home, bool ignore, form to) : decoder(home, ignore, to, buffer_, CallSize) {}

private:
    unsigned char buffer_[CallSize + pass_pad];
};

}  // namespace wen::unicode
