// wenloose: HZ+ on standard input to Big5 text on standard output.
#include "decode/program.hpp"

int main(int argc, char** argv) { return wen::io::run_program(argc, argv, wen::decode::wenloose); }
