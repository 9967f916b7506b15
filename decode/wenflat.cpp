// wenflat: HZ on standard input to GB 2312 text on standard output.
#include "decode/decoder.hpp"

int main(int argc, char** argv) { return decode::run_program(argc, argv, decode::hz_texts, decode::decode_hz); }
