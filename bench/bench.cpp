// Throughput and memory of the four filters against a plain read/write copy
// (dd bs=64K), with cat and Python's hz codec beside them, measured in one run
// so that the ratios hold on a shared, noisy machine.
//
//   wen_bench [--in-process | --iconv | --wasm SIMD128_BUILD SCALAR_BUILD] [--copies N]
//             [--baseline OTHER_BUILD_DIR] BUILD_DIR [GB_FILE BIG5_FILE]
//
// The GB 2312 and Big5 files are given, or without them text is generated
// (ASCII, tildes, line feeds and characters). Each input is repeated N times
// (8 by default, about 40 MB of 5 MB files; 64 makes process start
// negligible); the HZ and HZ+ inputs are made from them
// by the encoders. With a baseline, the programs of another build (the code
// before a change) run in the same turns, each after its own copy. Every
// command reads its input file on standard input and writes either a regular
// file, truncated before the clock starts (a truncation costs as much as a
// copy), or a pipe drained by another process.
// Each filter runs right after the copy on the same input, in turns, run
// after run; its ratio is the median of the ratios of those pairs. Then each
// loop converts its input in memory, with no I/O, as the programs run it, as
// the library's buffer function and fed to its incremental converter in
// parts (with a baseline, beside that build's own bench). Then the iconv module through iconv(1), against the C
// library's own GB2312 and BIG5 converters. Last, each filter converts about 1 GB streamed through a pipe, against 1
// MB, for its peak memory.
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "decode/decoder.hpp"
#include "encode/encoder.hpp"
#include "io/memory.hpp"
#include "tilde/units.hpp"
#include "wen/wen.hpp"

namespace {

struct sample {
    double seconds;
    double cpu_seconds;  // user and system time of the command
    long max_rss_kb;
    double user_seconds;  // user time alone
};

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "wen_bench: %s\n", what.c_str());
    std::exit(1);
}

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) die("cannot read " + path);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void spit(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
    if (!f) die("cannot write " + path);
}

void remove_tree(const std::string& dir) {
    std::error_code error;
    std::filesystem::remove_all(dir, error);
    if (error) std::fprintf(stderr, "wen_bench: cannot remove %s\n", dir.c_str());
}

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

#if !defined(__EMSCRIPTEN__)
// Runs argv with stdin from in_path (or in_fd) and stdout to out_path, which
// is truncated before the clock starts; with to_pipe, stdout is a pipe that
// another process drains, and the time runs until both have finished.
sample run(const std::vector<std::string>& argv, const std::string& in_path, const std::string& out_path,
           int in_fd = -1, bool to_pipe = false) {
    const int in = in_fd >= 0 ? in_fd : ::open(in_path.c_str(), O_RDONLY);
    const int file = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || file < 0) die("cannot open " + in_path + " or " + out_path);
    int fds[2] = {-1, -1};
    if (to_pipe && ::pipe(fds) != 0) die("pipe failed");
    const auto start = std::chrono::steady_clock::now();
    pid_t drain = -1;
    if (to_pipe) {
        drain = ::fork();
        if (drain == 0) {
            ::close(fds[1]);
            static char buf[64 * 1024];
            while (::read(fds[0], buf, sizeof buf) > 0) {
            }
            _exit(0);
        }
    }
    const pid_t pid = ::fork();
    if (pid < 0) die("fork failed");
    if (pid == 0) {
        ::dup2(in, 0);
        ::dup2(to_pipe ? fds[1] : file, 1);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        _exit(127);
    }
    if (to_pipe) {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    if (drain > 0) ::waitpid(drain, nullptr, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (in_fd < 0) ::close(in);
    ::close(file);
    if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 2)) die("command failed: " + argv[0]);
    const auto time_of = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
    };
    return {seconds, time_of(usage.ru_utime) + time_of(usage.ru_stime), usage.ru_maxrss, time_of(usage.ru_utime)};
}

