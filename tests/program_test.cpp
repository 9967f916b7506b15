// The built programs end to end: command lines, usage texts, the error
// channel, exit statuses and I/O failures.
#include <gtest/gtest.h>
#include <poll.h>

#include "process.hpp"

namespace {

const std::string decoder_usage_tail =
    "-v: verbose mode to report detected errors\n"
    "-e: set error reporting channel to stderr instead of stdout\n"
    "-8: pass all 8 bits of a character\n"
    "-t: ignore line continuation markers (for terminals \n"
    "    with limited line size and wrap-around capability)\n";

TEST_F(Program, EncoderConvertsAndFolds) {
    const run_result r = run(WENFOLD, "-t", "A\xb0\xa1~");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "A~{0!~}~~");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(run(WENLACE, "-t9",
                  "\xaa\x4d\xd2\x4e"
                  "a")
                  .out,
              "~>01~<02~}~\na");
}

TEST_F(Program, EncoderUsageNamesTheInvocation) {
    for (const auto& [program, tail] :
         {std::pair{std::string(WENFOLD), " [-t[maximum-line-length]] < foo.gb > foo.hzp\n"},
          std::pair{std::string(WENLACE), " [-t[maximum-line-length]] < foo.big > foo.hzp\n"}})
        for (const char* args : {"-v", "-t60 x", "-", "-tx", "-T"}) {
            const run_result r = run(program, args, "abc");
            EXPECT_EQ(r.status, 1) << args;
            EXPECT_EQ(r.out, "") << args;
            EXPECT_EQ(r.err, "usage: " + program + tail) << args;
        }
}

// What the encoders write for bad input, and the status that says so.
TEST_F(Program, EncoderStatusTwoForBadInput) {
    const struct {
        const char* program;
        std::string input, output;
        int status;
    } cases[] = {
        {WENFOLD, "a\xb0\n", "a~{!u~}\n", 2},  // a lead before a line feed: the white square
        {WENFOLD, "a\xb0\xa1\n", "a~{0!~}\n", 0},
        {WENLACE, "a\x80\n", "a\x80\n", 2},  // passed through as text
        {WENLACE, "a\xa4\x40\n", "a~>&\"~}\n", 0},
    };
    for (const auto& c : cases) {
        const run_result r = run(c.program, "", c.input);
        EXPECT_EQ(r.status, c.status) << c.program << ' ' << c.input;
        EXPECT_EQ(r.out, c.output) << c.program << ' ' << c.input;
        EXPECT_EQ(r.err, "") << c.program << ' ' << c.input;
    }
}

// 8-bit text given to a decoder by mistake is masked to 7 bits as the format
// says, with no message and no count; only the status says it was not clean.
TEST_F(Program, DecoderStatusTwoForMaskedEightBitInput) {
    const struct {
        const char* program;
        const char* args;
        std::string input, output;
        int status;
    } cases[] = {
        {WENFLAT, "", "\xb0\xa1 raw gb\n", "0! raw gb\n", 2},
        {WENFLAT, "-v", "\xb0\xa1 raw gb\n", "0! raw gb\n", 2},
        {WENFLAT, "-8", "\xb0\xa1 raw gb\n", "\xb0\xa1 raw gb\n", 0},
        {WENFLAT, "", "~{0\xa1~}", "\xb0\xa1", 2},
        {WENLOOSE, "", "\xa4\x40 raw big5\n", "$@ raw big5\n", 2},
        {WENLOOSE, "-8", "\xa4\x40 raw big5\n", "\xa4\x40 raw big5\n", 0},
        {WENLOOSE, "", "plain ~>!!~}\n", "plain \xa1\x40\n", 0},
    };
    for (const auto& c : cases) {
        const run_result r = run(c.program, c.args, c.input);
        EXPECT_EQ(r.status, c.status) << c.program << ' ' << c.args << ' ' << c.input;
        EXPECT_EQ(r.out, c.output) << c.program << ' ' << c.args;
        EXPECT_EQ(r.err, "") << c.program << ' ' << c.args;
    }
}

TEST_F(Program, DecoderUsageTexts) {
    for (const char* args : {"-ve", "-V", "-", "file", "-v -x"}) {
        const run_result flat = run(WENFLAT, args, "~{0!");
        EXPECT_EQ(flat.status, 1) << args;
        EXPECT_EQ(flat.out, "");
        EXPECT_EQ(flat.err,
                  "This is wenflat 0.63 (July 18, 1994).\nusage: wenflat [-v] [-e] [-8]\n" + decoder_usage_tail);
        const run_result loose = run(WENLOOSE, args, "~>!!");
        EXPECT_EQ(loose.status, 1);
        EXPECT_EQ(loose.err,
                  "This is wenloose 0.63 (July 18, 1994).\nusage: wenloose [-v] [-e] [-8] [-t]\n" + decoder_usage_tail);
    }
}

