// wenloose: HZ+ on standard input to Big5 text on standard output.
#include "decode/decoder.hpp"

int main(int argc, char** argv) { return decode::run_program(argc, argv, decode::hzplus_texts, decode::decode_hzplus); }
