// The native benchmarks: each measurement of the library beside its
// reference (inih, std::unordered_map, the C library's fnmatch, opendir and
// readdir, malloc and free), on the same generated input and in the same
// run. bench/measure.sh turns their figures into the table of
// bench/README.md.
//
//   tvx_bench --tvx_work=DIR [--tvx_small] [Google Benchmark flags]
//
// The generated files go into DIR. With --tvx_small every input is small
// and every benchmark runs once: the test command's run, which proves that
// they still build and work and measures nothing.
//
// Names are "<measurement>/<side>": side "tvx" is the library, any other
// side is the reference. Before anything is timed, both sides are asked
// the same questions and must give the same answers.
#include "bench/input.h"
#include "lib/dirfuns.h"
#include "lib/expand.h"
#include "lib/forfile.h"
#include "lib/malloc.h"
#include "lib/messages.h"

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fnmatch.h>
#include <ini.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// The sizes of the inputs: the figures of the table, or the small run.
struct bench_sizes {
    // The three counts are labelled 10k, 50k and 100k when the benchmarks are registered. The text
    // of the first one also serves as the input of the load from memory.
    int load_lines[3];     // lines of the loaded files
    // Also used for the stored files and the file of the heap figures. With 100 lines per section,
    // a file of 10,000 lines has 100 sections, each a header and 99 names.
    int per_section;       // lines of a section in them, header included
    int lookup_names;      // names of the one section of the lookups
    // The text for these lookups has sections * (section_names + 1) lines, one header per section:
    // 1000 * 101 = 101,000 lines in the full run.
    int sections;          // sections of find_section + get_parameter
    int section_names;     // names in each of them
    // Each size yields two files that define the same names, so the second load replaces every
    // value and adds no name.
    int merge_names[2];    // names of the merged section, small and 4 times that
    int chain_files;       // files of the `+` chain
    int chain_others;      // further names of each chain file
    int match_names;       // names matched against each pattern
    int dir_entries;       // entries of the listed directory
    int memory_lines;      // lines of the file whose base is weighed
    int small_names;       // names of the small section of the lookups
    int store_lines[3];    // lines of the stored files
    int merge_lines;       // lines of each file of the merges of many files
    int merge_files[2];    // files of those merges, few and many
    int search_entries[2]; // entries of each directory of the file search
};

// The values are matched to the fields of bench_sizes by position alone. A field that is added,
// removed or moved there needs the same change in both tables, or the later numbers slide into the
// wrong fields without an error where the shapes agree.
const bench_sizes full_sizes = {{10000, 50000, 100000},
                                100,
                                10000,
                                1000,
                                100,
                                {7500, 30000},
                                10,
                                9,
                                1000,
                                10000,
                                100000,
                                100,
                                {1000, 10000, 100000},
                                10000,
                                {2, 10},
                                {10, 1000}};
// The checks of prepare run on these sizes too, so every count here must still satisfy them. In
// particular, the loops that step through keys need at least one key.
const bench_sizes small_sizes = {
    {100, 200, 400}, 100, 50,     5,      10, {50, 200}, 10, 2, 20, 30, 400, 20,
    {50, 100, 200},  50,  {2, 4}, {3, 20}};

// The directories of the file search, each holding the same entries; the
// file searched for lies in the last one only.
// The variables of the expansion benchmarks: TVXB_D1 holds a reference to
// TVXB_D2, and so on, down to the one of the depth asked for.
const int EXPAND_DEPTHS[] = {1, 4, 16};
// Length of the blank-padded field that is expanded in place. The input and its result must both
// fit: the longest result, at depth 16, is "C:\", fifteen "d", "leaf" and "\file.cfg", 31
// characters.
const int EXPAND_FIELD = 200;

// The allocator benchmarks obtain this many blocks, then release them.
const int ALLOC_BATCH = 64;
// Sizes from 16 to 256 bytes, as the library's texts and records have.
std::uint32_t alloc_size(int i) {
    // The sizes repeat every five blocks: 16, 32, 64, 128, 256. Block 7 gets 16 << 2 = 64 bytes,
    // and a batch of 64 blocks comes to 12 * 496 + 240 = 6192 bytes.
    return 16u << (i % 5);
}

// What inih gives: section name -> parameter name -> value.
typedef std::unordered_map<std::string, std::unordered_map<std::string, std::string>> ini_map;

// inih handlers. A later definition of a name replaces the earlier one, as
// a merge does.
int ini_store(void* user, const char* section, const char* name, const char* value) {
    (*static_cast<ini_map*>(user))[section][name] = value;
    // inih takes a nonzero result as "accepted"; 0 would be reported as an error on that line.
    return 1;
}

// The parser alone: counts what it is handed.
int ini_count(void* user, const char* section, const char* name, const char* value) {
    *static_cast<std::size_t*>(user) +=
        std::strlen(section) + std::strlen(name) + std::strlen(value);
    // Summing the lengths makes the handler read all three texts while storing nothing, so the
    // benchmark has a result to keep and nothing to release.
    return 1;
}

// Stores with each `+` of a value standing for the value it replaces.
int ini_chain(void* user, const char* section, const char* name, const char* value) {
    // operator[] creates an empty slot for a new name, so a `+` in the first definition of a name
    // stands for an empty text.
    std::string& slot = (*static_cast<ini_map*>(user))[section][name];
    // The new value is built apart because the slot is still read on the way: with "x" in the
    // slot, "+y+" becomes "xyx". Appending to the slot itself would make the second `+` copy the
    // half-built value.
    std::string resolved;
    for (const char* p = value; *p; ++p) {
        if (*p == '+')
            resolved += slot;
        else
            resolved += *p;
    }
    slot = resolved;
    return 1;
}

