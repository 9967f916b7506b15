// The built programs where a plain filter still works: a usage error that
// must leave standard input unread, tight memory limits, one CPU, no thread
// allowed, a terminal for standard output, and a close of standard output or
// error that fails.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>

#include <filesystem>
#include <functional>

#include "harness.hpp"
#include "process.hpp"

namespace {

// More than the largest ring of buffers holds.
const std::vector<conversion>& conversions() {
    static const std::vector<conversion> all = ::conversions(600'000);
    return all;
}

std::function<bool()> limit(int resource, rlim_t kilobytes) {
    return [=] {
        const rlimit r{kilobytes * 1024, kilobytes * 1024};
        return setrlimit(resource, &r) == 0;
    };
}

TEST_F(Program, AUsageErrorLeavesStandardInputUnread) {
    const std::string input = "~{0!~} text \xb0\xa1\n";
    for (const auto& [program, args] : {std::pair{WENFOLD, "-q"}, std::pair{WENLACE, "-t -q"},
                                        std::pair{WENFLAT, "-v -ve"}, std::pair{WENLOOSE, "-x"}}) {
        std::ofstream(dir_ + "/in", std::ios::binary) << input;
        const std::string command = "( '" + std::string(program) + "' " + args + " 2> /dev/null; cat ) < '" + dir_ +
                                    "/in' > '" + dir_ + "/out'";
        EXPECT_EQ(std::system(command.c_str()), 0) << program;
        EXPECT_EQ(slurp(dir_ + "/out"), input) << program << ' ' << args;
    }
}

// The least limit, in KiB, at which cat copies the input: what a plain
// filter needs, found by halving the interval. It varies by a few hundred
// KiB from run to run with the layout of the address space.
rlim_t least_for_cat(const std::string& dir, int resource, const std::string& input) {
    rlim_t low = 256, high = 65536;  // cat fails at low and works at high
    while (high - low > 128) {
        const rlim_t mid = (low + high) / 2;
        const outcome r = spawn(dir, "cat", {}, input, limit(resource, mid));
        (r.status == 0 && r.out == input ? high : low) = mid;
    }
    return high;
}

// Each program converts exactly as without limits, status 0, under address
// space and data limits at which a plain copy still runs: the ones cat just
// needs, and larger ones under which the programs once aborted (each thread's
// stack as large as ulimit -s, buffers that had to come whole); on one CPU
// too, where they read and write without threads.
TEST_F(Program, UnderTheLimitsOfAPlainCopy) {
#if defined(WEN_SANITIZED)
    GTEST_SKIP() << "the sanitizers' shadow memory needs more address space than any such limit allows";
#endif
    const std::string sample = conversions().front().input;
    struct limited {
        const char* what;
        std::vector<std::function<bool()>> limits;
    };
    const rlim_t cat_as = least_for_cat(dir_, RLIMIT_AS, sample);
    const rlim_t cat_data = least_for_cat(dir_, RLIMIT_DATA, sample);
    const std::vector<limited> cases = {
        {"ulimit -v just above cat's", {limit(RLIMIT_AS, cat_as + 512)}},
        {"ulimit -v 8000", {limit(RLIMIT_AS, 8000)}},
        {"ulimit -v 16000", {limit(RLIMIT_AS, 16000)}},
        {"ulimit -v 24000", {limit(RLIMIT_AS, 24000)}},
        {"ulimit -d just above cat's", {limit(RLIMIT_DATA, cat_data + 128)}},
        {"ulimit -d 4000", {limit(RLIMIT_DATA, 4000)}},
        {"ulimit -d 12000", {limit(RLIMIT_DATA, 12000)}},
        {"ulimit -s 65536 -v 120000", {limit(RLIMIT_STACK, 65536), limit(RLIMIT_AS, 120000)}},
        {"one CPU, ulimit -v 8000", {one_cpu, limit(RLIMIT_AS, 8000)}},
    };
    for (const conversion& c : conversions())
        for (const limited& l : cases) {
            const outcome r = spawn(dir_, c.program, {}, c.input, [&] {
                for (const auto& set : l.limits)
                    if (!set()) return false;
                return true;
            });
            EXPECT_EQ(r.status, 0) << name_of(c.program) << " under " << l.what << ": " << r.err;
            EXPECT_TRUE(r.out == c.output) << name_of(c.program) << " under " << l.what;
            EXPECT_EQ(r.err, "") << name_of(c.program) << " under " << l.what;
        }
}

// On one CPU the programs read and write without threads, through one
// buffer each way that the input outgrows: the bytes of a run with them.
TEST_F(Program, OnOneCpu) {
    for (const conversion& c : conversions()) {
        const outcome r = spawn(dir_, c.program, {}, c.input, one_cpu);
        EXPECT_EQ(r.status, 0) << name_of(c.program) << ": " << r.err;
        EXPECT_TRUE(r.out == c.output) << name_of(c.program);
        EXPECT_EQ(r.err, "") << name_of(c.program);
    }
}

// RLIMIT_NPROC of 1 forbids every thread of the process's user. Root is not
// held to it, so a test run as root runs the program as nobody: a copy of
// it, from a fresh directory that nobody can enter, since the build tree may
// lie below one that nobody cannot (a clone under root's home, or under
// mktemp -d).
TEST_F(Program, WithNoThreadAllowed) {
    const bool root = geteuid() == 0;
    const passwd* nobody = root ? getpwnam("nobody") : nullptr;
    if (root && nobody == nullptr) GTEST_SKIP() << "run as root, and there is no user nobody to run the programs as";
    const uid_t uid = nobody != nullptr ? nobody->pw_uid : 0;
    const gid_t gid = nobody != nullptr ? nobody->pw_gid : 0;
    const std::string bin = dir_ + "/bin";
    if (root) {
        ASSERT_EQ(chmod(dir_.c_str(), 0711), 0);
        ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    }
    constexpr int unreachable = 124;
    for (const conversion& c : conversions()) {
        std::string program = c.program;
        if (root) {
            program = bin + "/" + name_of(c.program);
            std::filesystem::copy_file(c.program, program);
            ASSERT_EQ(chmod(program.c_str(), 0755), 0);
        }
        const outcome r = spawn(dir_, program, {}, c.input, [&] {
            // The leak checker stops the process with a thread of its own at exit.
            if (setenv("ASAN_OPTIONS", "detect_leaks=0", 1) != 0) return false;
            if (root && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) return false;
            if (access(program.c_str(), X_OK) != 0) _exit(unreachable);
            const rlimit one{1, 1};
            return setrlimit(RLIMIT_NPROC, &one) == 0;
        });
        if (r.status == unreachable)
            GTEST_SKIP() << "nobody cannot reach " << program << " (is " << dir_.substr(0, dir_.rfind('/'))
                         << " closed to other users?)";
        ASSERT_NE(r.status, 126) << "could not drop to an unprivileged user with RLIMIT_NPROC 1";
        EXPECT_EQ(r.status, 0) << name_of(c.program) << ": " << r.err;
        EXPECT_TRUE(r.out == c.output) << name_of(c.program);
        EXPECT_EQ(r.err, "") << name_of(c.program);
    }
}

// With -v -e and both standard streams on one terminal, each message follows
// the text converted before its fault, exactly as -v alone puts it into
// standard output: the input is a regular file, so no wait for input ever
// flushes the text before a message.
TEST_F(Program, OnATerminalMessagesFollowTheTextBeforeThem) {
    std::string text;
    while (text.size() < 20'000) text += "a line of text\n";
    const struct {
        const char* program;
        decode::loop* loop;
        const decode::texts* texts;
        std::string input;
    } cases[] = {
        {WENFLAT, decode::decode_hz, &decode::hz_texts, text + "~{0!\n" + text + "~x" + text},
        {WENLOOSE, decode::decode_hzplus, &decode::hzplus_texts, text + "~>!!\n" + text + "~x" + text},
    };
    for (const auto& c : cases) {
        decode::settings s;
        s.verbose = true;
        io::memory_input in(c.input);
        io::memory_output expected;
        decode::diagnostics d(*c.texts, true, expected);
        decode::progress p;
        c.loop(in, expected, s, d, p);
        d.write_summary();

        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        const std::string slave = ptsname(master);
        std::ofstream(dir_ + "/in", std::ios::binary) << c.input;
        const pid_t pid = fork();
        if (pid == 0) {
            const int in_fd = open((dir_ + "/in").c_str(), O_RDONLY);
            const int tty = open(slave.c_str(), O_RDWR | O_NOCTTY);
            termios t;
            if (in_fd < 0 || tty < 0 || tcgetattr(tty, &t) != 0) _exit(125);
            cfmakeraw(&t);  // bytes as written: no carriage return before each line feed
            if (tcsetattr(tty, TCSANOW, &t) != 0 || dup2(in_fd, 0) < 0 || dup2(tty, 1) < 0 || dup2(tty, 2) < 0)
                _exit(125);
            close(master);
            execl(c.program, c.program, "-v", "-e", static_cast<char*>(nullptr));
            _exit(127);
        }
        std::string screen;
        char buf[4096];
        for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) screen.append(buf, static_cast<std::size_t>(n));
        close(master);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << c.program;
        EXPECT_TRUE(screen == expected.str())
            << c.program << ": the first message stands at byte " << screen.find("\nInvalid")
            << " of the screen, not at " << expected.str().find("\nInvalid");
    }
}

// A file system may report a failed write only when the file is closed. The
// shim makes that close fail with EIO.
TEST_F(Program, AFailedCloseIsAWriteError) {
    const auto failing_close = [](const char* fd) {
        return [fd] {
            return setenv("LD_PRELOAD", WEN_CLOSE_SHIM, 1) == 0 && setenv("WEN_FAIL_CLOSE", fd, 1) == 0 &&
                   setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1) == 0;  // the shim comes before ASan's runtime
        };
    };
    for (const conversion& c : conversions()) {
        const outcome r = spawn(dir_, c.program, {}, c.input, failing_close("1"));
        EXPECT_EQ(r.status, 3) << name_of(c.program);
        EXPECT_TRUE(r.out == c.output) << name_of(c.program);
        EXPECT_EQ(r.err, name_of(c.program) + ": write error: Input/output error\n");
        // Standard error is closed and checked only where something went there.
        const outcome quiet = spawn(dir_, c.program, {}, c.input, failing_close("2"));
        EXPECT_EQ(quiet.status, 0) << name_of(c.program);
    }
    const outcome r = spawn(dir_, WENFLAT, {"-v", "-e"}, "~x", failing_close("2"));
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "~x");
    EXPECT_EQ(r.err, "\nInvalid ASCII escape sequence:\"~x\"\n\nNumber of syntax errors caught and recovered = 1\n");
}

}  // namespace
