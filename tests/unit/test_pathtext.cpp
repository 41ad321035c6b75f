// The path record (split, join, components, tilde names) and the text
// functions: field limits and their codes, the cutting family and its
// shared area, case folding of A to Z only, bounded copies; the shared
// character helpers that walk a directory list and trim a text.
#include "lib/chartext.h"
#include "lib/fileutil.h"
#include "lib/tvxerr.h"
#include "tests/fixtures/refused_new.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// ------------------------------------------------------------ path_split

struct split_case {
    std::string full;
    int code;
    // These are bare pointers, so a text built at run time, such as `n63`, must be a named local
    // that outlives the table. A temporary string's `c_str()` would dangle once the table is
    // built.
    const char* drive;
    const char* directory;
    const char* name;
    const char* extension;
};

// Every field starts as "old" so that a field the split does not reach
// shows its old value.
path_parts record_of(const std::string& full) {
    path_parts p;
    // Clears the bytes behind each short text as well, so no field holds indeterminate bytes after
    // the `strcpy` calls below.
    std::memset(&p, 0, sizeof p);
    std::strcpy(p.drive, "o:");
    std::strcpy(p.directory, "old");
    std::strcpy(p.name, "old");
    std::strcpy(p.extension, "old");
    // This copy is unbounded: a new case must fit `full`. The longest case here is 515 characters:
    // "C:", a directory of 512 and "x".
    std::strcpy(p.full, full.c_str());
    return p;
}

// The codes and the surviving "old" values together fix the order in which the fields are filled:
// drive, directory, extension, name. A bad extension leaves the name old, while a bad name already
// shows the new ".txt".
TEST(PathSplit, FieldsAndCodes) {
    // Each pair straddles a field's limit: a name of 63 characters fits and 64 does not. The same
    // holds for 31 and 32 in the extension, its dot counted, and for 511 and 512 in the directory,
    // both backslashes counted.
    const std::string n63(63, 'n'), n64(64, 'n');
    const std::string e31 = "." + std::string(30, 'e'), e32 = "." + std::string(31, 'e');
    const std::string d511 = "\\" + std::string(509, 'd') + "\\";
    const std::string d512 = "\\" + std::string(510, 'd') + "\\";
    const split_case cases[] = {
        {"C:\\work\\environ.cfg", 0, "C:", "\\work\\", "environ", ".cfg"},
        {"archive.tar.gz", 0, "", "", "archive.tar", ".gz"},
        {"C:file.txt", 0, "C:", "", "file", ".txt"},
        {"C:\\dir.d\\file", 0, "C:", "\\dir.d\\", "file", ""},
        {"", 0, "", "", "", ""},
        {"\\", 0, "", "\\", "", ""},
        {"C:", 0, "C:", "", "", ""},
        {"dir\\.profile", 0, "", "dir\\", "", ".profile"},
        {"a\\b\\c.", 0, "", "a\\b\\", "c", "."},
        {"C:\\" + n63 + e31, 0, "C:", "\\", n63.c_str(), e31.c_str()},
        {d511 + "x", 0, "", d511.c_str(), "x", ""},
        // Too long: the fields before the failing one are new, the rest old.
        {"AB:\\x", FERR_DRIVE, "o:", "old", "old", "old"},
        {"C:" + d512 + "x", FERR_DIRECTORY, "C:", "old", "old", "old"},
        {"C:\\w\\x" + e32, FERR_EXTENSION, "C:", "\\w\\", "old", "old"},
        {"C:\\w\\" + n64 + ".txt", FERR_NAME, "C:", "\\w\\", "old", ".txt"},
        {"C:\\w\\" + n64, FERR_NAME, "C:", "\\w\\", "old", ""},
    };
    for (const split_case& c : cases) {
        SCOPED_TRACE(c.full.substr(0, 80));
        path_parts p = record_of(c.full);
        EXPECT_EQ(path_split(&p), c.code);
        EXPECT_STREQ(p.drive, c.drive);
        EXPECT_STREQ(p.directory, c.directory);
        EXPECT_STREQ(p.name, c.name);
        EXPECT_STREQ(p.extension, c.extension);
        // Only a complete split can be joined back; after a failure the record mixes new fields
        // with old ones.
        if (c.code == 0) {
            // Overwrites the path so that the comparison below passes only if `path_join` rebuilds
            // it from the four fields.
            std::strcpy(p.full, "garbage");
            EXPECT_EQ(path_join(&p), 0);
            EXPECT_EQ(p.full, c.full);
        }
    }
}