// Bytes the C heap holds for the program.
std::size_t heap_in_use() {
    // Large blocks are mapped outside the ordinary heap and counted in hblkhd, the others in
    // uordblks. Both are needed, or a big table inside a base or a map would be missing from the
    // figure.
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

message_base* load_text(const std::string& text) {
    // The source borrows the bytes of `text` and lives in this frame, so neither is copied before
    // the load begins. The null base in the call below makes the load start a new base, which the
    // caller has to free.
    message_text_source source = {text.data(), text.size(), 0};
    return load_messages_from(nullptr, "memory", read_message_text, &source, nullptr);
}

// The result of the parser is not looked at here; a text that was read badly shows up when prepare
// compares the map with the library's answers.
ini_map parse_text(const std::string& text) {
    ini_map map;
    ini_parse_string(text.c_str(), ini_store, &map);
    return map;
}

// Set when the two sides of a pair answered a question differently.
bool failed = false;

// A difference does not stop the preparation, so one run names all the differences it meets. main
// looks at `failed` afterwards and ends with status 1 before any benchmark is registered.
void check(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "tvx_bench: the two sides differ: %s\n", what.c_str());
        failed = true;
    }
}

// A std::string cannot be made from a null pointer. The placeholder lets a missing value go
// through the same comparison and differ from the expected text.
std::string value_of(const char* text) {
    return text ? text : "(none)";
}

// One question of a lookup benchmark.
struct lookup {
    // The name is a std::string so that the map can be searched without building a key; the
    // library's side takes its c_str().
    std::string section;
    std::string name;
};

// The same keys in a fixed pseudo-random order, so that neither side is
// asked in the order it stores.
void shuffle(std::vector<lookup>* keys) {
    // The generator is made anew with the same seed on each call, so repeated runs ask in the same
    // order, and two lists of equal length, such as the hits and the misses, are permuted alike.
    std::mt19937 random(14);
    std::shuffle(keys->begin(), keys->end(), random);
}

// Everything the benchmarks read, generated before anything is timed.
struct bench_inputs {
    // Set by main before prepare runs; everything below is derived from it.
    bench_sizes sizes;
    std::vector<std::string> load_files;
    std::vector<std::string> load_texts;

    // The message bases in this structure are owned by it through plain pointers: there is no
    // destructor, and main frees them after the benchmarks have run. The maps release themselves.
    message_base* lookup_base = nullptr;
    ini_map lookup_map;
    std::vector<lookup> hits, misses;

    message_base* sections_base = nullptr;
    ini_map sections_map;
    std::vector<lookup> section_keys;

    // The first file of a pair is loaded before the second, whose values must win.
    std::vector<std::pair<std::string, std::string>> merge_files;

    message_base* chain_base = nullptr;
    ini_map chain_map;

    std::vector<std::string> patterns, names;

    std::string listing_directory;
    std::string listing_pattern; // the library's form, `\` before the name pattern
    std::string listing_name_pattern;

    std::string memory_file;
    // Taken from the file system after the file is written. It is the divisor of the heap figures,
    // and a double so that the quotient keeps its fraction.
    double memory_file_size = 0;

    // This text has a single section, so its lookups pass index 0 without calling find_section.
    message_base* small_base = nullptr;
    ini_map small_map;
    std::vector<lookup> small_hits;

    // The four store vectors run in parallel: index i names the same line count in each, and the
    // benchmarks rely on that.
    std::vector<std::string> store_files; // where the project stores
    std::vector<std::string> store_peers; // where the reference writes
    std::vector<std::string> store_bytes; // the bytes of the stored file
    std::vector<message_base*> store_bases;

    std::vector<std::vector<std::string>> merge_many; // the files of each merge

    std::vector<std::string> search_lists; // directory lists, by entries
};

// The results of name_match are added as they are, so a match must yield 1 and a mismatch 0 for
// this to be a count that can be compared with the one from fnmatch.
int tvx_match_count(const bench_inputs& in) {
    int count = 0;
    for (const std::string& p : in.patterns)
        for (const std::string& n : in.names)
            count += name_match(p.c_str(), n.c_str());
    return count;
}

// fnmatch returns 0 for a match, hence the test. Without FNM_CASEFOLD a pattern such as "FILE*"
// would miss "File00000.Txt", and the two counts would differ.
int fnmatch_count(const bench_inputs& in) {
    int count = 0;
    for (const std::string& p : in.patterns)
        for (const std::string& n : in.names)
            count += fnmatch(p.c_str(), n.c_str(), FNM_CASEFOLD) == 0 ? 1 : 0;
    return count;
}

// The reference listing: the paths of the matching entries, each behind
// its directory as dir_open gives them.
std::vector<std::string> readdir_listing(const bench_inputs& in) {
    std::vector<std::string> paths;
    // A directory that cannot be opened gives an empty list; prepare notices it because it also
    // compares the number of paths with the number of files it made.
    DIR* d = opendir(in.listing_directory.c_str());
    if (!d)
        return paths;
    // readdir also returns "." and "..", which the pattern "F*.TXT" does not match, so they need
    // no test of their own.
    while (struct dirent* e = readdir(d)) {
        if (fnmatch(in.listing_name_pattern.c_str(), e->d_name, FNM_CASEFOLD) == 0)
            paths.push_back(in.listing_directory + "\\" + e->d_name);
    }
    closedir(d);
    return paths;
}

