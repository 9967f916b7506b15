// The byte streams: end of input, look-ahead, chunked delivery, the tie
// between input and output, and remembered write failures; the CPU quota
// that decides how the standard streams are served.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "io/memory.hpp"
#include "io/threaded.hpp"

namespace io = wen::io;

namespace {

using namespace std::string_literals;

TEST(MemoryInput, DeliversEveryByteThenEndForGood) {
    const std::string bytes = "a\xff\0b"s;
    for (const std::size_t chunk : {0, 1, 2, 5}) {
        io::memory_input in(bytes, chunk);
        EXPECT_EQ(in.peek(), 'a');
        EXPECT_EQ(in.get(), 'a');
        EXPECT_EQ(in.peek(), 0xFF);  // bytes come out as 0-255, never negative
        EXPECT_EQ(in.get(), 0xFF);
        EXPECT_EQ(in.get(), 0);
        EXPECT_EQ(in.get(), 'b');
        EXPECT_EQ(in.peek(), io::input::end);
        EXPECT_EQ(in.get(), io::input::end);
        EXPECT_EQ(in.get(), io::input::end);
        EXPECT_FALSE(in.failed());
        EXPECT_FALSE(in.cut_short());
    }
}

TEST(MemoryInput, ChunksAreHandedOutOneRefillEach) {
    io::memory_input in("abcdefg", 3);
    while (in.get() != io::input::end) {
    }
    EXPECT_EQ(in.refills(), 3u);
}

TEST(Tie, PendingOutputIsFlushedBeforeEachRefill) {
    io::memory_input in("abcd", 2);
    io::memory_output out;
    in.tie(&out);
    out.put('x');
    in.get();  // the first refill
    out.put('y');
    in.get();  // buffered: no refill, no flush
    in.get();  // the second refill
    // str() flushes as well; look at what the refills delivered through a failing write instead.
    out.fail_writes(ENOSPC);
    out.put('z');
    out.flush();
    EXPECT_EQ(out.str(), "xy");
}

TEST(MemoryOutput, AWriteFailureIsRememberedAndEndsTheTiedInput) {
    io::memory_input in("abcdef", 2);
    io::memory_output out(2);
    in.tie(&out);
    out.write("12");
    out.fail_writes(ENOSPC);
    out.write("345");
    EXPECT_TRUE(out.failed());
    EXPECT_EQ(out.error(), ENOSPC);
    EXPECT_FALSE(out.flush());
    EXPECT_EQ(in.get(), io::input::end);  // the first refill sees the failed output
    EXPECT_TRUE(in.cut_short());
    EXPECT_FALSE(in.failed());
}

TEST(MemoryOutput, RunsLongerThanTheBufferArriveWhole) {
    io::memory_output out(3);
    const std::string run(1000, 'q');
    out.write(run);
    out.put('!');
    EXPECT_EQ(out.str(), run + "!");
}

// The quota read from a folder laid out as / is: /proc/self/cgroup and the
// cgroup files under /sys/fs/cgroup, as cgroup v2, v1, or both mount them.
TEST(CpuQuota, TheLeastQuotaOnTheCgroupsPathHolds) {
    struct file {
        const char* path;
        const char* text;
    };
    struct tree {
        const char* what;
        std::vector<file> files;
        double quota;
    };
    const tree cases[] = {
        {"v2, no limit",
         {{"proc/self/cgroup", "0::/user.slice/a\n"}, {"sys/fs/cgroup/user.slice/a/cpu.max", "max 100000\n"}},
         0},
        {"v2, one CPU", {{"proc/self/cgroup", "0::/a\n"}, {"sys/fs/cgroup/a/cpu.max", "100000 100000\n"}}, 1},
        {"v2, the root of a container's namespace",
         {{"proc/self/cgroup", "0::/\n"}, {"sys/fs/cgroup/cpu.max", "50000 100000\n"}},
         0.5},
        {"v2, a parent's quota is less",
         {{"proc/self/cgroup", "0::/a/b\n"},
          {"sys/fs/cgroup/a/b/cpu.max", "400000 100000\n"},
          {"sys/fs/cgroup/a/cpu.max", "150000 100000\n"}},
         1.5},
        {"v2, a path that names the host's cgroup",
         {{"proc/self/cgroup", "0::/kubepods/pod1/c1\n"}, {"sys/fs/cgroup/cpu.max", "25000 100000\n"}},
         0.25},
        {"v1 beside v2, the cpu controller with cpuacct",
         {{"proc/self/cgroup", "12:memory:/x\n4:cpu,cpuacct:/docker/c1\n0::/\n"},
          {"sys/fs/cgroup/cpu,cpuacct/docker/c1/cpu.cfs_quota_us", "200000\n"},
          {"sys/fs/cgroup/cpu,cpuacct/docker/c1/cpu.cfs_period_us", "100000\n"}},
         2},
        {"v1, no limit",
         {{"proc/self/cgroup", "1:cpu:/\n"},
          {"sys/fs/cgroup/cpu/cpu.cfs_quota_us", "-1\n"},
          {"sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}},
         0},
        {"v1, cpuacct alone is not cpu",
         {{"proc/self/cgroup", "2:cpuacct:/a\n"},
          {"sys/fs/cgroup/cpu/a/cpu.cfs_quota_us", "50000\n"},
          {"sys/fs/cgroup/cpu/a/cpu.cfs_period_us", "100000\n"}},
         0},
        {"v2, text that is no quota", {{"proc/self/cgroup", "0::/a\n"}, {"sys/fs/cgroup/a/cpu.max", "50000\n"}}, 0},
        {"no cgroup files", {{"proc/self/cgroup", "0::/a\n"}}, 0},
        {"no /proc", {}, 0},
    };
    for (const tree& t : cases) {
        char tmpl[] = "/tmp/wen-cgroup-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        const std::filesystem::path root = tmpl;
        for (const file& f : t.files) {
            std::filesystem::create_directories((root / f.path).parent_path());
            std::ofstream(root / f.path) << f.text;
        }
        EXPECT_DOUBLE_EQ(io::cgroup_cpu_quota(root.c_str()), t.quota) << t.what;
        std::filesystem::remove_all(root);
    }
}

}  // namespace
