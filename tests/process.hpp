// Runs the built programs through the shell with files for their standard
// streams, for the end-to-end tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness.hpp"

inline constexpr const char* programs[] = {WENFOLD, WENLACE, WENFLAT, WENLOOSE};

// Each program with about size bytes of its input, characters, ASCII, tildes
// and line feeds, and the output it must give for them.
struct conversion {
    const char* program;
    std::string input;
    std::string output;
};

inline std::vector<conversion> conversions(std::size_t size) {
    std::string gb, big5;
    while (gb.size() < size) {
        gb += "\xb0\xa1\xb0\xa3 a line of text ~\n";
        big5 += "\xa4\x40\xc9\x40 a line of text ~\n";
    }
    const std::string hz = harness::encode(encode::encode_hz, gb, {}).out;
    const std::string hzplus = harness::encode(encode::encode_hzplus, big5, {}).out;
    return {{WENFOLD, gb, hz}, {WENLACE, big5, hzplus}, {WENFLAT, hz, gb}, {WENLOOSE, hzplus, big5}};
}

struct run_result {
    int status;
    std::string out;
    std::string err;
};

inline std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

class Program : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/wen-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { EXPECT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0); }

    // Runs "program args" with the input on standard input; redirect replaces
    // the default "> out 2> err" when given.
    run_result run(const std::string& program, const std::string& args, const std::string& input,
                   const std::string& redirect = "") {
        std::ofstream(dir_ + "/in", std::ios::binary) << input;
        const std::string command = "'" + program + "' " + args + " < '" + dir_ + "/in' " +
                                    (redirect.empty() ? "> '" + dir_ + "/out'" : redirect) + " 2> '" + dir_ + "/err'";
        const int raw = std::system(command.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir_ + "/out"), slurp(dir_ + "/err")};
    }

    std::string dir_;
};