std::vector<std::string> tvx_listing(const bench_inputs& in) {
    std::vector<std::string> paths;
    dir_list* list = dir_open(in.listing_pattern.c_str());
    // Each path is copied into a string at once, so nothing in the result refers to the list when
    // it is closed.
    while (const char* path = dir_next(list))
        paths.push_back(path);
    dir_close(list);
    return paths;
}

// The reference of the file search: one existence test per directory, the
// first that exists wins; the path as search_path_list gives it.
std::string stat_search(const std::string& list) {
    // `begin` is the start of the current element. For "a;b" the elements start at 0 and 2; after
    // the last one `begin` becomes 4, past the size of 3, and the loop ends.
    std::size_t begin = 0;
    std::string first;
    while (begin < list.size()) {
        std::size_t end = list.find(';', begin);
        // The last element has no ";" behind it and runs to the end of the list.
        if (end == std::string::npos)
            end = list.size();
        std::string directory = list.substr(begin, end - begin);
        // stat needs "/" between the parts, while the path that is returned keeps the backslash
        // form. Only this copy is changed.
        std::string os_path = directory + "/" + bench_search_name;
        for (char& c : os_path)
            if (c == '\\')
                c = '/';
        struct stat st;
        if (stat(os_path.c_str(), &st) == 0)
            return directory + "\\" + bench_search_name;
        // Remembered as the result when the file exists nowhere: the path it would have in the
        // first directory. An empty list gives an empty text.
        if (first.empty())
            first = directory + "\\" + bench_search_name;
        begin = end + 1;
    }
    return first;
}