// Where the messages and the summary go, with and without -v and -e, and
// the options that change the text.
TEST_F(Program, DecoderErrorChannelAndOptions) {
    const std::string bad = "a\n~{0!\nb";  // the line feed ends the section with one report
    const std::string message = "\nInvalid HZ code first byte:'\n'(0x a)\n";
    const std::string summary = "\nNumber of syntax errors caught and recovered = 1\n";
    const struct {
        const char* program;
        const char* args;
        std::string input, output, err;
        int status;
    } cases[] = {
        {WENFLAT, "", bad, "a\n\xb0\xa1\nb" + summary, "", 2},
        {WENFLAT, "-v", bad, "a\n\xb0\xa1" + message + "\nb" + summary, "", 2},
        {WENFLAT, "-v -e", bad, "a\n\xb0\xa1\nb", message + summary, 2},
        {WENFLAT, "-e", bad, "a\n\xb0\xa1\nb", summary, 2},
        {WENFLAT, "-v", "~{0!~}\n", "\xb0\xa1\n", "", 0},
        {WENLOOSE, "-v", "~>!!~", "\xa1\x40\nUnexpected EOF\n" + summary, "", 2},
        {WENLOOSE, "-v", "~<{3", "\nInvalid HZ+ code:\"{3\"(0x7b33)\n\xa1\xbc" + summary, "", 2},
        {WENFLAT, "-t", "a~\nb", "a\nb", "", 0},  // accepted, though the usage line does not list it
        {WENLOOSE, "-t -t", "a~\nb", "a\nb", "", 0},
        {WENFLAT, "-8", "\xb0\xa1", "\xb0\xa1", "", 0},
        {WENFLAT, "", "\xb0\xa1", "0!", "", 2},  // masked
    };
    for (const auto& c : cases) {
        const run_result r = run(c.program, c.args, c.input);
        EXPECT_EQ(r.status, c.status) << c.program << ' ' << c.args << ' ' << c.input;
        EXPECT_EQ(r.out, c.output) << c.program << ' ' << c.args << ' ' << c.input;
        EXPECT_EQ(r.err, c.err) << c.program << ' ' << c.args << ' ' << c.input;
    }
}

TEST_F(Program, WriteFailureIsStatusThree) {
    const std::string big(1 << 20, 'a');
    for (const auto& [program, name, input] :
         {std::tuple{WENFOLD, "wenfold", big}, std::tuple{WENLACE, "wenlace", big}, std::tuple{WENFLAT, "wenflat", big},
          std::tuple{WENLOOSE, "wenloose", big}, std::tuple{WENFOLD, "wenfold", std::string("a")}}) {
        const run_result r = run(program, "", input, "> /dev/full");
        EXPECT_EQ(r.status, 3) << name;
        EXPECT_EQ(r.err, std::string(name) + ": write error: No space left on device\n") << name;
    }
}

}  // namespace

namespace {

// A filter in a pipe writes what it has converted before it waits for more:
// one line goes in, its conversion must come back while the pipe stays open;
// on one CPU too, where the program reads and writes without threads.
TEST(Streaming, AFirstLineComesBackBeforeTheInputEnds) {
    const struct {
        const char* program;
        std::string line;
        std::string converted;
    } cases[] = {
        {WENFLAT, "~{0!~}\n", "\xb0\xa1\n"},
        {WENLOOSE, "~>!!~}\n", "\xa1\x40\n"},
        {WENFOLD, "\xb0\xa1\n", "~{0!~}\n"},
        {WENLACE, "\xa1\x40\n", "~>!!~}\n"},
    };
    for (const bool pinned : {false, true})
        for (const auto& c : cases) {
            int to_child[2], from_child[2];
            ASSERT_EQ(pipe(to_child), 0);
            ASSERT_EQ(pipe(from_child), 0);
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                dup2(to_child[0], 0);
                dup2(from_child[1], 1);
                close(to_child[1]);
                close(from_child[0]);
                if (pinned && !one_cpu()) _exit(126);
                execl(c.program, c.program, static_cast<char*>(nullptr));
                _exit(127);
            }
            close(to_child[0]);
            close(from_child[1]);
            ASSERT_EQ(write(to_child[1], c.line.data(), c.line.size()), static_cast<ssize_t>(c.line.size()));
            std::string got;
            while (got.size() < c.converted.size()) {
                pollfd p{from_child[0], POLLIN, 0};
                if (poll(&p, 1, 20000) <= 0) break;  // generous: a loaded machine is slow, a held buffer never comes
                char buf[256];
                const ssize_t n = read(from_child[0], buf, sizeof buf);
                if (n <= 0) break;
                got.append(buf, static_cast<std::size_t>(n));
            }
            EXPECT_EQ(got, c.converted) << c.program << (pinned ? " on one CPU" : "");
            close(to_child[1]);
            close(from_child[0]);
            int status = 0;
            waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.program << (pinned ? " on one CPU" : "");
        }
}

}  // namespace
