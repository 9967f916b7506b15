#include "io/cpus.hpp"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>
#if defined(__linux__)
#include <sched.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/threads.hpp"

namespace wen::io {
namespace {

// The text of a small file (proc and cgroup files), 0-terminated, in buf;
// false where it cannot be read. No allocation: this runs before the
// buffers are had, under whatever limits.
bool read_small_file(const char* path, char* buf, std::size_t size) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::size_t n = 0;
    bool ok = true;
    while (n + 1 < size) {
        const ssize_t r = ::read(fd, buf + n, size - 1 - n);
        if (r > 0) {
            n += static_cast<std::size_t>(r);
        } else if (r < 0 && errno == EINTR) {
            continue;
        } else {
            ok = r == 0;
            break;
        }
    }
    ::close(fd);
    buf[n] = '\0';
    return ok;
}

// A positive number at the start of text, or 0.
long long positive_at(const char* text, const char** end) {
    char* e = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &e, 10);
    if (end != nullptr) *end = e;
    return e != text && errno == 0 && v > 0 ? v : 0;
}

// The text of the file name in folder dir, as read_small_file.
bool read_in(const char* dir, const char* name, char* buf, std::size_t size) {
    char path[PATH_MAX];
    return std::snprintf(path, sizeof path, "%s/%s", dir, name) < static_cast<int>(sizeof path) &&
           read_small_file(path, buf, size);
}

// The CPUs' worth of time the quota of the cgroup at dir gives, or 0 for
// none: cgroup v2's cpu.max ("max 100000", "50000 100000"), v1's
// cpu.cfs_quota_us (-1 for none) over cpu.cfs_period_us.
double quota_at(const char* dir, bool v2) {
    char text[64], period_text[64];
    long long quota = 0, period = 0;
    if (v2) {
        const char* rest = nullptr;
        if (!read_in(dir, "cpu.max", text, sizeof text)) return 0;
        quota = positive_at(text, &rest);
        period = quota != 0 ? positive_at(rest, nullptr) : 0;
    } else {
        if (!read_in(dir, "cpu.cfs_quota_us", text, sizeof text) ||
            !read_in(dir, "cpu.cfs_period_us", period_text, sizeof period_text))
            return 0;
        quota = positive_at(text, nullptr);
        period = positive_at(period_text, nullptr);
    }
    return quota != 0 && period != 0 ? static_cast<double>(quota) / static_cast<double>(period) : 0;
}

// The lesser of two quotas, 0 standing for none.
double lesser_quota(double a, double b) { return a == 0 || (b > 0 && b < a) ? b : a; }

// The least quota of the cgroup at path (as /proc/self/cgroup names it)
// under root and mount, and of each cgroup above it, or 0 for none. Inside
// a container the path may name the host's cgroup, above which the
// container's own is mounted: the walk up reaches it.
double least_on_path(const char* root, const char* mount, const char* path, bool v2) {
    char cgroup[PATH_MAX];
    std::snprintf(cgroup, sizeof cgroup, "%s", path);
    double least = 0;
    for (;;) {
        char dir[PATH_MAX];
        const bool top = std::strcmp(cgroup, "/") == 0;
        if (std::snprintf(dir, sizeof dir, "%s%s%s", root, mount, top ? "" : cgroup) < static_cast<int>(sizeof dir))
            least = lesser_quota(least, quota_at(dir, v2));
        if (top) return least;
        char* slash = std::strrchr(cgroup, '/');
        slash[slash == cgroup ? 1 : 0] = '\0';
    }
}

// Whether a v1 line's controller list (from to end) names the cpu controller.
bool names_cpu(const char* from, const char* end) {
    while (from < end) {
        const char* comma = static_cast<const char*>(std::memchr(from, ',', static_cast<std::size_t>(end - from)));
        const char* item_end = comma != nullptr ? comma : end;
        if (item_end - from == 3 && std::memcmp(from, "cpu", 3) == 0) return true;
        from = item_end + 1;
    }
    return false;
}

}  // namespace

double cgroup_cpu_quota(const char* root) {
    char lines[4096];
    if (!read_in(root, "proc/self/cgroup", lines, sizeof lines)) return 0;
    // Where the hierarchies are mounted: cgroup v2 alone, or beside v1 as
    // "unified"; v1's cpu controller alone or with cpuacct.
    static const char* const v2_mounts[] = {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"};
    static const char* const v1_mounts[] = {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"};
    double least = 0;
    // Each line: hierarchy id, controllers, the cgroup's path ("0::/a/b" for v2).
    for (char* line = lines; *line != '\0';) {
        char* newline = std::strchr(line, '\n');
        if (newline != nullptr) *newline = '\0';
        char* first = std::strchr(line, ':');
        char* second = first != nullptr ? std::strchr(first + 1, ':') : nullptr;
        if (second != nullptr && second[1] == '/') {
            const bool v2 = first - line == 1 && line[0] == '0' && second == first + 1;
            if (v2 || names_cpu(first + 1, second))
                for (const char* mount : v2 ? v2_mounts : v1_mounts)
                    least = lesser_quota(least, least_on_path(root, mount, second + 1, v2));
        }
        if (newline == nullptr) break;
        line = newline + 1;
    }
    return least;
}

std::size_t usable_cpus() {
    // Learned once.
    static const std::size_t usable = [] {
#if defined(__linux__)
        cpu_set_t cpus;
        CPU_ZERO(&cpus);
        if (::sched_getaffinity(0, sizeof cpus, &cpus) != 0) return std::size_t{0};
        const auto count = static_cast<std::size_t>(CPU_COUNT(&cpus));
#else
        const std::size_t count = 0;  // not known here
#endif
        // A container held to one CPU's time or less (a cgroup's CPU quota)
        // is one CPU: threads there would take turns as on one. With more
        // time than that they run at once between the quota's pauses, and
        // pieces pay.
        if (count > 1) {
            const double quota = cgroup_cpu_quota("");
            if (quota > 0 && quota <= 1) return std::size_t{1};
        }
        return count;
    }();
    return usable;
}

run_plan plan_run(std::size_t cpus, bool terminal_in, bool terminal_out, bool threads) {
    if (!threads || cpus == 1) return {run_shape::one_cpu, 0, 1};
    if (cpus < 3 || terminal_in || terminal_out) return {run_shape::serial, 0, standard_buffers};
    return {run_shape::pieces, 3, standard_buffers};
}

run_plan plan_standard_streams() { return plan_run(usable_cpus(), ::isatty(0) == 1, ::isatty(1) == 1, threads_built); }

}  // namespace wen::io
