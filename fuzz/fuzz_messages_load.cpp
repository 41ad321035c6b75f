// The message-file loader on any text.
//
// Input: the bytes of a message file. The file on disk is read as text, so
// the same base must come from reading the text those bytes stand for
// from memory: same sections, texts, origins, resolved values and reports,
// in a new base and merged into an empty one. A text that loads in a new
// base, stored with store_all_messages and loaded again, gives the same
// sections and texts; a merged one stored with store_messages and merged
// again gives the newest texts as written; a second store writes the same
// bytes as the first.
#include "fuzz/message_dump.h"
#include "fuzz/support.h"
#include "lib/environ.h"
#include "lib/messages.h"
#include "tests/support/support.h"

#include <cstring>

namespace {

std::string path_of(const char* name) {
    return fuzz_setup() + "\\" + name;
}

struct load_result {
    message_base* base;
    std::string dump;
    std::vector<std::string> errors;
    std::vector<std::string> fatals;
};

load_result finish(message_base* base) {
    load_result r{base, fuzz_dump(base, true), fuzz_reported().errors, fuzz_reported().fatals};
    fuzz_reported().clear();
    return r;
}

load_result from_memory(const std::string& text, const std::string& origin, bool merge) {
    message_text_source source{text.data(), text.size(), 0};
    message_base* into = merge ? new_messages() : nullptr;
    fuzz_reported().clear();
    return finish(
        load_messages_from(into, origin.c_str(), read_message_text, &source, get_variable));
}

load_result from_file(const std::string& path, bool merge) {
    message_base* into = merge ? new_messages() : nullptr;
    fuzz_reported().clear();
    return finish(load_messages(into, path.c_str()));
}

void expect_same_load(const char* what, const load_result& file, const load_result& memory) {
    fuzz_expect_equal(what, file.dump, memory.dump);
    std::string a, b;
    for (const std::string& e : file.errors)
        a += "E " + e + "\n";
    for (const std::string& e : file.fatals)
        a += "F " + e + "\n";
    for (const std::string& e : memory.errors)
        b += "E " + e + "\n";
    for (const std::string& e : memory.fatals)
        b += "F " + e + "\n";
    fuzz_expect_equal(what, a, b);
}

// A text as it reads back after a store. The format's own rule: a line's
// text ends at its last character that is not a blank, so blanks that end
// a text (those before a comment of its line) are stored with it but are
// not part of it when the stored file is read back.
std::string read_back(const std::string& text) {
    return fuzz_trim_end(text);
}

std::vector<fuzz_section> read_back(std::vector<fuzz_section> sections) {
    for (fuzz_section& s : sections)
        for (std::string& t : s.texts)
            t = read_back(t);
    return sections;
}

// New base: store_all_messages, then a new load of what it wrote.
void round_trip_new(message_base* base) {
    std::string stored = path_of("stored.cfg");
    if (store_all_messages(base, stored.c_str()) != 0)
        fuzz_fail("store_all_messages failed on a base loaded from a text");
    std::vector<fuzz_section> expected = read_back(fuzz_sections_of(base));
    fuzz_reported().clear();
    message_base* again = load_messages(nullptr, stored.c_str());
    if (!again || !fuzz_reported().fatals.empty())
        fuzz_fail("what store_all_messages wrote does not load again",
                  fuzz_escaped(read_bytes(stored)));
    fuzz_expect_equal("stored with store_all_messages and loaded again: the same base",
                      fuzz_dump(again, false), fuzz_dump(expected));
    // A base that read back whole stores the same bytes again.
    if (fuzz_dump(expected) == fuzz_dump(base, false)) {
        std::string first = read_bytes(stored);
        std::string second_path = path_of("again.cfg");
        if (store_all_messages(again, second_path.c_str()) != 0)
            fuzz_fail("store_all_messages failed on a stored base loaded again");
        fuzz_expect_equal("a second store_all_messages writes the same bytes",
                          read_bytes(second_path), first);
    }
    free_messages(again);
}

// Merged base of the file `path`: store_messages into the same file, then
// merged again into an empty base.
void round_trip_merged(message_base* base, const std::string& path) {
    std::vector<fuzz_section> newest = fuzz_sections_as_written(base);
    std::vector<fuzz_section> expected;
    for (const fuzz_section& s : newest) {
        if (s.texts.empty())
            continue;
        fuzz_section written{s.name, {}};
        for (const std::string& t : s.texts)
            written.texts.push_back(read_back(t));
        expected.push_back(written);
    }
    if (store_messages(base, path.c_str()) != 0)
        fuzz_fail("store_messages failed on a merged base");
    fuzz_reported().clear();
    message_base* again = load_messages(new_messages(), path.c_str());
    if (!again || !fuzz_reported().fatals.empty())
        fuzz_fail("what store_messages wrote does not merge again", fuzz_escaped(read_bytes(path)));
    std::vector<fuzz_section> got = fuzz_sections_as_written(again);
    fuzz_expect_equal("stored with store_messages and merged again: the newest texts as written",
                      fuzz_dump(got), fuzz_dump(expected));
    free_messages(again);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz_setup();
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::string text = fuzz_text_read_back(bytes);
    std::string path = path_of("input.cfg");
    if (!write_bytes(path, bytes))
        fuzz_fail("cannot write the input file");

    for (int merge = 0; merge < 2; ++merge) {
        load_result memory = from_memory(text, path, merge != 0);
        load_result file = from_file(path, merge != 0);
        expect_same_load(merge ? "merged from a file and from memory: the same base"
                               : "loaded from a file and from memory: the same base",
                         file, memory);
        if (memory.base && !merge)
            round_trip_new(memory.base);
        else if (memory.base)
            round_trip_merged(file.base, path);
        free_messages(memory.base);
        free_messages(file.base);
    }
    return 0;
}