// Streams total bytes, the file at path over and over, through a pipe into
// argv; returns its peak memory.
long stream_peak(const std::vector<std::string>& argv, const std::string& path, std::size_t total) {
    int fds[2];
    if (::pipe(fds) != 0) die("pipe failed");
    const pid_t writer = ::fork();
    if (writer == 0) {
        ::close(fds[0]);
        static char chunk[64 * 1024];
        int in = -1;
        for (std::size_t sent = 0; sent < total;) {
            if (in < 0 && (in = ::open(path.c_str(), O_RDONLY)) < 0) _exit(1);
            const ssize_t n = ::read(in, chunk, std::min(sizeof chunk, total - sent));
            if (n <= 0) {
                ::close(in);
                in = -1;
                continue;
            }
            for (ssize_t done = 0; done < n;) {
                const ssize_t k = ::write(fds[1], chunk + done, static_cast<std::size_t>(n - done));
                if (k <= 0) _exit(1);
                done += k;
            }
            sent += static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    ::close(fds[1]);
    const sample s = run(argv, "", "/dev/null", fds[0]);
    ::close(fds[0]);
    ::waitpid(writer, nullptr, 0);
    return s.max_rss_kb;
}

#endif  // the programs

std::string repeat(const std::string& unit, int copies) {
    std::string s;
    s.reserve(unit.size() * static_cast<std::size_t>(copies));
    for (int i = 0; i < copies; ++i) s += unit;
    return s;
}

// ASCII, tildes, line feeds and characters, where no files are given: about
// 5 MB. Only codes the C library's GB2312 and BIG5 converters have, so that
// the iconv table can set the module beside them: GB 2312 row 0xD7 ends at
// 0xF9, and Big5 has nothing from 0xC6A1 to 0xC8FE.
std::string generated(bool big5) {
    std::mt19937 random(1994);
    std::string s;
    while (s.size() < 5'000'000) {
        const int words = static_cast<int>(random() % 12);
        for (int i = 0; i < words; ++i) s += static_cast<char>('a' + random() % 26);
        if (random() % 20 == 0) s += '~';
        const int pairs = static_cast<int>(random() % 10);
        for (int i = 0; i < pairs; ++i) {
            if (big5) {
                const auto t = random() % 157;
                const auto lead = 0xA4 + random() % 0x4D;
                s +=
                    {static_cast<char>(lead < 0xC6 ? lead : lead + 3), static_cast<char>(t < 63 ? 0x40 + t : 0x62 + t)};
            } else {
                const auto row = 0xB0 + random() % 0x40;
                s += {static_cast<char>(row), static_cast<char>(0xA1 + random() % (row == 0xD7 ? 89 : 94))};
            }
        }
        if (random() % 4 == 0) s += '\n';
    }
    return s + "\n";
}

[[maybe_unused]] double median(std::vector<double> v) {  // of the programs' runs
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

// An output that throws its bytes away, through one reused buffer: the
// loops' own speed, without I/O or a growing result.
class discard_output final : public wen::io::output {
public:
    discard_output() : output(buf_, sizeof buf_) {}

private:
    void deliver(const std::uint8_t*, std::size_t) override {}
    std::uint8_t buf_[64 * 1024];
};

template <class Convert>
double best_seconds(Convert convert) {
    double best = 1e9;
    for (int i = 0; i < 7; ++i) {
        const auto start = std::chrono::steady_clock::now();
        convert();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// A table of GB/s: a row a loop, a column a way of running it.
struct gbps_table {
    std::vector<std::string> columns;
    std::vector<std::pair<std::string, std::vector<double>>> rows;

    // The better of two measurements of the same table, cell by cell.
    void keep_best(const gbps_table& other) {
        if (rows.empty()) {
            *this = other;
            return;
        }
        for (std::size_t r = 0; r < rows.size() && r < other.rows.size(); ++r)
            for (std::size_t c = 0; c < rows[r].second.size() && c < other.rows[r].second.size(); ++c)
                rows[r].second[c] = std::max(rows[r].second[c], other.rows[r].second[c]);
    }
    double at(const std::string& row, const std::string& column) const {
        const auto c = std::find(columns.begin(), columns.end(), column);
        for (const auto& [name, cells] : rows)
            if (name == row && c != columns.end() && static_cast<std::size_t>(c - columns.begin()) < cells.size())
                return cells[static_cast<std::size_t>(c - columns.begin())];
        return 0;
    }
    void print() const {
        std::printf("| loop |");
        for (const std::string& c : columns) std::printf(" %s |", c.c_str());
        std::printf("\n|---|");
        for (std::size_t i = 0; i < columns.size(); ++i) std::printf("---:|");
        std::printf("\n");
        for (const auto& [name, cells] : rows) {
            std::printf("| %s |", name.c_str());
            for (const double v : cells) std::printf(" %.2f |", v);
            std::printf("\n");
        }
    }
};

// The table as print() writes it, read back from another build's bench.
gbps_table parse_table(const std::string& text) {
    gbps_table t;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("| ", 0) != 0) continue;
        std::vector<std::string> cells;
        for (std::size_t at = 1; at < line.size();) {
            const std::size_t end = line.find('|', at);
            if (end == std::string::npos) break;
            std::string cell = line.substr(at, end - at);
            cell.erase(0, cell.find_first_not_of(' '));
            cell.erase(cell.find_last_not_of(' ') + 1);
            cells.push_back(cell);
            at = end + 1;
        }
        if (cells.empty()) continue;
        if (cells[0] == "loop") {
            t.columns.assign(cells.begin() + 1, cells.end());
        } else if (!t.columns.empty() && cells.size() == t.columns.size() + 1) {
            std::vector<double> v;
            for (std::size_t i = 1; i < cells.size(); ++i) v.push_back(std::atof(cells[i].c_str()));
            t.rows.emplace_back(cells[0], v);
        }
    }
    return t;
}

// GB/s of each loop on memory: as the programs run it, at each vector width,
// as the buffer function, and fed to the incremental converter in parts
// (the caller's string cleared after each, as a caller that passes the text
// on would). Each cell is the best of 7.
gbps_table in_process_table(const std::string& dir) {
    namespace encode = wen::encode;
    namespace decode = wen::decode;
    namespace io = wen::io;
    struct loop {
        const char* name;
        std::string input;
        bool fold;
        encode::loop* encoder;
        decode::loop* decoder;
        const decode::texts* texts;
    };
    const loop loops[] = {
        {"wenfold", slurp(dir + "/in.gb"), false, encode::encode_hz, nullptr, nullptr},
        {"wenfold -t", slurp(dir + "/in.gb"), true, encode::encode_hz, nullptr, nullptr},
        {"wenlace", slurp(dir + "/in.big5"), false, encode::encode_hzplus, nullptr, nullptr},
        {"wenlace -t", slurp(dir + "/in.big5"), true, encode::encode_hzplus, nullptr, nullptr},
        {"wenflat", slurp(dir + "/in.hz"), false, nullptr, decode::decode_hz, &decode::hz_texts},
        {"wenloose", slurp(dir + "/in.hzp"), false, nullptr, decode::decode_hzplus, &decode::hzplus_texts},
    };
    // Every unit of the table that this machine has, the widest first.
    namespace units = wen::tilde::units;
    const units::id widest = units::chosen();
    std::vector<units::id> widths;
    for (std::size_t i = units::count; i-- > 0;)
        if (units::present(units::table[i].unit)) widths.push_back(units::table[i].unit);
    gbps_table table;
    for (const units::id u : widths) table.columns.push_back(std::string("loop, ") + units::of(u).name);
    for (const char* c : {"buffer function", "parts of 64 KiB", "parts of 1 KiB", "copy into a new string"})
        table.columns.push_back(c);
    for (const loop& l : loops) {
        const std::string_view input = l.input;
        const auto gbps = [&](double seconds) { return static_cast<double>(input.size()) / 1e9 / seconds; };
        std::vector<double> t_loop;
        double t_buffer;
        std::function<void(std::size_t)> parts;
        if (l.encoder != nullptr) {
            encode::settings s;
            s.folding = l.fold;
            for (const units::id w : widths) {
                units::force(w);
                t_loop.push_back(best_seconds([&] {
                    io::memory_input in(input);
                    discard_output out;
                    encode::progress p;
                    std::uint64_t unclean = 0;
                    l.encoder(in, out, s, p, unclean);
                }));
            }
            units::force(widest);
            const wen::encoding e =
                l.encoder == encode::encode_hz ? wen::encoding::gb_to_hz : wen::encoding::big5_to_hzplus;
            t_buffer = best_seconds([&] {
                const wen::encoded r = e == wen::encoding::gb_to_hz ? wen::gb_to_hz(input, {.fold = l.fold})
                                                                    : wen::big5_to_hzplus(input, {.fold = l.fold});
                if (r.text.empty()) die("no output");
            });
            parts = [&, e](std::size_t size) {
                wen::encoder c(e, {.fold = l.fold});
                std::string out;
                for (std::size_t at = 0; at < input.size(); at += size) {
                    c.feed(input.substr(at, size), out);
                    out.clear();
                }
                c.finish(out);
            };
        } else {
            decode::settings s;
            for (const units::id w : widths) {
                units::force(w);
                t_loop.push_back(best_seconds([&] {
                    io::memory_input in(input);
                    discard_output out;
                    decode::diagnostics d(*l.texts, false, out);
                    decode::progress p;
                    l.decoder(in, out, s, d, p);
                }));
            }
            units::force(widest);
            const wen::decoding d =
                l.decoder == decode::decode_hz ? wen::decoding::hz_to_gb : wen::decoding::hzplus_to_big5;
            t_buffer = best_seconds([&] {
                const wen::decoded r = d == wen::decoding::hz_to_gb ? wen::hz_to_gb(input) : wen::hzplus_to_big5(input);
                if (r.text.empty()) die("no output");
            });
            parts = [&, d](std::size_t size) {
                wen::decoder c(d);
                std::string out;
                for (std::size_t at = 0; at < input.size(); at += size) {
                    c.feed(input.substr(at, size), out);
                    out.clear();
                }
                c.finish(out);
            };
        }
        const double t_big = best_seconds([&] { parts(64 * 1024); });
        const double t_small = best_seconds([&] { parts(1024); });
        const double t_copy = best_seconds([&] {
            std::string copy;
            copy.reserve(input.size());
            for (std::size_t at = 0; at < input.size(); at += 64 * 1024) copy.append(input.substr(at, 64 * 1024));
            if (copy.size() != input.size()) die("bad copy");
        });
        std::vector<double> cells;
        for (const double t : t_loop) cells.push_back(gbps(t));
        for (const double t : {t_buffer, t_big, t_small, t_copy}) cells.push_back(gbps(t));
        table.rows.emplace_back(l.name, cells);
    }
    return table;
}

// The in-process table; with a baseline build, three rounds of this build's
// and the baseline's own bench in turns, each cell the best of its rounds,
// and the loops of both side by side.
void measure_in_process(const std::string& dir, const std::string& baseline) {
    std::printf(
        "\nin-process, on memory (GB/s of input; best of 7). A buffer function returns a new string;\n"
        "the last column is the floor that sets: the input copied into a new string, 64 KiB at a time.\n\n");
    if (baseline.empty()) {
        in_process_table(dir).print();
        return;
    }
    gbps_table ours, theirs;
    for (int round = 0; round < 3; ++round) {
        ours.keep_best(in_process_table(dir));
        const std::string command = "'" + baseline + "/wen_bench' --in-process --copies 1 '" + baseline + "' '" + dir +
                                    "/in.gb' '" + dir + "/in.big5'";
        std::string text;
        if (FILE* f = ::popen(command.c_str(), "r")) {
            char buf[4096];
            for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
            ::pclose(f);
        }
        theirs.keep_best(parse_table(text));
    }
    ours.print();
    std::printf("\nagainst the baseline build's own bench, run in turns (× baseline: above 1 is faster)\n\n");
    // A width the baseline has no loop for is set against its widest.
    const auto widest_of = [](const gbps_table& t) {
        for (const std::string& c : t.columns)
            if (c.rfind("loop, ", 0) == 0) return c;
        return std::string();
    };
    gbps_table both;
    std::vector<std::pair<std::string, std::string>> pairs;  // ours, the baseline's
    // (A baseline from before the units had names showed the scalar loop as
    // "none (scalar)".)
    const auto column_of = [&](const std::string& c) {
        for (const std::string& name : {c, c == "loop, scalar" ? std::string("loop, none (scalar)") : c})
            if (std::find(theirs.columns.begin(), theirs.columns.end(), name) != theirs.columns.end()) return name;
        return widest_of(theirs);
    };
    for (const std::string& c : ours.columns) {
        if (c.rfind("loop, ", 0) != 0 && c != "buffer function") continue;
        const std::string b = column_of(c);
        pairs.emplace_back(c, b);
        both.columns.push_back(c);
        both.columns.push_back(b + " (baseline)");
        both.columns.push_back("× baseline");
    }
    for (const auto& [name, cells] : ours.rows) {
        std::vector<double> v;
        for (const auto& [c, b] : pairs) {
            const double x = ours.at(name, c), y = theirs.at(name, b);
            v.push_back(x);
            v.push_back(y);
            v.push_back(y > 0 ? x / y : 0);
        }
        both.rows.emplace_back(name, v);
    }
    both.print();
}

#if !defined(__EMSCRIPTEN__)
// The loops built for WebAssembly under Node, the SIMD128 build against a
// build without it, and against this build's SSE2 unit on the same input:
// three rounds of each in turns, each cell the best of its rounds.
void measure_wasm(const std::string& dir, const std::string& simd_build, const std::string& scalar_build) {
    const auto under_node = [&](const std::string& build) {
        const std::string command = "node '" + build + "/wen_bench.js' --in-process --copies 1 '" + build + "' '" +
                                    dir + "/in.gb' '" + dir + "/in.big5'";
        std::string text;
        if (FILE* f = ::popen(command.c_str(), "r")) {
            char buf[4096];
            for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
            if (::pclose(f) != 0) die("failed: " + command);
        }
        return parse_table(text);
    };
    gbps_table simd, scalar, native;
    for (int round = 0; round < 3; ++round) {
        simd.keep_best(under_node(simd_build));
        scalar.keep_best(under_node(scalar_build));
        native.keep_best(in_process_table(dir));
    }
    std::printf("\nWebAssembly under Node (%s), in process (GB/s of input; best of 7 in each of 3 rounds in turns)\n\n",
                std::getenv("WEN_NODE_VERSION") != nullptr ? std::getenv("WEN_NODE_VERSION") : "node");
    gbps_table both;
    both.columns = {"SIMD128", "scalar build", "× scalar build", "native SSE2", "× native SSE2"};
    for (const auto& [name, cells] : simd.rows) {
        const double s = simd.at(name, "loop, SIMD128"), w = scalar.at(name, "loop, scalar"),
                     n = native.at(name, "loop, SSE2");
        both.rows.emplace_back(name, std::vector<double>{s, w, w > 0 ? s / w : 0, n, n > 0 ? s / n : 0});
    }
    both.print();
}

// The iconv module against the C library's own converters on the same text,
// through the C library's iconv program: HZ-GB-2312 and HZ-BIG5 read into
// UTF-8 against GB2312 and BIG5 read into UTF-8, and the same the other way.
// Each pair runs in turns, with the module of the baseline build beside them
// where it has one; the ratios are medians of the pairs'.
void measure_iconv(const std::string& build, const std::string& baseline, const std::string& dir, int runs) {
    const std::string module_dir = build + "/gconv";
    if (!exists(module_dir + "/WENHZ.so") || std::system("iconv --version > /dev/null 2>&1") != 0) return;
    const std::string out = dir + "/out";
    run({"iconv", "-f", "GB2312", "-t", "UTF-8"}, dir + "/in.gb", dir + "/in.gb.utf8");
    run({"iconv", "-f", "BIG5", "-t", "UTF-8"}, dir + "/in.big5", dir + "/in.big5.utf8");
    const std::string path = "GCONV_PATH=" + module_dir;
    const bool before = !baseline.empty() && exists(baseline + "/gconv/WENHZ.so");
    const std::string before_path = "GCONV_PATH=" + baseline + "/gconv";
    struct pair {
        std::string name;
        std::vector<std::string> ours, theirs;
        std::string our_input, their_input;
        std::vector<double> wall{}, cpu{}, wall_ratio{}, cpu_ratio{}, their_wall{}, their_cpu{}, user_ratio{};
        std::vector<double> before_cpu{}, before_ratio{}, before_user_ratio{};
    };
    // Reading: the tilde text made by the encoders against the 8-bit text it
    // came from. Writing: the same UTF-8 text into both.
    const auto reading = [&](const char* ours, const char* theirs, const char* tilde_input, const char* input) {
        return pair{std::string(ours) + " to UTF-8 (against " + theirs + ")",
                    {"env", path, "iconv", "-f", ours, "-t", "UTF-8"},
                    {"env", "iconv", "-f", theirs, "-t", "UTF-8"},
                    dir + tilde_input,
                    dir + input};
    };
    const auto writing = [&](const char* ours, const char* theirs, const char* input) {
        return pair{std::string("UTF-8 to ") + ours + " (against " + theirs + ")",
                    {"env", path, "iconv", "-f", "UTF-8", "-t", ours},
                    {"env", "iconv", "-f", "UTF-8", "-t", theirs},
                    dir + input,
                    dir + input};
    };
    pair pairs[] = {
        reading("HZ-GB-2312", "GB2312", "/in.hz", "/in.gb"),
        reading("HZ-BIG5", "BIG5", "/in.hzp", "/in.big5"),
        writing("HZ-GB-2312", "GB2312", "/in.gb.utf8"),
        writing("HZ-BIG5", "BIG5", "/in.big5.utf8"),
    };
    for (int r = 0; r < runs; ++r)
        for (pair& p : pairs) {
            const sample theirs = run(p.theirs, p.their_input, out);
            const sample ours = run(p.ours, p.our_input, out);
            if (before) {
                std::vector<std::string> argv = p.ours;
                argv[1] = before_path;
                const sample b = run(argv, p.our_input, out);
                p.before_cpu.push_back(b.cpu_seconds);
                p.before_ratio.push_back(ours.cpu_seconds / b.cpu_seconds);
                p.before_user_ratio.push_back(ours.user_seconds / b.user_seconds);
            }
            p.wall.push_back(ours.seconds);
            p.cpu.push_back(ours.cpu_seconds);
            p.their_wall.push_back(theirs.seconds);
            p.their_cpu.push_back(theirs.cpu_seconds);
            p.wall_ratio.push_back(ours.seconds / theirs.seconds);
            p.cpu_ratio.push_back(ours.cpu_seconds / theirs.cpu_seconds);
            p.user_ratio.push_back(ours.user_seconds / theirs.user_seconds);
        }
    std::printf(
        "\nthe iconv module through iconv(1), against the C library's own converter on the same text\n"
        "(× library: the median of the ratios of each pair run in turns; below 1 is faster; user time\n"
        "alone leaves out the reading and writing of the files, which both do alike)\n\n");
    std::printf(
        "| conversion | wall s | CPU s | library wall s | library CPU s | × library, wall | × library, CPU "
        "| × library, user |%s\n",
        before ? " baseline CPU s | × baseline, CPU | × baseline, user |" : "");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|%s\n", before ? "---:|---:|---:|" : "");
    for (const pair& p : pairs) {
        std::printf("| %s | %.3f | %.3f | %.3f | %.3f | %.2f | %.2f | %.2f |", p.name.c_str(), median(p.wall),
                    median(p.cpu), median(p.their_wall), median(p.their_cpu), median(p.wall_ratio), median(p.cpu_ratio),
                    median(p.user_ratio));
        if (before)
            std::printf(" %.3f | %.2f | %.2f |", median(p.before_cpu), median(p.before_ratio),
                        median(p.before_user_ratio));
        std::printf("\n");
    }
}

// Runs in a process of its own, re-executed after the inputs are written, so
// that the commands it forks start small: a forked child counts its parent's
// memory in its peak until it executes the command.
int measure(const std::string& build, const std::string& baseline, const std::string& dir, bool corpus, int copies,
            int runs) {
    const std::string gb = dir + "/in.gb", big5 = dir + "/in.big5", hz = dir + "/in.hz", hzp = dir + "/in.hzp";
    const std::string out = dir + "/out";
    const bool python = std::system("python3 -c 'import codecs; codecs.lookup(\"hz\")' >/dev/null 2>&1") == 0;
    const std::vector<std::string> copy = {"dd", "bs=64K", "status=none"};
    struct command {
        std::string name;
        std::vector<std::string> argv;
        std::string input;
        std::string python;  // the Python row doing the same conversion
        std::vector<double> file_ratio, pipe_ratio, file_seconds, file_cpu;
        long rss = 0;
    };
    std::vector<command> commands = {
        {"cat < gb", {"cat"}, gb, "", {}, {}, {}, {}},
        {"wenfold", {build + "/wenfold"}, gb, "python hz encode", {}, {}, {}, {}},
        {"wenfold -t", {build + "/wenfold", "-t"}, gb, "python hz encode", {}, {}, {}, {}},
        {"cat < hz", {"cat"}, hz, "", {}, {}, {}, {}},
        {"wenflat", {build + "/wenflat"}, hz, "python hz decode", {}, {}, {}, {}},
        {"cat < big5", {"cat"}, big5, "", {}, {}, {}, {}},
        {"wenlace", {build + "/wenlace"}, big5, "", {}, {}, {}, {}},
        {"wenlace -t", {build + "/wenlace", "-t"}, big5, "", {}, {}, {}, {}},
        {"cat < hzp", {"cat"}, hzp, "", {}, {}, {}, {}},
        {"wenloose", {build + "/wenloose"}, hzp, "", {}, {}, {}, {}},
    };
    if (!baseline.empty()) {
        // Each program of the other build right after the same one of this build.
        std::vector<command> both;
        for (const command& c : commands) {
            both.push_back(c);
            if (c.argv[0].rfind(build + "/", 0) != 0) continue;
            command before = c;
            before.name += " (baseline)";
            before.argv[0] = baseline + c.argv[0].substr(build.size());
            both.push_back(before);
        }
        commands = both;
    }
    if (python) {
        commands.push_back({"python hz encode",
                            {"python3", "-c",
                             "import sys; sys.stdout.buffer.write(sys.stdin.buffer.read().decode('gb2312', "
                             "'replace').encode('hz', 'replace'))"},
                            gb,
                            "",
                            {},
                            {},
                            {},
                            {}});
        commands.push_back({"python hz decode",
                            {"python3", "-c",
                             "import sys; sys.stdout.buffer.write(sys.stdin.buffer.read().decode('hz', "
                             "'replace').encode('gb2312', 'replace'))"},
                            hz,
                            "",
                            {},
                            {},
                            {},
                            {}});
    }

    // Each command right after the copy of the same input, to a file and to a
    // pipe: the ratio of each pair, so that the machine's mood of the moment
    // cancels out.
    for (int r = 0; r < runs; ++r)
        for (command& c : commands) {
            if (c.name.rfind("python", 0) == 0 && r >= 3) continue;  // slow: three runs give its median
            for (const bool to_pipe : {false, true}) {
                if (to_pipe && c.name.rfind("python", 0) == 0) continue;
                const sample base = run(copy, c.input, out, -1, to_pipe);
                const sample s = run(c.argv, c.input, out, -1, to_pipe);
                (to_pipe ? c.pipe_ratio : c.file_ratio).push_back(s.seconds / base.seconds);
                if (!to_pipe) {
                    c.file_seconds.push_back(s.seconds);
                    c.file_cpu.push_back(s.cpu_seconds);
                }
                c.rss = std::max(c.rss, s.max_rss_kb);
            }
        }

    const auto find = [&](const std::string& name) -> const command* {
        for (const command& c : commands)
            if (c.name == name) return &c;
        return nullptr;
    };
    struct stat gb_stat;
    ::stat(gb.c_str(), &gb_stat);
    // The CPUs this process may run on (under taskset, fewer than the machine's),
    // as the programs count them.
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const long usable =
        ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : ::sysconf(_SC_NPROCESSORS_ONLN);
    std::printf("input: %s ×%d, %.0f MB of GB 2312; %d runs, medians; vector unit: %s; %ld CPUs\n\n",
                corpus ? "the files given" : "generated text", copies, static_cast<double>(gb_stat.st_size) / 1e6, runs,
                wen::tilde::units::of(wen::tilde::units::chosen()).name, usable);
    std::printf(
        "× copy: wall time over that of dd bs=64K on the same input to the same kind of output, run just\n"
        "before it; the median of those ratios. Files are truncated before the clock starts. Wall and CPU\n"
        "(user + system) seconds are medians of the runs to a file.\n\n");
    std::printf(
        "| command | MB/s (file) | wall s | CPU s | × copy, file | × copy, pipe | × faster than Python | peak RSS |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const command& c : commands) {
        struct stat st;
        ::stat(c.input.c_str(), &st);
        const double t = median(c.file_seconds);
        std::printf("| %s | %.0f | %.3f | %.3f | %.2f |", c.name.c_str(), static_cast<double>(st.st_size) / 1e6 / t, t,
                    median(c.file_cpu), median(c.file_ratio));
        if (!c.pipe_ratio.empty())
            std::printf(" %.2f |", median(c.pipe_ratio));
        else
            std::printf(" |");
        const command* py = c.python.empty() ? nullptr : find(c.python);
        if (py != nullptr)
            std::printf(" %.1f |", median(py->file_seconds) / t);
        else
            std::printf(" |");
        std::printf(" %.1f MiB |\n", static_cast<double>(c.rss) / 1024);
    }

    measure_in_process(dir, baseline);
    measure_iconv(build, baseline, dir, runs);

    std::printf("\npeak RSS streamed through a pipe: 1 MB against about 1 GB\n\n");
    std::printf("| filter | 1 MB | 1 GB | difference |\n|---|---:|---:|---:|\n");
    const struct {
        const char* name;
        std::string input;
    } streams[] = {{"wenfold", gb}, {"wenlace", big5}, {"wenflat", hz}, {"wenloose", hzp}};
    for (const auto& s : streams) {
        const std::string& pattern = s.input;
        const std::vector<std::string> filter = {build + "/" + s.name};
        const long small = stream_peak(filter, pattern, 1'000'000);
        const long large = stream_peak(filter, pattern, 1'000'000'000);
        std::printf("| %s | %.2f MiB | %.2f MiB | %+.2f MiB |\n", s.name, static_cast<double>(small) / 1024,
                    static_cast<double>(large) / 1024, static_cast<double>(large - small) / 1024);
    }
    remove_tree(dir);
    return 0;
}

#endif  // the programs and the iconv module

int main(int argc, char** argv) {
#if !defined(__EMSCRIPTEN__)
    if (argc == 8 && std::string(argv[1]) == "--measure")
        return measure(argv[2], argv[3], argv[4], argv[5][0] == '1', std::atoi(argv[6]), std::atoi(argv[7]));
#endif
    // --in-process: only the loops on memory, for quick work on them;
    // --iconv: only the iconv module against the C library's converters.
    bool in_process_only = false;
    bool iconv_only = false;
    int copies = 8;
    std::string baseline;
    std::pair<std::string, std::string> wasm;  // the SIMD128 and the scalar build for WebAssembly
    for (; argc > 1 && argv[1][0] == '-' && argv[1][1] == '-'; --argc, ++argv) {
        const std::string option = argv[1];
        if (option == "--in-process") {
            in_process_only = true;
        } else if (option == "--iconv") {
            iconv_only = true;
        } else if (option == "--wasm" && argc > 3) {
            wasm = {argv[2], argv[3]};
            argc -= 2;
            argv += 2;
        } else if ((option == "--copies" || option == "--baseline") && argc > 2) {
            (option == "--copies" ? static_cast<void>(copies = std::max(1, std::atoi(argv[2])))
                                  : static_cast<void>(baseline = argv[2]));
            --argc;
            ++argv;
        } else {
            argc = 0;  // the usage below
            break;
        }
    }
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr,
                     "usage: wen_bench [--in-process | --iconv | --wasm SIMD128_BUILD SCALAR_BUILD] [--copies N] "
                     "[--baseline OTHER_BUILD_DIR] BUILD_DIR [GB_FILE BIG5_FILE]\n");
        return 1;
    }
    const std::string build = argv[1];
    const std::string gb_path = argc == 4 ? argv[2] : "";
    const std::string big5_path = argc == 4 ? argv[3] : "";
    const bool corpus = argc == 4;
    if (corpus && (!exists(gb_path) || !exists(big5_path))) die("cannot read " + gb_path + " and " + big5_path);

    char dir_template[] = "/tmp/wen-bench-XXXXXX";
    if (::mkdtemp(dir_template) == nullptr) die("mkdtemp failed");
    const std::string dir = dir_template;
    spit(dir + "/in.gb", repeat(corpus ? slurp(gb_path) : generated(false), copies));
    spit(dir + "/in.big5", repeat(corpus ? slurp(big5_path) : generated(true), copies));
    // What the programs write, from the loops they run.
    spit(dir + "/in.hz", wen::gb_to_hz(slurp(dir + "/in.gb")).text);
    spit(dir + "/in.hzp", wen::big5_to_hzplus(slurp(dir + "/in.big5")).text);
#if defined(__EMSCRIPTEN__)
    // Under Node there are no programs to run, only the loops on memory.
    in_process_only = true;
    iconv_only = false;
#else
    if (!wasm.first.empty()) {
        measure_wasm(dir, wasm.first, wasm.second);
        remove_tree(dir);
        return 0;
    }
#endif
    if (in_process_only || iconv_only) {
        if (in_process_only) measure_in_process(dir, baseline);
#if !defined(__EMSCRIPTEN__)
        if (iconv_only) measure_iconv(build, baseline, dir, copies > 16 ? 7 : 11);
#endif
        remove_tree(dir);
        return 0;
    }
#if !defined(__EMSCRIPTEN__)
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) die("cannot find this program");
    self[n] = '\0';
    const std::string flag = corpus ? "1" : "0";
    const std::string copies_text = std::to_string(copies);
    const std::string runs_text = copies > 16 ? "7" : "11";  // large inputs vary less from run to run
    ::execl(self, self, "--measure", build.c_str(), baseline.empty() ? "" : baseline.c_str(), dir.c_str(), flag.c_str(),
            copies_text.c_str(), runs_text.c_str(), static_cast<char*>(nullptr));
    die("cannot re-execute");
#endif
}
