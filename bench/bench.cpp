// Throughput and memory of the four filters against cat (and Python's hz
// codec where python3 is present), measured in one run so that the ratios
// hold on a shared, noisy machine.
//
//   wen_bench BUILD_DIR [GB_FILE BIG5_FILE]
//
// Each input is repeated to about 40 MB; the HZ and HZ+ inputs are made from
// them by the encoders. Every command reads its input file on standard input
// and writes a regular file; the commands take turns, run after run, and the
// median wall time of each is reported with its peak resident memory. Last,
// each filter converts about 1 GB streamed through a pipe, against 1 MB.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct sample {
    double seconds;
    long max_rss_kb;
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

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Runs argv with stdin from in_path (or in_fd) and stdout to out_path.
sample run(const std::vector<std::string>& argv, const std::string& in_path, const std::string& out_path,
           int in_fd = -1) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) die("fork failed");
    if (pid == 0) {
        const int in = in_fd >= 0 ? in_fd : ::open(in_path.c_str(), O_RDONLY);
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0) _exit(127);
        ::dup2(in, 0);
        ::dup2(out, 1);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 2)) die("command failed: " + argv[0]);
    return {seconds, usage.ru_maxrss};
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

std::string repeat_to(const std::string& unit, std::size_t size) {
    std::string s;
    while (s.size() < size) s += unit;
    return s;
}

// ASCII, tildes, line feeds and characters, for machines without the corpus.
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
                s += {static_cast<char>(0xA4 + random() % 0x50), static_cast<char>(t < 63 ? 0x40 + t : 0x62 + t)};
            } else {
                s += {static_cast<char>(0xB0 + random() % 0x40), static_cast<char>(0xA1 + random() % 94)};
            }
        }
        if (random() % 4 == 0) s += '\n';
    }
    return s + "\n";
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

// Runs in a process of its own, re-executed after the inputs are written, so
// that the commands it forks start small: a forked child counts its parent's
// memory in its peak until it executes the command.
int measure(const std::string& build, const std::string& dir, bool corpus) {
    const std::string gb = dir + "/in.gb", big5 = dir + "/in.big5", hz = dir + "/in.hz", hzp = dir + "/in.hzp";
    const std::string out = dir + "/out";
    const bool python = std::system("python3 -c 'import codecs; codecs.lookup(\"hz\")' >/dev/null 2>&1") == 0;
    struct command {
        std::string name;
        std::vector<std::string> argv;
        std::string input;
        std::string cat;     // the cat row on the same input
        std::string python;  // the Python row doing the same conversion
        std::vector<double> seconds;
        long rss = 0;
    };
    std::vector<command> commands = {
        {"cat < gb", {"cat"}, gb, "", "", {}},
        {"wenfold", {build + "/wenfold"}, gb, "cat < gb", "python hz encode", {}},
        {"wenfold -t", {build + "/wenfold", "-t"}, gb, "cat < gb", "python hz encode", {}},
        {"cat < hz", {"cat"}, hz, "", "", {}},
        {"wenflat", {build + "/wenflat"}, hz, "cat < hz", "python hz decode", {}},
        {"cat < big5", {"cat"}, big5, "", "", {}},
        {"wenlace", {build + "/wenlace"}, big5, "cat < big5", "", {}},
        {"wenlace -t", {build + "/wenlace", "-t"}, big5, "cat < big5", "", {}},
        {"cat < hzp", {"cat"}, hzp, "", "", {}},
        {"wenloose", {build + "/wenloose"}, hzp, "cat < hzp", "", {}},
        {"dd bs=128K < gb", {"dd", "bs=128K", "status=none"}, gb, "cat < gb", "", {}},
    };
    if (python) {
        commands.push_back({"python hz encode",
                            {"python3", "-c",
                             "import sys; sys.stdout.buffer.write(sys.stdin.buffer.read().decode('gb2312', "
                             "'replace').encode('hz', 'replace'))"},
                            gb,
                            "cat < gb",
                            "",
                            {}});
        commands.push_back({"python hz decode",
                            {"python3", "-c",
                             "import sys; sys.stdout.buffer.write(sys.stdin.buffer.read().decode('hz', "
                             "'replace').encode('gb2312', 'replace'))"},
                            hz,
                            "cat < hz",
                            "",
                            {}});
    }

    const int runs = 9;
    for (int r = 0; r < runs; ++r)
        for (command& c : commands) {
            // Python is slow: three runs give its median.
            if (c.name.rfind("python", 0) == 0 && r >= 3) continue;
            const sample s = run(c.argv, c.input, out);
            c.seconds.push_back(s.seconds);
            c.rss = std::max(c.rss, s.max_rss_kb);
        }

    const auto find = [&](const std::string& name) -> const command* {
        for (const command& c : commands)
            if (c.name == name) return &c;
        return nullptr;
    };
    std::printf("input: %s, about 40 MB each; %d runs, medians\n\n", corpus ? "the shared corpus" : "generated text",
                runs);
    std::printf("| command | MB/s | × cat | × Python | peak RSS |\n|---|---:|---:|---:|---:|\n");
    for (const command& c : commands) {
        struct stat st;
        ::stat(c.input.c_str(), &st);
        const double t = median(c.seconds);
        std::printf("| %s | %.0f |", c.name.c_str(), static_cast<double>(st.st_size) / 1e6 / t);
        const command* cat = c.cat.empty() ? nullptr : find(c.cat);
        if (cat != nullptr)
            std::printf(" %.2f |", t / median(cat->seconds));
        else
            std::printf(" |");
        const command* py = c.python.empty() ? nullptr : find(c.python);
        if (py != nullptr)
            std::printf(" 1/%.0f |", median(py->seconds) / t);
        else
            std::printf(" |");
        std::printf(" %.1f MiB |\n", static_cast<double>(c.rss) / 1024);
    }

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
    std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--measure") return measure(argv[2], argv[3], argv[4][0] == '1');
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: wen_bench BUILD_DIR [GB_FILE BIG5_FILE]\n");
        return 1;
    }
    const std::string build = argv[1];
    const std::string gb_path = argc == 4 ? argv[2] : WEN_SOURCE_DIR "/../shared/corpus/man.gb";
    const std::string big5_path = argc == 4 ? argv[3] : WEN_SOURCE_DIR "/../shared/corpus/man.big5";
    const bool corpus = exists(gb_path) && exists(big5_path);
    if (argc == 4 && !corpus) die("cannot read " + gb_path + " and " + big5_path);

    char dir_template[] = "/tmp/wen-bench-XXXXXX";
    if (::mkdtemp(dir_template) == nullptr) die("mkdtemp failed");
    const std::string dir = dir_template;
    spit(dir + "/in.gb", repeat_to(corpus ? slurp(gb_path) : generated(false), 40'000'000));
    spit(dir + "/in.big5", repeat_to(corpus ? slurp(big5_path) : generated(true), 40'000'000));
    run({build + "/wenfold"}, dir + "/in.gb", dir + "/in.hz");
    run({build + "/wenlace"}, dir + "/in.big5", dir + "/in.hzp");
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) die("cannot find this program");
    self[n] = '\0';
    const std::string flag = corpus ? "1" : "0";
    ::execl(self, self, "--measure", build.c_str(), dir.c_str(), flag.c_str(), static_cast<char*>(nullptr));
    die("cannot re-execute");
}
