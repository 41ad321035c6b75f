// The Windows build's benchmarks, run under Wine: the load of a message
// file beside a plain fgets parser of the same tool chain, for files of
// growing size (growth that is not amortised shows as a cost per line that
// rises with the size), and the file search along a list of directories
// beside a loop of GetFileAttributesA.
//
//   tvx_bench_load [--repeat R] LINES... [--search ENTRIES...]
//
// For each size it writes "loadLINES.cfg" (sections of 100 lines, as the
// native benchmarks) into the current directory, loads it R times (7 by
// default) with each side and prints "load LINES TVX_NS PLAIN_NS", the
// median nanoseconds per line. For each number of entries it fills eight
// directories with that many entries, the file searched for in the last
// one only, and prints "search ENTRIES TVX_NS PEER_NS", the median
// nanoseconds of one search. A base that does not come back with its
// sections, or a search whose two sides find different paths, ends the run
// with 1.
#include "bench/input.h"
#include "lib/forfile.h"
#include "lib/malloc.h"
#include "lib/messages.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

typedef std::chrono::steady_clock bench_clock;

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double since(bench_clock::time_point start) {
    return std::chrono::duration<double, std::nano>(bench_clock::now() - start).count();
}

// The reference load: each line read with fgets, its blanks passed over,
// headers and "name = value" lines told apart and counted.
long plain_parse(const char* path) {
    std::FILE* file = std::fopen(path, "r");
    if (!file)
        return -1;
    char line[256];
    long seen = 0;
    while (std::fgets(line, sizeof line, file)) {
        const char* p = line;
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p == '[')
            seen += 1;
        else if (std::strchr(p, '='))
            seen += 2;
    }
    std::fclose(file);
    return seen;
}

// The reference search: one GetFileAttributesA per directory.
std::string attribute_search(const std::vector<std::string>& directories) {
    for (const std::string& directory : directories) {
        std::string path = directory + "\\" + bench_search_name;
        if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES)
            return path;
    }
    return std::string();
}

bool measure_load(int lines, int repeat) {
    const int per_section = 100;
    std::string path = "load" + std::to_string(lines) + ".cfg";
    if (lines < 1 || !bench_write_file(path, bench_messages_text(lines, per_section))) {
        std::fprintf(stderr, "tvx_bench_load: cannot write %s\n", path.c_str());
        return false;
    }
    long expected = (lines + per_section - 1) / per_section;
    std::vector<double> tvx, plain;
    for (int r = 0; r < repeat; ++r) {
        auto start = bench_clock::now();
        message_base* base = load_messages(nullptr, path.c_str());
        tvx.push_back(since(start));
        if (!base || section_count(base) != expected) {
            std::fprintf(stderr, "tvx_bench_load: %s did not load\n", path.c_str());
            return false;
        }
        free_messages(base);
        start = bench_clock::now();
        long seen = plain_parse(path.c_str());
        plain.push_back(since(start));
        if (seen != expected + 2 * (lines - expected)) {
            std::fprintf(stderr, "tvx_bench_load: the plain parser misread %s\n", path.c_str());
            return false;
        }
    }
    std::printf("load %d %.1f %.1f\n", lines, median(tvx) / lines, median(plain) / lines);
    return true;
}

bool measure_search(int entries, int repeat) {
    std::string list;
    std::vector<std::string> directories;
    for (int k = 0; k < BENCH_SEARCH_DIRECTORIES; ++k) {
        std::string directory = "search" + std::to_string(entries) + "_" + std::to_string(k);
        CreateDirectoryA(directory.c_str(), nullptr);
        for (int i = 0; i < entries; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "%s\\e%05d.txt", directory.c_str(), i);
            if (GetFileAttributesA(name) == INVALID_FILE_ATTRIBUTES && !bench_write_file(name, ""))
                return false;
        }
        if (k == BENCH_SEARCH_DIRECTORIES - 1 &&
            !bench_write_file(directory + "\\" + bench_search_name, "[var]\n"))
            return false;
        directories.push_back(directory);
        list += (k ? ";" : "") + directory;
    }
    std::string expected = directories.back() + "\\" + bench_search_name;
    if (bench_search(list) != expected || attribute_search(directories) != expected) {
        std::fprintf(stderr, "tvx_bench_load: the searches of %s differ\n", list.c_str());
        return false;
    }
    // Each timing covers a batch of searches: one takes a few microseconds.
    const int batch = 200;
    std::vector<double> tvx, peer;
    for (int r = 0; r < repeat; ++r) {
        auto start = bench_clock::now();
        for (int b = 0; b < batch; ++b)
            if (bench_search(list).empty())
                return false;
        tvx.push_back(since(start) / batch);
        start = bench_clock::now();
        for (int b = 0; b < batch; ++b)
            if (attribute_search(directories).empty())
                return false;
        peer.push_back(since(start) / batch);
    }
    std::printf("search %d %.1f %.1f\n", entries, median(tvx), median(peer));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    int repeat = 7;
    std::vector<int> sizes, entries;
    bool search = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc)
            repeat = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--search") == 0)
            search = true;
        else
            (search ? entries : sizes).push_back(std::atoi(argv[i]));
    }
    if (sizes.empty() || repeat < 1) {
        std::fprintf(stderr, "usage: tvx_bench_load [--repeat R] LINES... [--search ENTRIES...]\n");
        return 2;
    }
    // Large bases exceed the allocator's starting quota.
    Wsetlimit(0x7FFFFFFFu);
    for (int lines : sizes)
        if (!measure_load(lines, repeat))
            return 1;
    for (int n : entries)
        if (!measure_search(n, repeat))
            return 1;
    return 0;
}
