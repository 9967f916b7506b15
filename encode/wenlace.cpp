// wenlace: Big5 text on standard input to HZ+ on standard output.
#include "encode/program.hpp"

int main(int argc, char** argv) {
    constexpr wen::encode::program wenlace{"wenlace", "usage: %s [-t[maximum-line-length]] < foo.big > foo.hzp\n",
                                           wen::encode::encode_hzplus};
    return wen::io::run_program(argc, argv, wenlace);
}
