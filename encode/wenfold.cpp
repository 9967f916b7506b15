// wenfold: GB 2312 text on standard input to HZ on standard output.
#include "encode/program.hpp"

int main(int argc, char** argv) {
    constexpr wen::encode::program wenfold{"wenfold", "usage: %s [-t[maximum-line-length]] < foo.gb > foo.hzp\n",
                                           wen::encode::encode_hz};
    return wen::io::run_program(argc, argv, wenfold);
}
