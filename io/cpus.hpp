// How a program runs its standard streams, and what it learns of the
// machine to choose: the CPUs it may run on (its affinity, and a cgroup's
// CPU quota of one CPU's time or less, as in a container limited to one
// CPU) and whether either stream is a terminal.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wen::io {

// One CPU: one buffer each way, read and written by the converter itself.
// Serial: one converter, with standard input read ahead and standard output
// written behind on threads of their own. Pieces: a large input cut into
// pieces converted on several cores (io/pieces.hpp), falling back to serial
// where its threads or buffers cannot be had.
enum class run_shape : std::uint8_t { one_cpu, serial, pieces };

struct run_plan {
    run_shape shape = run_shape::one_cpu;
    std::size_t converters = 0;  // for pieces
    std::size_t buffers = 1;     // each way, for one CPU and serial
};

// The standard streams' buffers: with threads a ring of four each way, so
// that reading, converting and writing overlap; on one CPU the threads would
// only take turns with the converter, and the bytes would leave the caches
// between them (measured: the corpus x64 under taskset -c 0, 0.89-0.97
// times the wall and the CPU time of four buffers and threads).
inline constexpr std::size_t standard_buffer_size = 256 * 1024;
inline constexpr std::size_t standard_buffers = 4;

// The policy, from the usable CPUs (0: unknown) and the terminals.
// Measured (the corpus x64, file to file, under taskset): with two CPUs the
// serial path, its reader and writer beside the loop, is as fast as pieces
// on one or two converters or faster (1.06-1.98 times the copy, against
// 1.24-2.06), and with one there is nothing to share; from three on, three
// converters keep the writer busy. On a terminal the text goes out as it is
// converted, in step with the messages: the serial path does that. A build
// without threads runs as on one CPU.
run_plan plan_run(std::size_t cpus, bool terminal_in, bool terminal_out, bool threads);

// The plan for this process's standard input and output.
run_plan plan_standard_streams();

// The CPUs this process may run on, 0 where that cannot be learned; 1
// where a cgroup's CPU quota gives it at most one CPU's time.
std::size_t usable_cpus();
// The CPUs' worth of time the least CPU quota of the process's cgroup and
// those above it gives, 0 for none: cgroup v2 or v1, read from /proc and
// /sys under root ("" for the system's own; tests give a folder of files).
double cgroup_cpu_quota(const char* root);

}  // namespace wen::io
