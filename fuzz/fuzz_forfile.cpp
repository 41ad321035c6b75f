// The file search along directory lists (lib/forfile) in a small tree.
//
// The process works in a scratch directory that holds a\x.cfg,
// a\log12.txt, b\x.cfg, b\y.cfg, an empty c and d\sub\z.cfg; the path
// variables P and Q list "a;b\" and "c,d\sub", the variable A is "a".
//
// Input: part 0 is a directory list, part 1 a file name, part 2 a path for
// resolve_path and a pattern for the listing handles (each up to its first
// zero byte); the first byte of part 3 gives the length of the fields.
// Every list, field and buffer is a heap block of exactly its size.
//
// search_path_list against a model of the search: the file field expanded
// and folded (a failure returned as it is), the list expanded likewise and
// cut into elements at spaces, commas and semicolons, each element without
// one trailing separator, the room test per element, the first candidate
// that dir_exists finds, else the first candidate with EXP_NOT_FOUND.
// resolve_path and resolve_path_field split their text at the last
// component holding a `?` and give what search_path_list gives on the two
// parts, or the expanded text and whether it exists. path_exists gives what
// dir_exists gives on the expanded path. The listing handles give the names
// dir_open lists, in order, and leave the status alone where they should.
// Nothing reports a fatal error.
#include "fuzz/support.h"
#include "lib/dirfuns.h"
#include "lib/expand.h"
#include "lib/forfile.h"
#include "platform/platform.h"
#include "tests/support/support.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

const int unset = 777;

// The search tree; made on the first call.
const std::string& make_tree() {
    static std::string root;
    if (!root.empty())
        return root;
    root = fuzz_setup() + "\\search";
    const char* directories[] = {"", "\\a", "\\b", "\\c", "\\d", "\\d\\sub"};
    for (const char* d : directories)
        plat_mkdir((root + d).c_str());
    const char* files[] = {"\\a\\x.cfg", "\\a\\log12.txt", "\\b\\x.cfg", "\\b\\y.cfg",
                           "\\d\\sub\\z.cfg"};
    for (const char* f : files)
        if (!write_bytes(root + f, "[s]\r\n"))
            fuzz_fail("cannot lay out the search tree");
    plat_setenv("PPATH", "a;b\\");
    plat_setenv("QPATH", "c,d\\sub");
    plat_setenv("A", "a");
    return root;
}

std::string padded_field(const std::string& text, int length) {
    std::string f = text.substr(0, static_cast<std::size_t>(length));
    f.resize(static_cast<std::size_t>(length), ' ');
    return f;
}

std::string significant(const std::string& field) {
    return field.substr(
        0, static_cast<std::size_t>(field_length(field.data(), static_cast<int>(field.size()))));
}

// The search as its rules say, on a file field of `length`.
struct search_result {
    int status;
    std::string field;
};

search_result model_search(const std::string& list, const std::string& file_field) {
    int length = static_cast<int>(file_field.size());
    if (list.size() > FORFILE_LIST_MAX)
        return {EXP_TOO_LONG, file_field};
    fuzz_block file(file_field);
    int status;
    expand_path(file.data(), &status, length);
    search_result r{status, file.bytes()};
    if (status != 0)
        return r;
    std::string name = significant(r.field);
    fuzz_block expanded(padded_field(list.c_str(), FORFILE_LIST_FIELD));
    expand_path(expanded.data(), &status, FORFILE_LIST_FIELD);
    if (status != 0)
        return {status, r.field};
    std::string directories = significant(expanded.bytes());
    std::string first;
    const char separators[] = " ,;";
    for (std::size_t begin = directories.find_first_not_of(separators); begin != std::string::npos;
         begin = directories.find_first_not_of(separators, begin)) {
        std::size_t end =
            std::min(directories.find_first_of(separators, begin), directories.size());
        std::string directory = directories.substr(begin, end - begin);
        begin = end;
        if (directory.back() == '/' || directory.back() == '\\')
            directory.pop_back();
        if (static_cast<int>(directory.size() + name.size() + 1) > length)
            return {EXP_NO_ROOM, r.field};
        std::string candidate = directory + "\\" + name;
        if (dir_exists(candidate.c_str()))
            return {0, padded_field(candidate, length)};
        if (first.empty())
            first = candidate;
    }
    return {EXP_NOT_FOUND, first.empty() ? r.field : padded_field(first, length)};
}

search_result real_search(const std::string& list, const std::string& file_field) {
    fuzz_block list_block(list);
    fuzz_block file(file_field);
    int status = unset;
    search_path_list(list_block.data(), list_block.size(), file.data(), file.size(), &status);
    return {status, file.bytes()};
}

