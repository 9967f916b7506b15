// The four programs in one for Node (the package's bin): the invocation
// name says which, as the bin script sets it. Their command lines, bytes,
// messages and exit statuses are the programs' own.
#include <cstring>
#include <string_view>

#include "decode/program.hpp"
#include "encode/program.hpp"

int main(int argc, char** argv) {
    std::string_view name = argc > 0 ? argv[0] : "";
    if (const auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    if (name == "wenfold") return wen::io::run_program(argc, argv, wen::encode::wenfold);
    if (name == "wenlace") return wen::io::run_program(argc, argv, wen::encode::wenlace);
    if (name == "wenflat") return wen::io::run_program(argc, argv, wen::decode::wenflat);
    if (name == "wenloose") return wen::io::run_program(argc, argv, wen::decode::wenloose);
    return 1;
}
