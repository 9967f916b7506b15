// HZ+ on standard input to UTF-8 on standard output, part by part, with
// the library's Unicode functions: U+FFFD stands in place of each fault,
// and the first is named on standard error with its byte offset. The
// status is 0 for clean input and 2 where there was a fault.
#include <iostream>
#include <string>
#include <wen/unicode.hpp>

int main() {
    wen::unicode_decoder hzplus(wen::format::hzplus);  // faults replaced with U+FFFD
    wen::fault first;
    std::string part(64 * 1024, '\0'), utf8;
    while (std::cin.read(part.data(), static_cast<std::streamsize>(part.size())) || std::cin.gcount() > 0) {
        // A tilde or first byte at the part's end waits for the next part.
        const auto n = static_cast<std::size_t>(std::cin.gcount());
        const wen::fault f = hzplus.decode(std::string_view(part.data(), n), utf8);
        if (!first) first = f;
        std::cout << utf8;
        utf8.clear();
    }
    const wen::fault f = hzplus.finish(utf8);  // what still waits is a fault too
    if (!first) first = f;
    std::cout << utf8 << std::flush;
    if (first)  // e.g. "byte 2: a tilde that begins no escape (1 fault)"
        std::cerr << "byte " << first.position << ": " << wen::describe(first.kind, wen::format::hzplus) << " ("
                  << hzplus.faults() << (hzplus.faults() == 1 ? " fault)\n" : " faults)\n");
    return !std::cout ? 1 : first ? 2 : 0;
}
