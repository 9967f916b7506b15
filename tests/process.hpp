// Runs the built programs through the shell with files for their standard
// streams, for the end-to-end tests.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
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
    std::vector<conversion> all;
    for (const harness::format& f : harness::formats) {
        std::string text;
        while (text.size() < size)
            text += (f.big5 ? "\xa4\x40\xc9\x40" : "\xb0\xa1\xb0\xa3") + std::string(" a line of text ~\n");
        const std::string tilde_text = harness::encode(f.encode, text, {}).out;
        all.push_back({f.encoder_program, text, tilde_text});
        all.push_back({f.decoder_program, tilde_text, text});
    }
    return all;
}

struct run_result {
    int status;
    std::string out;
    std::string err;
};

inline std::string name_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Starts program with args, its standard streams on in, out and err, and
// every other descriptor closed (a pipe's other end above all); in_child
// runs after the fork, before the program, and may refuse (status 126).
inline pid_t start(
    const std::string& program, const std::vector<std::string>& args, int in, int out, int err,
    const std::function<bool()>& in_child = [] { return true; }) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(125);
        for (int fd = 3; fd < 1024; ++fd) close(fd);
        if (!in_child()) _exit(126);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// The exit status, or -1 for a signal.
inline int exit_status(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Keeps the calling process to the first CPU it may run on, as taskset -c
// does: a program then runs as on a machine with one.
inline bool one_cpu() {
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return false;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &cpus)) {
            CPU_ZERO(&cpus);
            CPU_SET(c, &cpus);
            return sched_setaffinity(0, sizeof cpus, &cpus) == 0;
        }
    return false;
}

struct outcome {
    int status;  // the exit status, or -1 for a signal
    std::string out;
    std::string err;
};

// Runs program with args, standard input from the file input and standard
// output and error to files in dir; in_child as for start.
inline outcome spawn(
    const std::string& dir, const std::string& program, const std::vector<std::string>& args, const std::string& input,
    const std::function<bool()>& in_child = [] { return true; }) {
    std::ofstream(dir + "/in", std::ios::binary) << input;
    const int in = open((dir + "/in").c_str(), O_RDONLY);
    const int out = open((dir + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open((dir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) return {125, "", ""};
    const pid_t pid = start(program, args, in, out, err, in_child);
    for (const int fd : {in, out, err}) close(fd);
    const int status = exit_status(pid);
    return {status, slurp(dir + "/out"), slurp(dir + "/err")};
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
