// The load of a message file by the Windows build, run under Wine: time
// per line for files of growing size, so that growth that is not amortised
// shows as a cost per line that rises with the size.
//
//   tvx_bench_load [--repeat R] LINES...
//
// For each size it writes "loadLINES.cfg" (sections of 100 lines, as the
// native benchmarks) into the current directory, loads it R times (7 by
// default) and prints "LINES NS_PER_LINE" with the median load. A base that
// does not come back with its sections ends the run with 1.
#include "bench/input.h"
#include "lib/malloc.h"
#include "lib/messages.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const int per_section = 100;
    int repeat = 7;
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc)
            repeat = std::atoi(argv[++i]);
        else
            sizes.push_back(std::atoi(argv[i]));
    }
    if (sizes.empty() || repeat < 1) {
        std::fprintf(stderr, "usage: tvx_bench_load [--repeat R] LINES...\n");
        return 2;
    }
    // Large bases exceed the allocator's starting quota.
    Wsetlimit(0x7FFFFFFFu);
    for (int lines : sizes) {
        std::string path = "load" + std::to_string(lines) + ".cfg";
        if (lines < 1 || !bench_write_file(path, bench_messages_text(lines, per_section))) {
            std::fprintf(stderr, "tvx_bench_load: cannot write %s\n", path.c_str());
            return 1;
        }
        std::vector<double> times;
        for (int r = 0; r < repeat; ++r) {
            auto start = std::chrono::steady_clock::now();
            message_base* base = load_messages(nullptr, path.c_str());
            auto end = std::chrono::steady_clock::now();
            if (!base || section_count(base) != (lines + per_section - 1) / per_section) {
                std::fprintf(stderr, "tvx_bench_load: %s did not load\n", path.c_str());
                return 1;
            }
            free_messages(base);
            times.push_back(std::chrono::duration<double, std::nano>(end - start).count());
        }
        std::sort(times.begin(), times.end());
        std::printf("%d %.1f\n", lines, times[times.size() / 2] / lines);
    }
    return 0;
}