// The reference of the expansion: each `$NAME` replaced by the variable's
// value, expanded in turn.
std::string substitute(const char* text) {
    // A value is expanded by calling this function again, so it returns only when the references
    // come to an end. The variables set by prepare do: the last of them, TVXB_D16, holds no "$".
    std::string out;
    for (const char* p = text; *p;) {
        if (*p != '$') {
            out += *p++;
            continue;
        }
        // The name is the longest run of letters, digits and "_" after the "$". In
        // "C:\$TVXB_D16\file.cfg" it stops at the backslash, which is then copied like any other
        // character.
        const char* name = ++p;
        while (*p && (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_'))
            ++p;
        // getenv needs a terminated name, so the characters from `name` up to `p` are copied out
        // first. A variable that is not set is replaced by nothing.
        const char* value = std::getenv(std::string(name, p).c_str());
        out += value ? substitute(value) : std::string();
    }
    return out;
}

// The number of the first variable falls as the depth rises, because the chain always ends at 16:
// depth 1 starts at TVXB_D16, depth 4 at TVXB_D13 and depth 16 at TVXB_D1. Depths outside 1 to 16
// name variables that prepare does not set.
std::string expand_input(int depth) {
    return "C:\\$TVXB_D" + std::to_string(17 - depth) + "\\file.cfg";
}

std::string tvx_expand(const std::string& input) {
    char field[EXPAND_FIELD];
    // The field has a fixed length and carries no terminating zero; blanks fill what the input
    // leaves. The copy below does not test the length, so the input must not exceed EXPAND_FIELD.
    std::memset(field, ' ', sizeof field);
    std::memcpy(field, input.data(), input.size());
    int status = 0;
    expchaine(field, &status, EXPAND_FIELD);
    std::string out(field, EXPAND_FIELD);
    // Takes off the padding. In a field of blanks alone find_last_not_of gives npos, npos + 1
    // wraps to 0, and the whole text is erased as it should be.
    out.erase(out.find_last_not_of(' ') + 1);
    // A failure is turned into a text that equals no expected expansion, so the comparison in
    // prepare reports it together with the status.
    return status == 0 ? out : "(status " + std::to_string(status) + ")";
}

// Writes the bytes as they are: the reference's side of the store.
bool write_raw(const std::string& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    // The result is kept rather than returned at once, since the file has to be closed in either
    // case. Buffered bytes may reach the disk only in fclose, so its result counts as well, and it
    // stands first so that it is always called.
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

// A file that cannot be opened gives the same empty text as an empty file; the callers compare the
// result with bytes they expect.
std::string read_raw(const std::string& path) {
    std::string bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return bytes;
    char buffer[65536];
    std::size_t n;
    // A short piece is normal at the end of the file, so just the bytes that arrived are added,
    // and a count of 0 ends the loop.
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, n);
    std::fclose(file);
    return bytes;
}

// Writes the files and fills the structure in one pass. False means that an input could not be
// written or measured; a disagreement between the two sides goes into `failed` and still returns
// true, so main must test both. The paths are relative, so main changes to the work directory
// first.
bool prepare(bench_inputs* in) {
    const bench_sizes& z = in->sizes;

    for (int lines : z.load_lines) {
        std::string text = bench_messages_text(lines, z.per_section);
        std::string path = "load" + std::to_string(lines) + ".cfg";
        if (!bench_write_file(path, text))
            return false;
        in->load_files.push_back(path);
        in->load_texts.push_back(text);
        message_base* base = load_messages(nullptr, path.c_str());
        // The expected number of sections is the line count divided by per_section, rounded up:
        // (10000 + 99) / 100 = 100. `base` is tested first, so that a failed load is reported and
        // not dereferenced.
        check(base && section_count(base) == (lines + z.per_section - 1) / z.per_section,
              "sections of " + path);
        // Just the path and the text are kept, because the benchmarks load the file anew in every
        // iteration.
        free_messages(base);
    }

    std::string lookup_text = bench_section_text("var", z.lookup_names, "base");
    in->lookup_base = load_text(lookup_text);
    in->lookup_map = parse_text(lookup_text);
    // Names are numbered from 1. A miss is a real name with its first character replaced by "q",
    // so it has the length of a hit and differs from it at the start.
    for (int line = 1; line <= z.lookup_names; ++line) {
        in->hits.push_back({"var", bench_parameter_name(line)});
        in->misses.push_back({"var", "q" + bench_parameter_name(line).substr(1)});
    }
    shuffle(&in->hits);
    shuffle(&in->misses);
    int16_t var = find_section(in->lookup_base, "var");
    for (const lookup& k : in->hits)
        check(value_of(get_parameter(in->lookup_base, var, k.name.c_str())) ==
                  in->lookup_map["var"][k.name],
              "value of " + k.name);
    // The map is asked with count(): operator[] would insert each missing name, and the map timed
    // later would then contain the misses.
    for (const lookup& k : in->misses)
        check(!get_parameter(in->lookup_base, var, k.name.c_str()) &&
                  !in->lookup_map["var"].count(k.name),
              "missing " + k.name);

    // One line more than the names, for the header of the section.
    int per_section = z.section_names + 1;
    std::string sections_text = bench_messages_text(z.sections * per_section, per_section);
    in->sections_base = load_text(sections_text);
    in->sections_map = parse_text(sections_text);
    // Names are numbered by their line in the whole text, and k starts at 1 to pass over the
    // header. With 101 lines per section, the first name of section 2 has number 2 * 101 + 1 =
    // 203.
    for (int s = 0; s < z.sections; ++s)
        for (int k = 1; k < per_section; ++k)
            in->section_keys.push_back(
                {bench_section_name(s), bench_parameter_name(s * per_section + k)});
    shuffle(&in->section_keys);
    // This visits every key, so the benchmark can later use the results of both searches without
    // testing whether they were found.
    for (const lookup& k : in->section_keys)
        check(value_of(get_parameter(in->sections_base,
                                     find_section(in->sections_base, k.section.c_str()),
                                     k.name.c_str())) == in->sections_map[k.section][k.name],
              "value of " + k.section + " " + k.name);

    for (int names : z.merge_names) {
        std::string first = "merge" + std::to_string(names) + "a.cfg";
        std::string second = "merge" + std::to_string(names) + "b.cfg";
        if (!bench_write_file(first, bench_section_text("var", names, "first")) ||
            !bench_write_file(second, bench_section_text("var", names, "second")))
            return false;
        in->merge_files.push_back({first, second});
        // The base returned by the first load is passed into the second, and what the second
        // returns is the one to use and free from then on.
        message_base* base = load_messages(load_messages(nullptr, first.c_str()), second.c_str());
        ini_map map;
        ini_parse(first.c_str(), ini_store, &map);
        ini_parse(second.c_str(), ini_store, &map);
        int16_t section = find_section(base, "var");
        // An unchanged number of names shows that the second file replaced values and did not add
        // the names again.
        check(message_count(base, static_cast<uint16_t>(section)) == names &&
                  map["var"].size() == static_cast<std::size_t>(names),
              "names after merging " + first);
        std::string last = bench_parameter_name(names);
        // Equality alone would also hold if both sides had kept the first file's value, so the
        // text is searched for the tag of the second file too.
        check(value_of(get_parameter(base, section, last.c_str())) == map["var"][last] &&
                  map["var"][last].find("second") != std::string::npos,
              "merged value of " + last);
        free_messages(base);
    }

    // The files must be loaded in this order, since a `+` refers to the value built from the files
    // before it. Both sides take each file in turn and are kept for the benchmark.
    for (int file = 0; file < z.chain_files; ++file) {
        std::string path = "chain" + std::to_string(file) + ".cfg";
        if (!bench_write_file(path, bench_chain_text(file, z.chain_others)))
            return false;
        in->chain_base = load_messages(in->chain_base, path.c_str());
        ini_parse(path.c_str(), ini_chain, &in->chain_map);
    }
    // Both sides are compared with a value computed separately, so an error they share is noticed
    // as well.
    check(value_of(get_parameter(in->chain_base, find_section(in->chain_base, "var"), "CHAIN")) ==
                  bench_chain_value(z.chain_files) &&
              in->chain_map["var"]["CHAIN"] == bench_chain_value(z.chain_files),
          "the value at the end of the chain");

    // Upper and lower case differ from the names on purpose, so the matching has to fold case. The
    // first three patterns match all the "File" names, the fourth all the "environ" names and the
    // last two none: 1000 names give 4 * 500 = 2000 matches.
    in->patterns = {"*.TXT", "FILE*", "file?????.txt", "ENVIRON*.CFG", "*.dat", "readme"};
    for (int i = 0; i < z.match_names; ++i) {
        char name[32];
        // Even numbers give names such as "File00000.Txt", odd ones such as "environ001.cfg". The
        // five digits are what the five "?" of the third pattern need.
        std::snprintf(name, sizeof name, i % 2 ? "environ%03d.cfg" : "File%05d.Txt", i);
        in->names.push_back(name);
    }
    check(tvx_match_count(*in) == fnmatch_count(*in), "matches of the name patterns");

    // The number of entries is part of the name, so a small and a full run in the same work
    // directory do not mix their files; leftovers would upset the count checked below.
    in->listing_directory = "list" + std::to_string(z.dir_entries);
    in->listing_name_pattern = "F*.TXT";
    in->listing_pattern = in->listing_directory + "\\" + in->listing_name_pattern;
    // The result is ignored because the directory may be there from an earlier run. If it could
    // not be made, writing the first file into it fails and ends the preparation.
    mkdir(in->listing_directory.c_str(), 0777);
    for (int i = 0; i < z.dir_entries; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "%s/f%05d.txt", in->listing_directory.c_str(), i);
        if (!bench_write_file(name, ""))
            return false;
    }
    std::vector<std::string> ours = tvx_listing(*in), theirs = readdir_listing(*in);
    // The two sides may list the entries in different orders, and the order is not part of what is
    // compared.
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    // The size is checked too, because two empty lists would also be equal.
    check(ours == theirs && ours.size() == static_cast<std::size_t>(z.dir_entries),
          "the listing of " + in->listing_pattern);

    std::string small_text = bench_section_text("var", z.small_names, "small");
    in->small_base = load_text(small_text);
    in->small_map = parse_text(small_text);
    for (int line = 1; line <= z.small_names; ++line)
        in->small_hits.push_back({"var", bench_parameter_name(line)});
    shuffle(&in->small_hits);
    for (const lookup& k : in->small_hits)
        check(value_of(get_parameter(in->small_base, 0, k.name.c_str())) ==
                  in->small_map["var"][k.name],
              "small value of " + k.name);

    for (int lines : z.store_lines) {
        std::string path = "store" + std::to_string(lines) + ".cfg";
        std::string text = bench_messages_text(lines, z.per_section);
        // The same text goes into both files. One is loaded and stored over itself; the other
        // stays untouched as the pattern and is written again for each size.
        if (!bench_write_file(path, text) || !bench_write_file("expected.cfg", text))
            return false;
        message_base* base = load_messages(nullptr, path.c_str());
        check(base && store_messages(base, path.c_str()) == 0, "the store of " + path);
        // The pattern is read back from disk, so the store is measured against what
        // bench_write_file left there. The same bytes are what the reference writes later.
        std::string bytes = read_raw("expected.cfg");
        check(read_raw(path) == bytes, "the bytes stored in " + path);
        // All four vectors grow together, even after a failed check, which keeps their indexes in
        // step.
        in->store_files.push_back(path);
        in->store_peers.push_back("peer" + std::to_string(lines) + ".cfg");
        in->store_bytes.push_back(bytes);
        in->store_bases.push_back(base);
    }

    for (int files : z.merge_files) {
        std::vector<std::string> paths;
        message_base* base = nullptr;
        ini_map map;
        for (int f = 0; f < files; ++f) {
            // The number of files is part of the name, so "many2_0.cfg" and "many10_0.cfg" belong
            // to different merges and do not overwrite each other.
            std::string path = "many" + std::to_string(files) + "_" + std::to_string(f) + ".cfg";
            std::string tag = "file" + std::to_string(f);
            if (!bench_write_file(path, bench_section_text("var", z.merge_lines, tag.c_str())))
                return false;
            paths.push_back(path);
            base = load_messages(base, path.c_str());
            ini_parse(path.c_str(), ini_store, &map);
        }
        std::string last = bench_parameter_name(z.merge_lines);
        // All the files define the same names, each with its own tag, so the last one must win: a
        // merge of ten files has to end with a value containing "file9".
        check(value_of(get_parameter(base, 0, last.c_str())) == map["var"][last] &&
                  map["var"][last].find("file" + std::to_string(files - 1)) != std::string::npos,
              "the value merged from " + std::to_string(files) + " files");
        free_messages(base);
        in->merge_many.push_back(paths);
    }

    for (int entries : z.search_entries) {
        // `directory` is declared outside the loop because its last value is needed after it, to
        // form the path where the file must be found.
        std::string list, directory;
        for (int k = 0; k < BENCH_SEARCH_DIRECTORIES; ++k) {
            directory = "search" + std::to_string(entries) + "_" + std::to_string(k);
            mkdir(directory.c_str(), 0777);
            for (int i = 0; i < entries; ++i) {
                char name[64];
                std::snprintf(name, sizeof name, "%s/e%05d.txt", directory.c_str(), i);
                if (!bench_write_file(name, ""))
                    return false;
            }
            // With the file in the last directory alone, a search has to try all the others first,
            // and the time covers the whole list.
            if (k == BENCH_SEARCH_DIRECTORIES - 1 &&
                !bench_write_file(directory + "/" + bench_search_name, "[var]\n"))
                return false;
            list += (k ? ";" : "") + directory;
        }
        // The exact path is compared, which also tells a real find from the fallback path in the
        // first directory.
        std::string found = directory + "\\" + bench_search_name;
        check(bench_search(list) == found && stat_search(list) == found, "the search of " + list);
        in->search_lists.push_back(list);
    }

    // Builds the chain of values: TVXB_D1 is "d$TVXB_D2", and so on up to TVXB_D15, which is
    // "d$TVXB_D16"; TVXB_D16 is "leaf". They stay in the environment of the process, where the
    // benchmarks read them.
    for (int depth = 1; depth <= 16; ++depth) {
        std::string name = "TVXB_D" + std::to_string(depth);
        std::string value = depth == 16 ? "leaf" : "d$TVXB_D" + std::to_string(depth + 1);
        setenv(name.c_str(), value.c_str(), 1);
    }
    for (int depth : EXPAND_DEPTHS) {
        std::string input = expand_input(depth);
        // Each variable but the last adds one "d": depth 4 passes D13, D14 and D15 before the leaf
        // and gives "C:\dddleaf\file.cfg".
        std::string expected =
            "C:\\" + std::string(static_cast<std::size_t>(depth - 1), 'd') + "leaf\\file.cfg";
        check(tvx_expand(input) == expected && substitute(input.c_str()) == expected,
              "the expansion of " + input);
    }

    in->memory_file = "memory" + std::to_string(z.memory_lines) + ".cfg";
    if (!bench_write_file(in->memory_file, bench_messages_text(z.memory_lines, z.per_section)))
        return false;
    struct stat st;
    if (stat(in->memory_file.c_str(), &st) != 0)
        return false;
    in->memory_file_size = static_cast<double>(st.st_size);
    return true;
}

// Steps through the keys, one per iteration.
struct key_cycle {
    // A reference, so the vector must outlive the cycle and must not be empty, as the first call
    // reads keys[next] without a test. The callers use vectors of bench_inputs.
    const std::vector<lookup>& keys;
    std::size_t next = 0;
    const lookup& operator()() {
        const lookup& k = keys[next];
        // Going back to 0 by a comparison avoids a division in every timed iteration. Both sides
        // of a pair use this step, so its cost is the same for each.
        if (++next == keys.size())
            next = 0;
        return k;
    }
};

// Nothing runs here: the functions are stored and called later by RunSpecifiedBenchmarks. Many of
// them hold references into `in`, so it has to stay alive, and its vectors must not grow or move,
// until the run is over.
void register_all(bench_inputs& in, bool small) {
    // The small run and the counters run each benchmark once; the quadratic
    // merges, which take seconds, are not repeated (measure.sh runs the
    // whole program more than once).
    auto add = [small](const std::string& name, auto&& fn) {
        // The names select the settings below by their beginning. "memory/" includes the slash,
        // and the two merge prefixes have 11 characters, so "merge_few" and "merge_many" keep the
        // settings of the command line.
        benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(name.c_str(), fn);
        if (small || name.compare(0, 7, "memory/") == 0)
            b->Iterations(1);
        if (name.compare(0, 11, "merge_small") == 0 || name.compare(0, 11, "merge_large") == 0)
            b->Repetitions(1);
    };
    // The labels name the full sizes. A small run registers under the same names although its
    // files have 100, 200 and 400 lines.
    static const char* const size_names[] = {"10k", "50k", "100k"};

    for (int i = 0; i < 3; ++i) {
        // `path` refers to the element of the vector and not to a variable of the loop, so the
        // captured reference is still good when the benchmark runs.
        const std::string& path = in.load_files[static_cast<std::size_t>(i)];
        add(std::string("load_file_") + size_names[i] + "/tvx", [&path](benchmark::State& state) {
            for (auto _ : state) {
                message_base* base = load_messages(nullptr, path.c_str());
                benchmark::DoNotOptimize(base);
                // Releasing the base is not part of loading; the clock stands still meanwhile, and
                // each iteration starts without the previous base.
                state.PauseTiming();
                free_messages(base);
                state.ResumeTiming();
            }
        });
        add(std::string("load_file_") + size_names[i] + "/inih", [&path](benchmark::State& state) {
            for (auto _ : state) {
                std::size_t seen = 0;
                ini_parse(path.c_str(), ini_count, &seen);
                benchmark::DoNotOptimize(seen);
            }
        });
    }

    const std::string& text = in.load_texts[0];
    add("load_memory_10k/tvx", [&text](benchmark::State& state) {
        for (auto _ : state) {
            message_base* base = load_text(text);
            benchmark::DoNotOptimize(base);
            state.PauseTiming();
            free_messages(base);
            state.ResumeTiming();
        }
    });
    add("load_memory_10k/inih", [&text](benchmark::State& state) {
        for (auto _ : state) {
            std::size_t seen = 0;
            ini_parse_string(text.c_str(), ini_count, &seen);
            benchmark::DoNotOptimize(seen);
        }
    });

    for (const char* kind : {"hit", "miss"}) {
        // Bound to the vector inside `in`, which both functions below can refer to after this loop
        // has ended.
        const std::vector<lookup>& keys = std::strcmp(kind, "hit") == 0 ? in.hits : in.misses;
        add(std::string("lookup_") + kind + "/tvx", [&in, &keys](benchmark::State& state) {
            // The section is looked up once, outside the timed loop, so the loop measures the
            // search for the name alone. The map's side fixes its inner map in the same way.
            int16_t var = find_section(in.lookup_base, "var");
            key_cycle next{keys};
            for (auto _ : state)
                benchmark::DoNotOptimize(get_parameter(in.lookup_base, var, next().name.c_str()));
        });
        add(std::string("lookup_") + kind + "/map", [&in, &keys](benchmark::State& state) {
            const auto& var = in.lookup_map.at("var");
            key_cycle next{keys};
            for (auto _ : state)
                benchmark::DoNotOptimize(var.find(next().name));
        });
    }

    add("sections/tvx", [&in](benchmark::State& state) {
        key_cycle next{in.section_keys};
        for (auto _ : state) {
            const lookup& k = next();
            // Here the section changes from key to key, so finding it belongs to the time, on both
            // sides.
            int16_t s = find_section(in.sections_base, k.section.c_str());
            benchmark::DoNotOptimize(get_parameter(in.sections_base, s, k.name.c_str()));
        }
    });
    add("sections/map", [&in](benchmark::State& state) {
        key_cycle next{in.section_keys};
        for (auto _ : state) {
            const lookup& k = next();
            auto s = in.sections_map.find(k.section);
            benchmark::DoNotOptimize(s->second.find(k.name));
        }
    });

    static const char* const merge_names[] = {"merge_small", "merge_large"};
    for (int i = 0; i < 2; ++i) {
        // `i` is gone when the benchmarks run; the reference to the pair is what they capture.
        const auto& files = in.merge_files[static_cast<std::size_t>(i)];
        add(std::string(merge_names[i]) + "/tvx", [&files](benchmark::State& state) {
            for (auto _ : state) {
                message_base* base = load_messages(nullptr, files.first.c_str());
                base = load_messages(base, files.second.c_str());
                benchmark::DoNotOptimize(base);
                state.PauseTiming();
                free_messages(base);
                state.ResumeTiming();
            }
        });
        add(std::string(merge_names[i]) + "/inih_map", [&files](benchmark::State& state) {
            for (auto _ : state) {
                // The map is made with new so that it can be destroyed while the clock is stopped;
                // a local map would be destroyed at the end of the iteration, inside the measured
                // time.
                ini_map* map = new ini_map;
                ini_parse(files.first.c_str(), ini_store, map);
                ini_parse(files.second.c_str(), ini_store, map);
                benchmark::DoNotOptimize(map);
                state.PauseTiming();
                delete map;
                state.ResumeTiming();
            }
        });
    }

    add("chain/tvx", [&in](benchmark::State& state) {
        int16_t var = find_section(in.chain_base, "var");
        for (auto _ : state)
            benchmark::DoNotOptimize(get_parameter(in.chain_base, var, "CHAIN"));
    });
    add("chain/map", [&in](benchmark::State& state) {
        // The stored value already has every `+` resolved by ini_chain, so this side times a plain
        // search.
        const auto& var = in.chain_map.at("var");
        // Made once before the loop, so that no string is built from the literal in each
        // iteration.
        const std::string name = "CHAIN";
        for (auto _ : state)
            benchmark::DoNotOptimize(var.find(name));
    });

    add("name_match/tvx", [&in](benchmark::State& state) {
        // One iteration covers all pairs of pattern and name, 6 * 1000 in the full run, so the
        // time is that of the whole set and not of one match.
        for (auto _ : state)
            benchmark::DoNotOptimize(tvx_match_count(in));
    });
    add("name_match/fnmatch", [&in](benchmark::State& state) {
        for (auto _ : state)
            benchmark::DoNotOptimize(fnmatch_count(in));
    });

    add("dir_open/tvx", [&in](benchmark::State& state) {
        for (auto _ : state) {
            dir_list* list = dir_open(in.listing_pattern.c_str());
            benchmark::DoNotOptimize(list);
            // Closing stays inside the time, because the reference's vector is likewise built and
            // destroyed in each iteration.
            dir_close(list);
        }
    });
    add("dir_open/readdir", [&in](benchmark::State& state) {
        for (auto _ : state)
            benchmark::DoNotOptimize(readdir_listing(in));
    });

    add("lookup_small/tvx", [&in](benchmark::State& state) {
        key_cycle next{in.small_hits};
        for (auto _ : state)
            benchmark::DoNotOptimize(get_parameter(in.small_base, 0, next().name.c_str()));
    });
    add("lookup_small/map", [&in](benchmark::State& state) {
        const auto& var = in.small_map.at("var");
        key_cycle next{in.small_hits};
        for (auto _ : state)
            benchmark::DoNotOptimize(var.find(next().name));
    });

    static const char* const store_names[] = {"store_1k", "store_10k", "store_100k"};
    for (std::size_t i = 0; i < 3; ++i) {
        // `i` is captured by value, since the loop variable no longer exists when the function is
        // called.
        add(std::string(store_names[i]) + "/tvx", [&in, i](benchmark::State& state) {
            for (auto _ : state)
                if (store_messages(in.store_bases[i], in.store_files[i].c_str()) != 0)
                    state.SkipWithError("store_messages failed");
        });
        add(std::string(store_names[i]) + "/fwrite", [&in, i](benchmark::State& state) {
            // The reference writes a file beside the target and renames it over the target, so the
            // peer file is replaced in one step. Writing and renaming are both timed.
            const std::string temporary = in.store_peers[i] + ".tmp";
            for (auto _ : state)
                if (!write_raw(temporary, in.store_bytes[i]) ||
                    std::rename(temporary.c_str(), in.store_peers[i].c_str()) != 0)
                    state.SkipWithError("the reference's write failed");
        });
    }

    static const char* const many_names[] = {"merge_few", "merge_many"};
    for (std::size_t i = 0; i < 2; ++i) {
        const std::vector<std::string>& paths = in.merge_many[i];
        add(std::string(many_names[i]) + "/tvx", [&paths](benchmark::State& state) {
            for (auto _ : state) {
                // Each iteration starts from no base, so the first file creates it and every later
                // load merges into the result of the one before.
                message_base* base = nullptr;
                for (const std::string& path : paths)
                    base = load_messages(base, path.c_str());
                benchmark::DoNotOptimize(base);
                state.PauseTiming();
                free_messages(base);
                state.ResumeTiming();
            }
            // Shown beside the time in the report, so that the time of the merge can be related to
            // the number of its files.
            state.counters["files"] = static_cast<double>(paths.size());
        });
        add(std::string(many_names[i]) + "/inih_map", [&paths](benchmark::State& state) {
            for (auto _ : state) {
                ini_map* map = new ini_map;
                for (const std::string& path : paths)
                    ini_parse(path.c_str(), ini_store, map);
                benchmark::DoNotOptimize(map);
                state.PauseTiming();
                delete map;
                state.ResumeTiming();
            }
        });
    }

    static const char* const search_names[] = {"search_small", "search_large"};
    for (std::size_t i = 0; i < 2; ++i) {
        const std::string& list = in.search_lists[i];
        add(std::string(search_names[i]) + "/tvx", [&list](benchmark::State& state) {
            for (auto _ : state)
                benchmark::DoNotOptimize(bench_search(list));
        });
        add(std::string(search_names[i]) + "/stat", [&list](benchmark::State& state) {
            for (auto _ : state)
                benchmark::DoNotOptimize(stat_search(list));
        });
    }

    for (int depth : EXPAND_DEPTHS) {
        std::string name = "expand_" + std::to_string(depth);
        add(name + "/tvx", [depth](benchmark::State& state) {
            // The input is made before the loop; what is timed includes the filling of the field
            // and the trimming of the result, which every call of tvx_expand needs.
            const std::string input = expand_input(depth);
            for (auto _ : state)
                benchmark::DoNotOptimize(tvx_expand(input));
        });
        add(name + "/plain", [depth](benchmark::State& state) {
            const std::string input = expand_input(depth);
            for (auto _ : state)
                benchmark::DoNotOptimize(substitute(input.c_str()));
        });
    }

    // A batch of live blocks of a few sizes, released in the order they
    // were obtained: a lone block would time one heap address, and on this
    // hardware that alone changes the time of a pair by half.
    add("alloc/tvx", [](benchmark::State& state) {
        void* blocks[ALLOC_BATCH];
        for (auto _ : state) {
            for (int i = 0; i < ALLOC_BATCH; ++i)
                blocks[i] = Wmalloc(alloc_size(i));
            // Tells the compiler that the pointers are used, so it cannot drop blocks that are
            // obtained and released without being read. The libc side below needs this even more,
            // as compilers know malloc and free.
            benchmark::DoNotOptimize(blocks);
            for (int i = 0; i < ALLOC_BATCH; ++i)
                Wfree(blocks[i]);
        }
        // The time is that of the whole batch; dividing it by this counter gives the cost of
        // obtaining and releasing one block.
        state.counters["batch"] = ALLOC_BATCH;
    });
    add("alloc/libc", [](benchmark::State& state) {
        void* blocks[ALLOC_BATCH];
        for (auto _ : state) {
            for (int i = 0; i < ALLOC_BATCH; ++i)
                blocks[i] = std::malloc(alloc_size(i));
            benchmark::DoNotOptimize(blocks);
            for (int i = 0; i < ALLOC_BATCH; ++i)
                std::free(blocks[i]);
        }
    });

    // The heap a loaded file takes, per byte of the file: counters, not
    // times, so each runs once.
    add("memory/tvx", [&in](benchmark::State& state) {
        for (auto _ : state) {
            // The figure is the growth of the heap between the two readings, so nothing else may
            // be allocated or released between them. The base is freed after the second reading.
            std::size_t before = heap_in_use();
            message_base* base = load_messages(nullptr, in.memory_file.c_str());
            std::size_t after = heap_in_use();
            state.counters["per_file_byte"] =
                static_cast<double>(after - before) / in.memory_file_size;
            free_messages(base);
        }
    });
    add("memory/inih_map", [&in](benchmark::State& state) {
        for (auto _ : state) {
            std::size_t before = heap_in_use();
            // With new, the map object itself lies on the heap and is counted along with its
            // buckets, nodes and texts.
            ini_map* map = new ini_map;
            ini_parse(in.memory_file.c_str(), ini_store, map);
            std::size_t after = heap_in_use();
            state.counters["per_file_byte"] =
                static_cast<double>(after - before) / in.memory_file_size;
            delete map;
        }
    });
}

} // namespace

