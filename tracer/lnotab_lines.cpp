// Prints the lines the any-breakpoint walk tests for line-number tables read
// from stdin, one table a line: "FIRST_LINE SIGNED HEX_BYTES" (SIGNED 0 or 1,
// HEX_BYTES "-" when empty). Output: the lines, space-separated, one table a
// line. For tools/check/bpwalkcheck.py, which compares them with each interpreter's
// own reading of every code object of its standard library.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "lnotab_walk.h"

int main() {
    long long first = 0;
    int is_signed = 0;
    std::string hex, out;
    while (std::cin >> first >> is_signed >> hex) {
        std::vector<unsigned char> bytes;
        for (size_t i = 0; hex != "-" && i + 1 < hex.size(); i += 2) bytes.push_back(
            static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
        out.clear();
        tracer::walk_lnotab_lines(bytes.data(), bytes.size(), first, is_signed != 0, [&](int line) {
            if (!out.empty()) out += ' ';
            out += std::to_string(line);
            return 0;
        });
        std::printf("%s\n", out.c_str());
    }
    return 0;
}
