// How the programs serve their standard streams: the policy that turns the
// usable CPUs and the terminals into one CPU, serial or pieces, and the CPU
// quota of a cgroup, which counts toward the usable CPUs.
#include "io/cpus.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace io = wen::io;

namespace {

TEST(RunPlan, CpusAndTerminalsChooseTheShape) {
    struct row {
        std::size_t cpus;
        bool terminal_in, terminal_out, threads;
        io::run_shape shape;
        std::size_t converters, buffers;
    };
    using enum io::run_shape;
    const row rows[] = {
        {0, false, false, true, serial, 0, 4},  // not known: as on two
        {1, false, false, true, one_cpu, 0, 1},
        {1, true, true, true, one_cpu, 0, 1},
        {2, false, false, true, serial, 0, 4},
        {3, false, false, true, pieces, 3, 4},
        {64, false, false, true, pieces, 3, 4},
        {8, true, false, true, serial, 0, 4},  // a terminal on either side: the text as it comes
        {8, false, true, true, serial, 0, 4},
        {8, false, false, false, one_cpu, 0, 1},  // a build without threads
        {0, false, false, false, one_cpu, 0, 1},
    };
    for (const row& r : rows) {
        const io::run_plan p = io::plan_run(r.cpus, r.terminal_in, r.terminal_out, r.threads);
        EXPECT_EQ(p.shape, r.shape) << r.cpus << " CPUs, terminals " << r.terminal_in << r.terminal_out << r.threads;
        EXPECT_EQ(p.converters, r.converters) << r.cpus;
        EXPECT_EQ(p.buffers, r.buffers) << r.cpus;
    }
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
