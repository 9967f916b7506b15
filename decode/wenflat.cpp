// wenflat: HZ on standard input to GB 2312 text on standard output.
#include "decode/program.hpp"

int main(int argc, char** argv) { return wen::io::run_program(argc, argv, wen::decode::wenflat); }
