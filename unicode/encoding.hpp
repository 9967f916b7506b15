// Unicode to HZ and HZ+, on the encoders' loops: UCS-4 (host byte order) is
// mapped to GB 2312 or Big5 by the C library's tables, and the loop, without
// line folding, writes its canonical form byte for byte as wenfold and
// wenlace write it. A character outside the character set is a fault.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tilde/format.hpp"
#include "unicode/characters.hpp"
#include "unicode/decoding.hpp"

namespace wen::unicode {

class encoder {
public:
    // With ignore a character outside the character set is skipped and counted.
    encoder(format f, bool ignore) : f_(f), ignore_(ignore) {}

    // Converts the characters of [p, e), char_size bytes each in host byte
    // order (4: UCS-4; 2 and 1: the narrower forms of a Python string), into
    // [o, oe) from the section st, moving p, o and st; on illegal_input p
    // stands at the character.
    status convert(state& st, const unsigned char*& p, const unsigned char* e, unsigned char*& o, unsigned char* oe,
                   std::size_t& skipped, std::size_t char_size = 4);
    // The same from UTF-8, stopping at every fault (ignore aside): on
    // illegal_input p stands at the sequence and bad says what it is; on
    // incomplete_input at a sequence that the input ends inside.
    struct utf8_fault {
        std::size_t length = 0;   // its bytes: a sequence, or the longest start of one that is ill-formed
        bool ill_formed = false;  // else a character outside the character set
    };
    status convert_utf8(state& st, const unsigned char*& p, const unsigned char* e, unsigned char*& o,
                        unsigned char* oe, utf8_fault& bad);
    // The return to the text state: "~}" when a section is open; false when
    // there is no room for it.
    bool finish(state& st, unsigned char*& o, unsigned char* oe);

private:
    template <std::size_t CharSize>
    status convert_chars(state& st, const unsigned char*& p, const unsigned char* e, unsigned char*& o,
                         unsigned char* oe, std::size_t& skipped);
    // The bytes of one round into [o, oe), where it has room for them all
    // or, tight, into a spare first: false when the room is too small.
    bool put_round(state& st, std::size_t bytes, bool tight, unsigned char*& o, unsigned char* oe);
    // Encodes the n bytes in buf_ from st into [o, o + room), which must
    // have room for them.
    std::size_t run(state& st, std::size_t n, unsigned char* o, std::size_t room, bool end);

    format f_;
    bool ignore_;
    // The 8-bit bytes of a loop call: small, so that the module runs on the
    // least stack a thread may have.
    static constexpr std::size_t call_size = 4096;
    unsigned char buf_[call_size];
};

}  // namespace wen::unicode