void expect_same(const char* what, const search_result& got, const search_result& expected) {
    if (got.status != expected.status)
        fuzz_fail(what, "status " + std::to_string(got.status) + " instead of " +
                            std::to_string(expected.status));
    fuzz_expect_equal(what, got.field, expected.field);
}

// The split of resolve_path: the list up to and including the last
// component that holds a `?`, when a component follows it.
bool split_at_question(const std::string& text, std::string* list, std::string* name) {
    std::vector<std::size_t> ends; // where each component ends
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '/' || text[i] == '\\')
            ends.push_back(i);
    ends.push_back(text.size());
    for (std::size_t k = ends.size(); k-- > 0;) {
        std::size_t begin = k == 0 ? 0 : ends[k - 1] + 1;
        if (text.substr(begin, ends[k] - begin).find('?') == std::string::npos)
            continue;
        if (k + 1 == ends.size())
            return false;
        *list = text.substr(0, ends[k]);
        *name = text.substr(ends[k] + 1);
        return true;
    }
    return false;
}

void check_resolve(const std::string& text, int size) {
    fuzz_block buffer(static_cast<std::size_t>(size) + 1, 'q');
    std::string cut = text.substr(0, static_cast<std::size_t>(size));
    std::memcpy(buffer.data(), cut.c_str(), cut.size() + 1);
    int status = resolve_path(buffer.data(), size);
    std::string got = buffer.bytes().substr(0, buffer.bytes().find('\0'));
    std::string list, name;
    int expected;
    std::string expected_text = cut; // the buffer untouched
    if (cut.size() >= FORFILE_RESOLVE_TEXT) {
        expected = EXP_TOO_LONG;
    } else if (!split_at_question(cut, &list, &name)) {
        if (cut.find('?') != std::string::npos) {
            expected = EXP_QUESTION_LAST;
        } else {
            fuzz_block copy(buffer.size(), 'q');
            std::memcpy(copy.data(), cut.c_str(), cut.size() + 1);
            expected = expand_path_text(copy.data(), copy.size());
            expected_text = copy.bytes().substr(0, copy.bytes().find('\0'));
            if (expected == 0 && !dir_exists(expected_text.c_str()))
                expected = EXP_NOT_FOUND;
        }
    } else if (static_cast<int>(name.size()) >= size) {
        expected = EXP_NO_ROOM;
    } else {
        search_result r = model_search(list, padded_field(name, size));
        expected = r.status;
        expected_text = significant(r.field);
    }
    if (status != expected)
        fuzz_fail("resolve_path gives another status than its parts",
                  fuzz_escaped(cut) + ": " + std::to_string(status));
    fuzz_expect_equal("resolve_path gives what its parts give", got, expected_text);
}

void check_listing(const std::string& pattern, int length) {
    listing_handle handle = nullptr;
    int status = unset;
    fuzz_block pattern_block(pattern);
    listing_open(&handle, pattern_block.data(), pattern_block.size(), &status);
    if (status != 0) {
        if (handle)
            fuzz_fail("a listing that failed to open gives a handle");
        return;
    }
    fuzz_block expanded(padded_field("", 128));
    int expand_status;
    expand_path_copy(pattern.data(), static_cast<int>(pattern.size()), expanded.data(), 128,
                     &expand_status);
    dir_list* expected = dir_open(significant(expanded.bytes()).c_str());
    int count = -1;
    status = unset;
    listing_count(handle, &count, &status);
    if (status != unset || count != dir_count(expected))
        fuzz_fail("listing_count gives another count than dir_open, or sets the status");
    while (const char* name = dir_next(expected)) {
        fuzz_block field(static_cast<std::size_t>(length), 'n');
        status = unset;
        listing_next(&handle, field.data(), length, &status);
        bool fits = static_cast<int>(std::strlen(name)) <= length;
        if (status != (fits ? unset : EXP_NO_ROOM))
            fuzz_fail("listing_next gives another status than the name's length says");
        fuzz_expect_equal("listing_next gives the next name dir_open lists", field.bytes(),
                          padded_field(fits ? name : "", length));
    }
    dir_close(expected);
    fuzz_block field(static_cast<std::size_t>(length), 'n');
    status = unset;
    listing_next(&handle, field.data(), length, &status);
    if (status != EXP_NO_LISTING || handle)
        fuzz_fail("listing_next after the last name does not close the listing");
    status = unset;
    listing_close(&handle, &status);
    if (status != EXP_NO_LISTING)
        fuzz_fail("listing_close without a listing is not EXP_NO_LISTING");
}