// The fields are set by hand, with no split before, so the join cannot depend on anything
// `path_split` left in the record. The directory brings its own backslashes; the join adds no
// separator.
TEST(PathSplit, JoinBuildsFullFromTheFields) {
    path_parts p = record_of("");
    std::strcpy(p.drive, "D:");
    std::strcpy(p.directory, "\\tmp\\");
    std::strcpy(p.name, "x");
    std::strcpy(p.extension, ".bak");
    EXPECT_EQ(path_join(&p), 0);
    EXPECT_STREQ(p.full, "D:\\tmp\\x.bak");
}

// ------------------------------------------------- components and tildes

TEST(PathComponent, KindsAndFailures) {
    const char* path = "C:\\work\\environ.cfg";
    const struct {
        // Kinds outside the six named ones, here 6 and -1, give an empty text and not a null
        // pointer, so a caller may use the result as a string without a check.
        int kind;
        const char* result;
    } cases[] = {
        {PATH_DRIVE, "C:"},
        {PATH_DRIVE_DIR, "C:\\work\\"},
        {PATH_DIR, "\\work\\"},
        {PATH_NAME_EXT, "environ.cfg"},
        {PATH_NAME, "environ"},
        {PATH_EXT, ".cfg"},
        {6, ""},
        {-1, ""},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(path_component(path, c.kind), c.result) << "kind " << c.kind;

    // The longest path whose fields all fit, and one past the 610 limit.
    std::string longest =
        "C:\\" + std::string(509, 'd') + "\\" + std::string(63, 'n') + "." + std::string(30, 'e');
    // 2 for the drive, 511 for the directory, 63 for the name and 31 for the extension make 607.
    // The check guards the sum: if a part were miscounted, the case would no longer sit at the
    // limits of the fields.
    ASSERT_EQ(longest.size(), 607u);
    EXPECT_STREQ(path_component(longest.c_str(), PATH_NAME), std::string(63, 'n').c_str());
    EXPECT_STREQ(path_component(std::string(611, 'x').c_str(), PATH_DRIVE), "");
    // The drive is too long for its field, so the split fails and even the directory, which would
    // fit, is given as empty.
    EXPECT_STREQ(path_component("AB:\\x", PATH_DIR), "");
    EXPECT_STREQ(path_component(nullptr, PATH_DIR), "");
}

TEST(PathComponent, ResultsLiveInTheirOwnAreas) {
    // Both pointers are held across later calls on purpose. If `path_tilde_name` or `text_upto`
    // wrote into the area of an earlier result, the comparisons at the end would see the changed
    // bytes.
    const char* dir = path_component("C:\\work\\environ.cfg", PATH_DIR);
    const char* tilde = path_tilde_name("D:\\x\\y.z");
    // Neither the cutting functions nor the tilde record overwrite them.
    ASSERT_NE(text_upto("k:v", ':', 1), nullptr);
    EXPECT_STREQ(dir, "\\work\\");
    EXPECT_STREQ(tilde, "D:\\x\\~.z");
}

TEST(PathComponent, AResultCanBeTakenApartAgain) {
    // A result is the path of the next call: the areas it lives in are
    // written only after it has been copied.
    const char* path = "C:\\work\\environ.cfg";
    // The inner call's result is the argument of the outer one, so input and output may share an
    // area. Clearing or filling that area before reading the argument would lose the path.
    EXPECT_STREQ(path_component(path_component(path, PATH_NAME_EXT), PATH_EXT), ".cfg");
    EXPECT_STREQ(path_component(path_component(path, PATH_DRIVE_DIR), PATH_DIR), "\\work\\");
    // The intermediate "\\work\\" has no drive any more, so asking for drive and directory gives
    // the directory alone.
    EXPECT_STREQ(path_component(path_component(path, PATH_DIR), PATH_DRIVE_DIR), "\\work\\");
    // A second pass replaces the `~` by another `~`, so the result stays the same.
    EXPECT_STREQ(path_tilde_name(path_tilde_name(path)), "C:\\work\\~nviron.cfg");
}

// What the path functions give for one path, in fixed areas: taking
// them needs no heap.
struct path_results {
    // The rows follow the order of `kinds` in `take_path_results`, not the values of the
    // constants: row 1 is drive and directory, row 4 the name.
    char component[6][PATH_FULL_MAX + 1];
    char tilde[PATH_FULL_MAX + 1];
    path_parts parts;
    int split, join;
};

// Runs without the heap when called under `refused_new::after`, so nothing here may build a
// `std::string` or use a gtest assertion. Each result is copied out at once, because the next call
// may reuse the area it lies in.
void take_path_results(const char* path, path_results* r) {
    const int kinds[] = {PATH_DRIVE, PATH_DRIVE_DIR, PATH_DIR, PATH_NAME_EXT, PATH_NAME, PATH_EXT};
    for (int k = 0; k < 6; ++k)
        text_copy_bounded(r->component[k], path_component(path, kinds[k]), PATH_FULL_MAX + 1);
    text_copy_bounded(r->tilde, path_tilde_name(path), PATH_FULL_MAX + 1);
    std::memset(&r->parts, 0, sizeof r->parts);
    text_copy_bounded(r->parts.full, path, sizeof r->parts.full);
    r->split = path_split(&r->parts);
    // Emptied so that the joined path seen by the caller comes from the fields and not from the
    // copy made above.
    r->parts.full[0] = '\0';
    r->join = path_join(&r->parts);
}

TEST(PathComponent, PathsLongerThanAShortTextNeedNoHeap) {
    // The path functions work in their own areas: on a path far longer
    // than a text kept without a heap block they give, with a heap that
    // refuses every request, what they give with one that grants.
    const std::string dir = "D:\\" + std::string(200, 'd') + "\\" + std::string(40, 'e') + "\\";
    // 305 characters in all: 245 of directory with its drive, 50 of name and 10 of extension. That
    // is long for a short text, yet each part stays within its field.
    const std::string path = dir + std::string(50, 'n') + ".extension";
    // Static storage keeps these large records off the stack, and they need no heap either.
    static path_results granted, refused;
    take_path_results(path.c_str(), &granted);
    {
        // The refusal lasts for this block only. The assertions and the strings built after it
        // need the heap again.
        refused_new::after no_heap(0);
        take_path_results(path.c_str(), &refused);
    }
    // Equal results alone would not show that a request was refused and then worked around, so the
    // refusals are checked as well.
    EXPECT_FALSE(refused_new::refused());
    EXPECT_STREQ(granted.component[1], dir.c_str());
    EXPECT_STREQ(granted.component[4], std::string(50, 'n').c_str());
    EXPECT_EQ(granted.split, 0);
    EXPECT_EQ(granted.join, 0);
    EXPECT_EQ(granted.parts.full, path);
    for (int k = 0; k < 6; ++k)
        EXPECT_STREQ(refused.component[k], granted.component[k]) << k;
    EXPECT_STREQ(refused.tilde, granted.tilde);
    EXPECT_EQ(refused.split, granted.split);
    EXPECT_EQ(refused.join, granted.join);
    EXPECT_STREQ(refused.parts.full, granted.parts.full);
    EXPECT_STREQ(refused.parts.directory, granted.parts.directory);
}

TEST(PathTildeName, ReplacesTheFirstCharacterOfTheName) {
    // With an empty name there is no character to replace and the `~` becomes the name:
    // "C:\\work\\" gives "C:\\work\\~", and ".cfg" gives "~.cfg". A path that cannot be split
    // gives an empty text.
    const struct {
        const char* path;
        const char* result;
    } cases[] = {
        {"C:\\work\\environ.cfg", "C:\\work\\~nviron.cfg"},
        {"C:\\work\\", "C:\\work\\~"},
        {"a.b", "~.b"},
        {".cfg", "~.cfg"},
        {"AB:\\x", ""},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(path_tilde_name(c.path), c.result) << c.path;
    EXPECT_STREQ(path_tilde_name(std::string(611, 'x').c_str()), "");
}

// ------------------------------------------------------ cutting functions

TEST(TextCut, FindNth) {
    // A positive `n` counts from the left, starting at 1; zero or a negative `n` means the last
    // occurrence. In "a,b,c" the commas are at 1 and 3, so both 0 and -4 give 3. The terminator is
    // not part of the text: looking for '\0' finds nothing.
    const struct {
        const char* text;
        char c;
        int n;
        int index;
    } cases[] = {
        {"a,b,c", ',', 1, 1},  {"a,b,c", ',', 2, 3},  {"a,b,c", ',', 0, 3},
        {"a,b,c", ',', -4, 3}, {"a,b,c", ',', 3, -1}, {"abc", ',', 0, -1},
        {"", ',', 1, -1},      {",", ',', 1, 0},      {"abc", '\0', 0, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text_find_nth(c.text, c.c, c.n), c.index) << c.text << " n=" << c.n;
    EXPECT_EQ(text_find_nth(nullptr, ',', 1), -1);
}

TEST(TextCut, Substring) {
    // Both bounds are included and may come in either order: 2 and 0 take "abc". A bound of -1
    // stands for the end of the text, so -1 and 1 take "bc", but -2 is refused. An index equal to
    // the length is accepted and gives "", one beyond it gives null.
    const struct {
        const char* text;
        int a, b;
        const char* result; // null: no result
    } cases[] = {
        {"abc", 2, 0, "abc"},   {"abc", -1, 1, "bc"},    {"abc", 1, 1, "b"},  {"abc", 3, 3, ""},
        {"abc", 0, 4, nullptr}, {"abc", -2, 1, nullptr}, {"", 0, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.a) + " " + std::to_string(c.b));
        const char* r = text_substring(c.text, c.a, c.b);
        if (c.result)
            EXPECT_STREQ(r, c.result);
        else
            EXPECT_EQ(r, nullptr);
    }
    EXPECT_EQ(text_substring(nullptr, 0, 0), nullptr);
    // The limit applies to the source and not to the cut: from 1025 characters even a cut of two
    // is refused.
    std::string t1024(1024, 'x'), t1025(1025, 'x');
    const char* whole = text_substring(t1024.c_str(), 0, -1);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(std::string(whole), t1024);
    EXPECT_EQ(text_substring(t1025.c_str(), 0, 1), nullptr);
}

TEST(TextCut, TheFourCuttingFunctions) {
    typedef const char* (*cut_fn)(const char*, char, int);
    // `upto` and `from` keep the separator, `before` and `after` drop it. The two ends differ:
    // nothing in front of the separator gives null ("=x"), while nothing behind it gives an empty
    // text ("key=").
    const struct {
        const char* what;
        cut_fn fn;
        const char* text;
        char c;
        int n;
        const char* result; // null: no result
    } cases[] = {
        {"upto", text_upto, "a,b,c", ',', 2, "a,b,"},
        {"upto", text_upto, "a,b,c", ',', 0, "a,b,"},
        {"upto", text_upto, "abc", ',', 1, nullptr},
        {"from", text_from, "a,b,c", ',', 2, ",c"},
        {"from", text_from, "a,b,c", ',', 1, ",b,c"},
        {"from", text_from, "a,b,c", ',', 3, nullptr},
        {"before", text_before, "a,b,c", ',', -1, "a,b"},
        {"before", text_before, "=x", '=', 1, nullptr},
        {"before", text_before, "", '=', 1, nullptr},
        {"after", text_after, "a,b,c", ',', 1, "b,c"},
        {"after", text_after, "key=", '=', 1, ""},
        {"after", text_after, "key", '=', 1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " of " + c.text + " n=" + std::to_string(c.n));
        const char* r = c.fn(c.text, c.c, c.n);
        if (c.result)
            EXPECT_STREQ(r, c.result);
        else
            EXPECT_EQ(r, nullptr);
    }
    // A cut of a cut: the input lies in the area the result goes to.
    EXPECT_STREQ(text_upto(text_upto("a,b,c", ',', 2), ',', 1), "a,");
    EXPECT_STREQ(text_after(text_after("a,b,c", ',', 1), ',', 1), "c");
    // The inner cut gives "=v=w"; with 0 the outer one stops before the last `=`, at index 2,
    // which leaves "=v".
    EXPECT_STREQ(text_before(text_from("k=v=w", '=', 1), '=', 0), "=v");
    // The comma is the last of the 1025 characters, so the separator is there to be found and the
    // null can only come from the length.
    std::string t1025(1024, 'x');
    t1025 += ",";
    EXPECT_EQ(text_upto(t1025.c_str(), ',', 1), nullptr);
}

// ----------------------------------------------------- other text functions

TEST(TextFunctions, CopyBoundedNeverPassesSize) {
    // The buffer is larger than the size passed, so the X bytes from index 5 on show any write
    // past the limit. Comparing all 8 bytes as a `std::string` also sees what lies behind the
    // terminator.
    char buf[8];
    std::memset(buf, 'X', sizeof buf);
    text_copy_bounded(buf, "abcdefghij", 5);
    EXPECT_EQ(std::string(buf, 8), std::string("abcd\0XXX", 8));
    // The shorter copy fills the rest of the 5 bytes with zeros; without the filling, the "d" of
    // the copy before would still be there.
    text_copy_bounded(buf, "ab", 5);
    EXPECT_EQ(std::string(buf, 8), std::string("ab\0\0\0XXX", 8));
    text_copy_bounded(buf, nullptr, 8);
    EXPECT_EQ(std::string(buf, 8), std::string(8, '\0'));
    // With size 0 not even a terminator may be written, as there is no room for it.
    buf[0] = 'Y';
    text_copy_bounded(buf, "abc", 0);
    EXPECT_EQ(buf[0], 'Y');
}

TEST(TextFunctions, ReplaceAll) {
    // Matches are taken from the left and do not overlap: in "aaa" the first two characters become
    // "b" and the third stays, giving "ba". An empty pattern matches nothing and leaves the text
    // as it is.
    const struct {
        const char* source;
        const char* pattern;
        const char* replacement;
        const char* result;
    } cases[] = {
        {"a.b.c", ".", "::", "a::b::c"},
        {"abc", "x", "y", "abc"},
        {"aaa", "aa", "b", "ba"},
        {"", "a", "b", ""},
        {"xx", "x", "", ""},
        {"abc", "", "Z", "abc"},
        {"$A/$A", "$A", "val", "val/val"},
        // Longer than any text kept without a heap block.
        {"$A/$A/$A/$A", "$A", "a longer value",
         "a longer value/a longer value/a longer value/"
         "a longer value"},
        {"<<a>><<b>><<c>><<d>>", "<<", "<", "<a>><b>><c>><d>>"},
        {"aaaaaaaaaaaaaaaaaaaaa", "aa", "bbb", "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbba"},
        {"C:\\Program Files\\Tavrix\\bin", "\\", "\\\\", "C:\\\\Program Files\\\\Tavrix\\\\bin"},
    };
    // Into another buffer and in place, with a heap that refuses every
    // request: the replacement needs no memory of its own.
    for (const auto& c : cases) {
        // In place, a replacement longer than its pattern must not overwrite source characters
        // that have not been read yet; "a.b.c" growing to "a::b::c" is such a case.
        for (bool in_place : {false, true}) {
            SCOPED_TRACE(std::string(c.source) + " / " + c.pattern +
                         (in_place ? ", in place" : ""));
            // The function is given no size, so this buffer must hold the longest result of the
            // table and its terminator.
            char dest[128];
            std::memset(dest, 'X', sizeof dest);
            if (in_place)
                std::strcpy(dest, c.source);
            const char* source = in_place ? dest : c.source;
            char* result;
            {
                refused_new::after no_heap(0);
                result = text_replace_all(dest, source, c.pattern, c.replacement);
            }
            EXPECT_EQ(result, dest);
            EXPECT_STREQ(dest, c.result);
        }
    }
    char same[32] = "$A-$A";
    text_replace_all(same, same, "$A", "value");
    EXPECT_STREQ(same, "value-value");
}

// Both functions return 0 when there is no last character. Setting '\0' also returns 0, but
// shortens the text: "dirX" becomes "dir". On an empty text nothing may be written, since the last
// character would lie before its start.
TEST(TextFunctions, LastCharacter) {
    EXPECT_EQ(text_last_char(""), 0);
    EXPECT_EQ(text_last_char(nullptr), 0);
    EXPECT_EQ(text_last_char("dir\\"), '\\');
    char text[] = "dir\\";
    char empty[] = "";
    EXPECT_EQ(text_set_last_char(text, 'X'), 'X');
    EXPECT_STREQ(text, "dirX");
    EXPECT_EQ(text_set_last_char(text, '\0'), '\0');
    EXPECT_STREQ(text, "dir");
    EXPECT_EQ(text_set_last_char(empty, 'X'), 0);
    EXPECT_EQ(empty[0], '\0');
    EXPECT_EQ(text_set_last_char(nullptr, 'X'), 0);
}

TEST(TextFunctions, DirectoryListElementsBothWays) {
    // Each list, its elements as directories (one trailing `/` or `\`
    // dropped), first to last.
    const struct {
        // Blanks, commas and semicolons separate elements, and runs of them produce no empty ones.
        // An element that is a lone `/` still counts: it loses its separator and becomes an empty
        // directory, as in the last case.
        std::string list;
        std::vector<std::string> directories;
    } cases[] = {
        {"", {}},
        {" ,; ", {}},
        {"a", {"a"}},
        {"a;b", {"a", "b"}},
        {";;a ,, b\\;c/ ", {"a", "b", "c"}},
        {"x\\\\ /", {"x\\", ""}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> forward, backward;
        std::size_t at = 0, begin = 0, end = 0;
        while (list_next(c.list, &at, &begin, &end))
            forward.push_back(list_directory(c.list, begin, end));
        // The backward walk starts from the end of the list, so the position must be set again
        // after the forward walk has used it.
        at = c.list.size();
        while (list_previous(c.list, &at, &begin, &end))
            backward.insert(backward.begin(), list_directory(c.list, begin, end));
        EXPECT_EQ(forward, c.directories) << c.list;
        EXPECT_EQ(backward, c.directories) << c.list;
    }
}

TEST(TextFunctions, TrimmedLengthDropsTrailingBlanksOnly) {
    // Of these nine characters, five are trimmed: the blank, the tab, the line end and the control
    // character 1. The leading blank and the inner tab stay, which leaves 4.
    const char text[] = " a\tb \t\r\n\x01";
    EXPECT_EQ(trimmed_length(text, std::strlen(text)), 4u);
    EXPECT_EQ(trimmed_length(text, 2), 2u);
    EXPECT_EQ(trimmed_length(" \t", 2), 0u);
    // Where `char` is signed, this byte is negative, and a plain comparison with the blank would
    // trim it.
    EXPECT_EQ(trimmed_length("a\x80", 2), 2u); // from 128 up: text, not blanks
    EXPECT_TRUE(is_path_separator('/') && is_path_separator('\\'));
    EXPECT_FALSE(is_path_separator(':') || is_path_separator(';'));
}

TEST(TextFunctions, CaseFoldsOnlyAToZ) {
    // The hex escape ends before the `z`, which is no hex digit, so the byte from the upper half
    // and the letter stay separate characters.
    char text[] = "abc-XYZ \xe4z9";
    EXPECT_EQ(text_upper(text), text);
    EXPECT_STREQ(text, "ABC-XYZ \xe4Z9");

    const struct {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"abc", "ABC", 0},
        {"a", "B", -1},
        {"b", "A", 1},
        {"abc", "ab", 1},
        {"", "", 0},
        // Upper-casing, not lower-casing: 'a' becomes 'A' (65), below '_' (95).
        {"_", "a", 1},
        // Characters from 128 up compare unsigned, as strcmp does.
        {"\xe4", "z", 1},
    };
    for (const auto& c : cases) {
        int r = text_compare_nocase(c.a, c.b);
        // Only the sign of the result is checked; its size is not part of what callers may rely
        // on.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(TextFunctions, FindNocaseGivesAnAddressInsideTheText) {
    // Offsets count from the start of the text, and an empty pattern is found at 0. In "abcABC"
    // the match for "CA" starts at the small `c`, at 2. Comparing addresses shows that the result
    // points into the caller's text and not into a copy.
    const struct {
        const char* text;
        const char* pattern;
        int offset; // -1: not found
    } cases[] = {
        {"Path=C:\\X", "path", 0}, {"abcABC", "CA", 2},   {"abc", "d", -1}, {"abc", "", 0},
        {"ab", "abc", -1},         {"xxAbAB", "abab", 2},
    };
    for (const auto& c : cases) {
        const char* r = text_find_nocase(c.text, c.pattern);
        if (c.offset < 0)
            EXPECT_EQ(r, nullptr) << c.text;
        else
            EXPECT_EQ(r, c.text + c.offset) << c.text;
    }
    char text[] = "keyVALUE";
    char* hit = text_find_nocase(text, "value");
    // Stops the test on a wrong address, since the next line writes through it.
    ASSERT_EQ(hit, text + 3);
    *hit = 'v';
    EXPECT_STREQ(text, "keyvALUE");
}

TEST(TextFunctions, ValueAfter) {
    // The value starts behind the first `=`, with blanks and tabs skipped: in "key=  value" from 4
    // to 6. With no value the result points at the terminator, as in "key=" with 4; null means
    // that there is no `=` at all.
    const struct {
        const char* text;
        int offset; // -1: null
    } cases[] = {
        {"key=  value", 6}, {"key=", 4}, {"key = \t", 7}, {"a=b=c", 2}, {"novalue", -1},
    };
    for (const auto& c : cases) {
        const char* r = text_value_after(c.text);
        if (c.offset < 0)
            EXPECT_EQ(r, nullptr) << c.text;
        else
            EXPECT_EQ(r, c.text + c.offset) << c.text;
    }
}

TEST(TextFunctions, DigitTests) {
    // An empty text passes both tests, having no character that fails, whereas null fails both.
    // Signs, a "0x" prefix and trailing blanks are not accepted, so a caller that needs a number
    // must check for the empty text itself.
    const struct {
        const char* text;
        int digits, hex;
    } cases[] = {
        {"", 1, 1},   {"0123", 1, 1}, {"0aF9", 0, 1}, {"0x1", 0, 0},
        {"-1", 0, 0}, {"g", 0, 0},    {"12 ", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_is_digits(c.text), c.digits) << c.text;
        EXPECT_EQ(text_is_hex(c.text), c.hex) << c.text;
    }
    EXPECT_EQ(text_is_digits(nullptr), 0);
    EXPECT_EQ(text_is_hex(nullptr), 0);
}

} // namespace
