// A driver for the fuzz targets where libFuzzer is not at hand (a build for
// another machine, run under qemu): every file of the seed folders given,
// then inputs made from them by random edits (a byte changed, put in or
// taken out, a stretch repeated), each run through the target, whose checks
// abort on a finding. The edits come from a fixed seed: a run is repeatable.
//   replay_TARGET [--runs N] SEED_DIR...
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void run(const std::string& input) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

std::string edited(std::string s, std::mt19937& random) {
    for (int edits = 1 + static_cast<int>(random() % 4); edits > 0; --edits) {
        const std::size_t at = s.empty() ? 0 : random() % s.size();
        switch (random() % 4) {
            case 0:
                if (!s.empty()) s[at] = static_cast<char>(random());
                break;
            case 1:
                s.insert(at, 1, static_cast<char>(random()));
                break;
            case 2:
                if (!s.empty()) s.erase(at, 1 + random() % 8);
                break;
            default:
                s.insert(at, s.substr(at, random() % 64));
                break;
        }
    }
    return s.size() > 4096 ? s.substr(0, 4096) : s;
}

}  // namespace

int main(int argc, char** argv) {
    long runs = 2000;
    int first = 1;
    if (argc > 2 && std::string(argv[1]) == "--runs") {
        runs = std::atol(argv[2]);
        first = 3;
    }
    std::vector<std::string> seeds;
    for (int i = first; i < argc; ++i)
        for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
            std::ifstream f(entry.path(), std::ios::binary);
            seeds.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        }
    if (seeds.empty()) {
        std::fprintf(stderr, "usage: replay [--runs N] SEED_DIR...: no seeds found\n");
        return 2;
    }
    for (const std::string& s : seeds) run(s);
    std::mt19937 random(1994);
    for (long k = 0; k < runs; ++k) run(edited(seeds[random() % seeds.size()], random));
    std::printf("%zu seeds and %ld inputs made from them: no finding\n", seeds.size(), runs);
    return 0;
}