// The tree is the current directory while an input runs, and only then:
// libFuzzer's own paths may be relative to the directory it was started in.
class in_tree {
  public:
    in_tree() {
        if (plat_getcwd(home_, sizeof home_) != 0 || plat_chdir(make_tree().c_str()) != 0)
            fuzz_fail("cannot work in the search tree");
        fuzz_on_failure(home_);
    }
    ~in_tree() {
        plat_chdir(home_);
        fuzz_on_failure(nullptr);
    }
    in_tree(const in_tree&) = delete;
    in_tree& operator=(const in_tree&) = delete;

  private:
    char home_[4096];
};

} // namespace

namespace {

// Whether a text names anything beyond the scratch tree: a separator at
// its start or after a list separator, a drive, or a `..`.
bool leaves_the_tree(const std::string& text) {
    if (text.find("..") != std::string::npos || text.find(':') != std::string::npos)
        return true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool start = i == 0 || text[i - 1] == ' ' || text[i - 1] == ',' || text[i - 1] == ';';
        if (start && (text[i] == '\\' || text[i] == '/'))
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    in_tree tree;
    static bool seen = dir_exists("b\\y.cfg") && !dir_exists("a\\y.cfg") && dir_exists("d\\*");
    if (!seen)
        fuzz_fail("the search tree is not what the target lays out");
    fuzz_parts input = fuzz_split(data, size);
    std::string list = input.at(0).c_str();
    std::string name = input.at(1).c_str();
    std::string path = input.at(2).c_str();
    int length = 1 + static_cast<int>(input.byte(3, 40) % 200);
    if (list.size() > 500 || name.size() > 300 || path.size() > 500)
        return 0;
    // Only the scratch tree holds still while a run compares two listings:
    // a name that reaches outside it (a leading separator, as in \\TMP\x,
    // which POSIX resolves to /tmp) may list what other processes change.
    if (leaves_the_tree(list) || leaves_the_tree(name) || leaves_the_tree(path))
        return 0;
    fuzz_reported().clear();

    std::string file_field = padded_field(name, length);
    expect_same("search_path_list searches as its rules say", real_search(list, file_field),
                model_search(list, file_field));

    check_resolve(path, length);
    check_resolve(path, FORFILE_RESOLVE_TEXT + 10);

    // resolve_path_field without a split: the whole text expanded into the
    // destination, then tested.
    std::string list_part, name_part;
    std::string source = path.substr(0, FORFILE_RESOLVE_FIELD - 1);
    fuzz_block from(source);
    fuzz_block to(static_cast<std::size_t>(length), 'd');
    int status = unset;
    resolve_path_field(from.data(), from.size(), to.data(), to.size(), &status);
    if (static_cast<int>(significant(source).size()) < FORFILE_RESOLVE_FIELD &&
        split_at_question(significant(source), &list_part, &name_part)) {
        if (static_cast<int>(name_part.size()) <= length)
            expect_same("resolve_path_field gives what search_path_list gives on its parts",
                        {status, to.bytes()},
                        model_search(list_part, padded_field(name_part, length)));
    } else if (static_cast<int>(significant(source).size()) <= length) {
        fuzz_block expected(static_cast<std::size_t>(length), 'd');
        int expected_status;
        expand_path_copy(from.data(), from.size(), expected.data(), expected.size(),
                         &expected_status);
        if (expected_status == 0 && !dir_exists(significant(expected.bytes()).c_str()))
            expected_status = EXP_NOT_FOUND;
        expect_same("resolve_path_field gives the expanded path and whether it exists",
                    {status, to.bytes()}, {expected_status, expected.bytes()});
    }

    fuzz_block exists_field(padded_field(path, length));
    status = unset;
    path_exists(exists_field.data(), exists_field.size(), &status);
    std::string wanted = significant(exists_field.bytes());
    int expected_status;
    if (wanted.size() > FORFILE_PATH_MAX) {
        expected_status = EXP_NO_ROOM;
    } else {
        fuzz_block expanded(padded_field(wanted, FORFILE_PATH_MAX + 1));
        expand_path(expanded.data(), &expected_status, expanded.size());
        if (expected_status == 0 && !dir_exists(significant(expanded.bytes()).c_str()))
            expected_status = EXP_NOT_FOUND;
    }
    if (status != expected_status)
        fuzz_fail("path_exists gives another status than dir_exists on the expanded path");

    check_listing(path, length);
    if (!fuzz_reported().fatals.empty())
        fuzz_fail("a fatal report", fuzz_reported().fatals[0]);
    return 0;
}
