// The library wen in one program: whole buffers, parts, and streams, HZ+
// on standard input to Big5 on standard output. The status is 0 when every
// conversion gave what its comment says.
#include <cstdint>
#include <iostream>
#include <string>
#include <wen/wen.hpp>

int main() {
    // Whole buffers: GB 2312 to HZ, folded, and back.
    wen::encoded hz = wen::gb_to_hz("A\xb0\xa1~", {.fold = true});  // hz.text == "A~{0!~}~~", hz.clean()
    wen::decoded gb = wen::hz_to_gb(hz.text);                       // gb.text == "A\xb0\xa1~", gb.syntax_errors == 0

    // Parts: a pair split between two of them comes out whole.
    wen::hz_decoder parts;
    std::string out;
    parts.feed("~{0", out);          // out == ""
    parts.feed("!~}", out);          // out == "\xb0\xa1"
    bool clean = parts.finish(out);  // true: no syntax error

    // Streams: HZ+ to Big5, a message for each error on standard error.
    std::uint64_t errors = wen::hzplus_to_big5(std::cin, std::cout, {}, &std::cerr);

    bool as_said =
        hz.text == "A~{0!~}~~" && hz.clean() && gb.clean() && gb.text == "A\xb0\xa1~" && out == "\xb0\xa1" && clean;
    return as_said && errors == 0 ? 0 : 1;
}
