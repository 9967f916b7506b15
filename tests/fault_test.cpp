// The built programs against a hostile environment and hostile input: closed
// or full standard output, unreadable standard input, a reader that leaves
// early, floods of faults, one huge line, and every byte value in every state.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <thread>

#include "harness.hpp"
#include "process.hpp"

namespace {

std::string name_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

bool is_decoder(const std::string& path) {
    const std::string n = name_of(path);
    return n == "wenflat" || n == "wenloose";
}

TEST_F(Program, StandardOutputClosed) {
    for (const std::string program : programs) {
        const run_result r = run(program, "", "abc\n", ">&-");
        EXPECT_EQ(r.status, 3) << program;
        EXPECT_EQ(r.err, name_of(program) + ": write error: Bad file descriptor\n");
    }
}

TEST_F(Program, StandardInputADirectory) {
    for (const std::string program : programs) {
        const std::string command = "'" + program + "' < /tmp > '" + dir_ + "/out' 2> '" + dir_ + "/err'";
        const int raw = std::system(command.c_str());
        EXPECT_EQ(WEXITSTATUS(raw), 3) << program;
        EXPECT_EQ(slurp(dir_ + "/err"), name_of(program) + ": read error: Is a directory\n");
        EXPECT_EQ(slurp(dir_ + "/out"), "");
    }
}

pid_t spawn(const char* program, int in, int out, int err) {
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (int fd = 3; fd < 1024; ++fd) close(fd);  // the pipe's other end above all
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

int exit_status(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A parent may leave a standard stream non-blocking (a shared pipe or
// terminal under job control, an event loop). The filter must wait for it,
// not lose what it could not write at once or read at once.
TEST_F(Program, NonBlockingStandardOutputAndALateReader) {
    for (const conversion& c : conversions(2'000'000)) {
        std::ofstream(dir_ + "/in", std::ios::binary) << c.input;
        const int in = open((dir_ + "/in").c_str(), O_RDONLY);
        const int err = open((dir_ + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        ASSERT_EQ(fcntl(p[1], F_SETFL, fcntl(p[1], F_GETFL) | O_NONBLOCK), 0);
        const pid_t pid = spawn(c.program, in, p[1], err);
        close(p[1]);
        close(in);
        close(err);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the pipe fills, the filter must wait
        std::string got;
        char buf[65536];
        for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
        close(p[0]);
        EXPECT_EQ(exit_status(pid), 0) << c.program;
        EXPECT_EQ(got.size(), c.output.size()) << c.program;
        EXPECT_TRUE(got == c.output) << c.program;
        EXPECT_EQ(slurp(dir_ + "/err"), "") << c.program;
    }
}

TEST_F(Program, NonBlockingStandardInputAndALateWriter) {
    for (const conversion& c : conversions(2'000'000)) {
        const int out = open((dir_ + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open((dir_ + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        ASSERT_EQ(fcntl(p[0], F_SETFL, fcntl(p[0], F_GETFL) | O_NONBLOCK), 0);
        const pid_t pid = spawn(c.program, p[0], out, err);
        close(p[0]);
        close(out);
        close(err);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the filter finds nothing to read yet
        for (std::size_t at = 0; at < c.input.size();) {
            const ssize_t n = write(p[1], c.input.data() + at, std::min<std::size_t>(c.input.size() - at, 100'000));
            ASSERT_GT(n, 0);
            at += static_cast<std::size_t>(n);
            if (at < 300'000) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        close(p[1]);
        EXPECT_EQ(exit_status(pid), 0) << c.program;
        const std::string got = slurp(dir_ + "/out");
        EXPECT_EQ(got.size(), c.output.size()) << c.program;
        EXPECT_TRUE(got == c.output) << c.program;
        EXPECT_EQ(slurp(dir_ + "/err"), "") << c.program;
    }
}

TEST_F(Program, AReaderThatLeavesEarly) {
    std::string input;
    while (input.size() < 8'000'000) input += "~{0!~}\xb0\xa1 ~>!!~} \xa4\x40 line\n";
    std::ofstream(dir_ + "/big", std::ios::binary) << input;
    for (const std::string program : programs)
        for (const bool ignored : {false, true}) {
            // With SIGPIPE at its default the filter ends silently, like cat;
            // where a parent ignores it, the first failed write ends it with one message.
            const std::string command = "bash -c \"" + std::string(ignored ? "trap '' PIPE; " : "") + "timeout 60 '" +
                                        program + "' < '" + dir_ + "/big' 2> '" + dir_ + "/err' | head -c 100 > '" +
                                        dir_ + "/out'; echo \\${PIPESTATUS[0]} > '" + dir_ + "/status'\"";
            ASSERT_EQ(std::system(command.c_str()), 0);
            EXPECT_EQ(slurp(dir_ + "/out").size(), 100u) << program;
            const std::string status = slurp(dir_ + "/status");
            if (ignored) {
                EXPECT_EQ(status, "3\n") << program;
                EXPECT_EQ(slurp(dir_ + "/err"), name_of(program) + ": write error: Broken pipe\n") << program;
            } else {
                EXPECT_EQ(status, "141\n") << program;  // 128 + SIGPIPE, not 124 for a hang
                EXPECT_EQ(slurp(dir_ + "/err"), "") << program;
            }
        }
}

TEST_F(Program, FortyThousandFaultsAreCountedExactly) {
    std::string hz = "~{", hzplus = "~>";
    for (int i = 0; i < 50000; ++i) {
        hz += " !";
        hzplus += " !";
    }
    const std::string summary = "\nNumber of syntax errors caught and recovered = 50000\n";
    run_result r = run(WENFLAT, "", hz);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, std::string(50000, '!') + summary);
    r = run(WENLOOSE, "-e", hzplus);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, std::string(50000, '!'));
    EXPECT_EQ(r.err, summary);
}

TEST_F(Program, OneHundredMegabyteLine) {
    const std::string line(100'000'000, 'a');
    for (const std::string program : programs) {
        run_result r = run(program, "", line);
        EXPECT_EQ(r.status, 0) << program;
        EXPECT_TRUE(r.out == line) << program;
        if (is_decoder(program)) continue;
        r = run(program, "-t", line);
        EXPECT_EQ(r.status, 0) << program;
        std::size_t longest = 0, length = 0, letters = 0;
        for (const char c : r.out) {
            if (c == '\n') {
                longest = std::max(longest, length);
                length = 0;
            } else {
                ++length;
                letters += c == 'a';
            }
        }
        EXPECT_LE(std::max(longest, length), 77u) << program;
        EXPECT_EQ(letters, line.size()) << program;
    }
}

// Each byte value where a text byte, a first byte, a second byte, the byte
// after a tilde and the byte after an 8-bit lead are due, in every state; the
// program must agree with its loop run in memory and exit 0 or 2.
TEST_F(Program, EveryByteValueInEveryState) {
    const struct {
        const char* program;
        bool decoder;
        encode::loop* encoder;
        decode::loop* decoder_loop;
        const decode::texts* texts;
    } cases[] = {
        {WENFOLD, false, encode::encode_hz, nullptr, nullptr},
        {WENLACE, false, encode::encode_hzplus, nullptr, nullptr},
        {WENFLAT, true, nullptr, decode::decode_hz, &decode::hz_texts},
        {WENLOOSE, true, nullptr, decode::decode_hzplus, &decode::hzplus_texts},
    };
    for (const auto& c : cases) {
        std::string input;
        for (int b = 0; b < 256; ++b) {
            const std::string x(1, static_cast<char>(b));
            if (c.decoder) {
                for (const std::string state : {"", "~{", "~>", "~<"})
                    input += state + x + "!" + state + "!" + x + state + "~" + x + state + "\xb0" + x + "~}\n";
            } else {
                input += "a" + x + "\xb0\xa1" + x + "\xa4\x40" + x + "~" + x + "\n";
            }
        }
        for (const std::string args : {"", "-v", "-v -8", "-t"}) {
            if (!c.decoder && args != "" && args != "-t") continue;
            const run_result r = run(c.program, args, input);
            std::string expected;
            bool clean;
            if (c.decoder) {
                decode::settings s;
                s.verbose = args.find("-v") != std::string::npos;
                s.pass_8bit = args.find("-8") != std::string::npos;
                s.keep_line_breaks = args == "-t";
                io::memory_input in(input);
                io::memory_output out;
                decode::diagnostics d(*c.texts, s.verbose, out);
                decode::progress p;
                c.decoder_loop(in, out, s, d, p);
                d.write_summary();
                expected = out.str();
                clean = d.count() == 0 && !d.masked_8bit();
            } else {
                const harness::encoded e = harness::encode(c.encoder, input, {args == "-t", 77});
                expected = e.out;
                clean = e.unclean == 0;
            }
            EXPECT_EQ(r.status, clean ? 0 : 2) << c.program << ' ' << args;
            EXPECT_TRUE(r.out == expected) << c.program << ' ' << args;
            EXPECT_EQ(r.err, "") << c.program << ' ' << args;
        }
    }
}

}  // namespace
