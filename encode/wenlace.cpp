// wenlace: Big5 text on standard input to HZ+ on standard output.
#include "encode/program.hpp"

int main(int argc, char** argv) { return wen::io::run_program(argc, argv, wen::encode::wenlace); }
