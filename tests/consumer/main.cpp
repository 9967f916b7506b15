// Converts through every entry of the installed library and prints what came
// back, for the install test to compare.
#include <iostream>
#include <sstream>
#include <wen/wen.hpp>

int main() {
    const wen::encoded hz = wen::gb_to_hz("A\xb0\xa1~", {.fold = true});
    const wen::decoded gb = wen::hz_to_gb(hz.text);
    const wen::encoded hzp = wen::big5_to_hzplus("\xaa\x4d\xd2\x4e");
    const wen::decoded big5 = wen::hzplus_to_big5("~>01~<02~}~{0!~}~<{3");
    std::istringstream in("~{0!~}\n~{0");
    std::ostringstream out, messages;
    const std::uint64_t errors = wen::hz_to_gb(in, out, {}, &messages);
    // Pieces: a pair split between two of them comes out whole.
    wen::hz_decoder pieces;
    std::string piecewise;
    pieces.feed("~{0", piecewise);
    pieces.feed("!~}", piecewise);
    const bool clean = pieces.finish(piecewise);
    std::cout << WEN_VERSION << ' ' << (piecewise == "\xb0\xa1") << clean << '\n';
    std::cout << hz.text << ' ' << hz.clean << ' ' << (gb.text == "A\xb0\xa1~") << ' ' << gb.syntax_errors << '\n'
              << hzp.text << ' ' << big5.syntax_errors << ' ' << (big5.text.substr(0, 4) == "\xaa\x4d\xd2\x4e") << '\n'
              << big5.messages.size() << ' ' << errors << ' ' << (out.str() == "\xb0\xa1\n") << messages.str();
    return 0;
}