int main(int argc, char** argv) {
    const char* work = nullptr;
    bool small = false;
    // Arguments that are not consumed here are moved down over the gaps, starting behind the
    // program name: "p --tvx_small --x" becomes "p --x" with a count of 2.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--tvx_work=", 11) == 0)
            work = argv[i] + 11;
        else if (std::strcmp(argv[i], "--tvx_small") == 0)
            small = true;
        else
            argv[kept++] = argv[i];
    }
    // Must come before Initialize: the library would report the two flags handled above as
    // unrecognized and end the program.
    argc = kept;
    // Status 2 stands for wrong arguments or an unusable work directory, 1 for inputs that could
    // not be written or sides that differ.
    if (!work) {
        std::fprintf(stderr, "usage: tvx_bench --tvx_work=DIR [--tvx_small] [benchmark flags]\n");
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    // From here on relative file names lie in the work directory; prepare, the benchmarks and the
    // reference all use such names.
    if (chdir(work) != 0) {
        std::perror(work);
        return 2;
    }
    // A base of 100,000 lines is larger than the allocator's starting quota.
    Wsetlimit(0x7FFFFFFFu);

    // Lives until the end of main, as the registered functions refer to it.
    bench_inputs in;
    in.sizes = small ? small_sizes : full_sizes;
    if (!prepare(&in)) {
        std::fprintf(stderr, "tvx_bench: cannot write the inputs in %s\n", work);
        return 1;
    }
    // Times of two sides that give different answers would mean nothing, so none are taken.
    if (failed)
        return 1;
    register_all(in, small);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Freed after the run, because the lookup and store benchmarks use these bases to the last.
    free_messages(in.lookup_base);
    free_messages(in.sections_base);
    free_messages(in.chain_base);
    free_messages(in.small_base);
    for (message_base* base : in.store_bases)
        free_messages(base);
    return 0;
}
