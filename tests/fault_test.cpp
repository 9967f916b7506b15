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

// A parent may leave a standard stream non-blocking (a shared pipe or
// terminal under job control, an event loop). The filter must wait for it,
// not lose what it could not write at once or read at once: standard output
// a pipe whose reader comes late, or standard input a pipe whose writer does.
TEST_F(Program, NonBlockingStandardStreamsAndALatePeer) {
    for (const bool output_side : {true, false})
        for (const conversion& c : conversions(2'000'000)) {
            SCOPED_TRACE(name_of(c.program) +
                         (output_side ? ": standard output non-blocking" : ": standard input non-blocking"));
            std::ofstream(dir_ + "/in", std::ios::binary) << c.input;
            int p[2];
            ASSERT_EQ(pipe(p), 0);
            const int end = output_side ? p[1] : p[0];
            ASSERT_EQ(fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK), 0);
            const int in = output_side ? open((dir_ + "/in").c_str(), O_RDONLY) : p[0];
            const int out = output_side ? p[1] : open((dir_ + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = open((dir_ + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const pid_t pid = start(c.program, {}, in, out, err);
            for (const int fd : {in, out, err}) close(fd);
            std::string got;
            if (output_side) {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the pipe fills, the filter must wait
                char buf[65536];
                for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
                close(p[0]);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the filter finds nothing to read yet
                for (std::size_t at = 0; at < c.input.size();) {
                    const ssize_t n =
                        write(p[1], c.input.data() + at, std::min<std::size_t>(c.input.size() - at, 100'000));
                    ASSERT_GT(n, 0);
                    at += static_cast<std::size_t>(n);
                    if (at < 300'000) std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
                close(p[1]);
            }
            EXPECT_EQ(exit_status(pid), 0);
            if (!output_side) got = slurp(dir_ + "/out");
            EXPECT_EQ(got.size(), c.output.size());
            EXPECT_TRUE(got == c.output);
            EXPECT_EQ(slurp(dir_ + "/err"), "");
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
    for (const harness::format& f : harness::formats)
        for (const bool decoder : {false, true}) {
            std::string input;
            for (int b = 0; b < 256; ++b) {
                const std::string x(1, static_cast<char>(b));
                if (decoder) {
                    for (const std::string state : {"", "~{", "~>", "~<"})
                        input += state + x + "!" + state + "!" + x + state + "~" + x + state + "\xb0" + x + "~}\n";
                } else {
                    input += "a" + x + "\xb0\xa1" + x + "\xa4\x40" + x + "~" + x + "\n";
                }
            }
            const char* program = decoder ? f.decoder_program : f.encoder_program;
            for (const std::string args : {"", "-v", "-v -8", "-t"}) {
                if (!decoder && args != "" && args != "-t") continue;
                const run_result r = run(program, args, input);
                harness::one_run expected;
                if (decoder) {
                    expected = harness::run_once(f.decode, *f.texts, input, harness::decoder_settings(args));
                } else {
                    expected = harness::run_once(f.encode, input, harness::encoder_settings(args));
                }
                const bool clean = expected.count == 0 && !expected.masked;
                EXPECT_EQ(r.status, clean ? 0 : 2) << program << ' ' << args;
                EXPECT_TRUE(r.out == expected.out) << program << ' ' << args;
                EXPECT_EQ(r.err, "") << program << ' ' << args;
            }
        }
}

}  // namespace
