// The table of faults read as Unicode (tests/data/faults.txt), which the
// library's Unicode functions, the iconv module and the Python codecs are
// each tested against.
#pragma once

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fault_table {

struct row {
    std::string format;  // "hz" or "hzplus"
    std::string input;
    std::size_t start, end;
    std::string kind;
    std::string ignored, replaced;  // UTF-8
};

// \n \r \t \\ and \xHH as the bytes they stand for.
inline std::string unescaped(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const char c = s[++i];
        if (c == 'n') {
            out += '\n';
        } else if (c == 'r') {
            out += '\r';
        } else if (c == 't') {
            out += '\t';
        } else if (c == 'x') {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

inline std::vector<row> rows() {
    std::ifstream in(WEN_FAULT_TABLE);
    if (!in) throw std::runtime_error("cannot read " WEN_FAULT_TABLE);
    std::vector<row> out;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        for (std::size_t at = 0;;) {
            const std::size_t tab = line.find('\t', at);
            f.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
            if (tab == std::string::npos) break;
            at = tab + 1;
        }
        if (f.size() != 7) throw std::runtime_error("a row of " WEN_FAULT_TABLE " without 7 fields: " + line);
        out.push_back(
            {f[0], unescaped(f[1]), std::stoul(f[2]), std::stoul(f[3]), f[4], unescaped(f[5]), unescaped(f[6])});
    }
    return out;
}

}  // namespace fault_table
