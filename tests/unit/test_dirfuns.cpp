// Directory listings and name patterns, the existence test, directory tests
// and creation, and the current directory's name: the same cases on both
// platforms, letter case included.
#include "lib/dirfuns.h"
#include "lib/malloc.h"
#include "tests/fixtures/network_share.h"
#include "tests/fixtures/refused_new.h"
#include "tests/support/capture.h"
#include "tests/support/support.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

typedef std::vector<std::string> names;

// Everything a listing returns, in the order it returns them, then closed.
names take_all(dir_list* list) {
    names out;
    EXPECT_NE(list, nullptr);
    while (const char* n = dir_next(list))
        out.push_back(n);
    EXPECT_EQ(dir_next(list), nullptr) << "the position only moves forward";
    EXPECT_EQ(dir_close(list), 0);
    return out;
}

names listed(const std::string& pattern) {
    names out = take_all(dir_open(pattern.c_str()));
    std::sort(out.begin(), out.end());
    return out;
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Enters a directory for one test and goes back afterwards.
class cwd_guard {
  public:
    explicit cwd_guard(const std::string& path) {
        EXPECT_EQ(plat_getcwd(saved_, sizeof saved_), 0);
        EXPECT_EQ(plat_chdir(path.c_str()), 0);
    }
    ~cwd_guard() {
        plat_chdir(saved_);
    }

  private:
    char saved_[611];
};

TEST(NameMatch, Patterns) {
    const struct {
        const char* pattern;
        const char* name;
        int match;
    } cases[] = {
        {"*.cfg", "environ.cfg", 1},
        {"*.cfg", "ENVIRON.CFG", 1},
        {"*.CFG", "environ.cfg", 1},
        {"*.cfg", ".cfg", 0},
        {"*.cfg", "environ.cfgx", 0},
        {"*.*", "a.b", 1},
        {"*.*", "x.tar.gz", 1},
        {"*.*", "README", 0},
        {"*.*", "a.", 0},
        {"*.*", ".", 0},
        {"*.*", "..", 0},
        {"*.*", ".profile", 0},
        {"*", "a", 1},
        {"*", ".", 1},
        {"abc*", "abc", 0},
        {"abc*", "abcd", 1},
        {"a?c", "abc", 1},
        {"a?c", "a.c", 1},
        {"a?c", "ac", 0},
        {"a?c", "abbc", 0},
        {"log#", "log1", 1},
        {"log#", "log123", 1},
        {"log#", "log", 0},
        {"log#", "logx", 0},
        {"log#", "log1x", 0},
        {"log#.txt", "log12.txt", 1},
        {"log#.txt", "log.txt", 0},
        {"*#", "abc123", 1},
        {"*#", "123", 0},
        {"*#", "abc", 0},
        {"a##b", "a#b", 1},
        {"a##b", "a1b", 0},
        {"*##", "x#", 1},
        {"*a", "ba", 1},
        {"*a", "baa", 0},
        {"*a", "a", 0},
        {"", "", 1},
        {"", "a", 0},
        {"a", "", 0},
        {"*", "", 0},
        {"\xe9t\xe9", "\xe9T\xe9", 1},
        {"\xc9", "\xe9", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(name_match(c.pattern, c.name), c.match)
            << "pattern '" << c.pattern << "' name '" << c.name << "'";
}

class DirOpen : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(d.path().empty());
        ASSERT_TRUE(write_bytes(d / "environ.cfg", "x"));
        ASSERT_TRUE(write_bytes(d / "site.cfg", "x"));
        ASSERT_TRUE(write_bytes(d / "notes.txt", "x"));
        ASSERT_EQ(plat_mkdir((d / "sub").c_str()), 0);
    }
    scratch_dir d{"tvxdir"};
};

TEST_F(DirOpen, BareNamesFromTheCurrentDirectory) {
    cwd_guard here(d.path());
    EXPECT_EQ(listed("environ.cfg"), names{"environ.cfg"});
    EXPECT_EQ(listed("*.cfg"), (names{"environ.cfg", "site.cfg"}));
    EXPECT_EQ(listed(".\\*.txt"), (names{"notes.txt"})) << "names from . stay bare";
    EXPECT_EQ(listed("missing.cfg"), names{});
    EXPECT_EQ(dir_exists("environ.cfg"), 1);
    EXPECT_EQ(dir_exists("sub"), 1) << "directories are entries too";
    EXPECT_EQ(dir_exists("nothing*"), 0);
}

TEST_F(DirOpen, FullPathsAsWritten) {
    const std::string dir = d.path();
    const struct {
        std::string pattern;
        names expected;
    } cases[] = {
        {dir + "\\environ.cfg", {dir + "\\environ.cfg"}},
        {dir + "\\*.cfg", {dir + "\\environ.cfg", dir + "\\site.cfg"}},
        {dir + "\\*",
         {dir + "\\.", dir + "\\..", dir + "\\environ.cfg", dir + "\\notes.txt", dir + "\\site.cfg",
          dir + "\\sub"}},
        {dir + "\\*.*", {dir + "\\environ.cfg", dir + "\\notes.txt", dir + "\\site.cfg"}},
        {" \t  " + dir + "\\site.cfg", {dir + "\\site.cfg"}},
        {dir + "\\missing\\*", {}},
        {dir + "\\environ.cfg\\*", {}},
        {dir + "/environ.cfg", {}}, // a forward slash does not separate
        {"", {}},
        {" \t\r\n ", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(listed(c.pattern), c.expected) << "pattern '" << c.pattern << "'";
}

TEST_F(DirOpen, LetterCaseIsFoldedAsOnWindows) {
    // The directory part keeps its spelling; the name is the entry's own.
    const std::string dir = upper(d.path());
    EXPECT_EQ(listed(dir + "\\ENVIRON.CFG"), names{dir + "\\environ.cfg"});
    EXPECT_EQ(listed(dir + "\\*.CFG"), (names{dir + "\\environ.cfg", dir + "\\site.cfg"}));
    EXPECT_EQ(dir_exists((d / "Environ.Cfg").c_str()), 1);
}

// A pattern of one plain name is answered by one existence test, and that
// answer is the listing's, letter case, directories, separators and text
// limits included; a name made or removed just after a test is seen at once.
TEST_F(DirOpen, OnePlainNameAnswersAsItsListing) {
    const std::string dir = d.path();
    std::string name127(DIR_TEXT_MAX - dir.size() - 1, 'q');
    ASSERT_TRUE(write_bytes(d / name127, ""));
    const std::string patterns[] = {
        dir + "\\environ.cfg", dir + "\\ENVIRON.CFG",  upper(dir) + "\\Site.Cfg",
        dir + "\\sub",         dir + "\\SUB",          dir + "\\missing.cfg",
        dir + "\\.",           dir + "\\..",           dir + "/environ.cfg",
        dir + "\\sub\\",       dir + "\\environ.cfg ", "  " + dir + "\\site.cfg",
        d / name127,           d / (name127 + "q"),    dir + "\\missing\\x.cfg",
    };
    for (const std::string& p : patterns)
        EXPECT_EQ(dir_exists(p.c_str()), listed(p).empty() ? 0 : 1) << "pattern '" << p << "'";
    EXPECT_EQ(dir_exists((d / "ENVIRON.CFG").c_str()), 1);
    EXPECT_EQ(dir_exists((d / "missing.cfg").c_str()), 0);

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(dir_exists((d / "late.cfg").c_str()), 0);
        ASSERT_TRUE(write_bytes(d / "Late.Cfg", ""));
        EXPECT_EQ(dir_exists((d / "late.cfg").c_str()), 1);
        EXPECT_EQ(dir_exists((d / "LATE.CFG").c_str()), 1);
        ASSERT_EQ(plat_remove((d / "Late.Cfg").c_str()), 0);
        EXPECT_EQ(dir_exists((d / "LATE.CFG").c_str()), 0);
    }
}

TEST_F(DirOpen, NullListing) {
    EXPECT_EQ(dir_count(nullptr), -1);
    EXPECT_EQ(dir_next(nullptr), nullptr);
    EXPECT_EQ(dir_close(nullptr), -1);
    dir_list* empty = dir_open((d / "none*").c_str());
    EXPECT_EQ(dir_count(empty), 0);
    EXPECT_EQ(dir_next(empty), nullptr);
    EXPECT_EQ(dir_close(empty), 0);
}

TEST_F(DirOpen, GrowsBySlotStepsAndCountsEveryName) {
    names expected;
    for (int i = 0; i < 120; i++) {
        std::string name = "f" + std::to_string(1000 + i) + ".dat";
        ASSERT_TRUE(write_bytes(d / name, ""));
        expected.push_back(d / name);
    }
    dir_list* list = dir_open((d / "f*.dat").c_str());
    EXPECT_EQ(dir_count(list), 120);
    EXPECT_EQ(list->capacity, 150);
    for (int i = list->count; i < list->capacity; i++)
        EXPECT_EQ(list->names[i], nullptr);
    names got = take_all(list);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
}

TEST_F(DirOpen, TextLimits) {
    const std::string dir = d.path();
    ASSERT_LT(dir.size() + 10, static_cast<std::size_t>(DIR_TEXT_MAX));
    // Patterns of 127 and 128 characters that match every entry.
    std::string fits = dir + "\\" + std::string(DIR_TEXT_MAX - dir.size() - 1, '*');
    ASSERT_EQ(fits.size(), static_cast<std::size_t>(DIR_TEXT_MAX));
    EXPECT_EQ(listed(fits).size(), 6u);
    EXPECT_EQ(listed(fits + "*"), names{}) << "a pattern too long lists nothing";
    EXPECT_EQ(dir_exists((fits + "*").c_str()), 0);
    // Listed paths of 127 and 128 characters.
    std::string name127(DIR_TEXT_MAX - dir.size() - 1, 'q');
    std::string name128 = name127 + "m";
    ASSERT_TRUE(write_bytes(d / name127, ""));
    ASSERT_TRUE(write_bytes(d / name128, ""));
    EXPECT_EQ(listed(dir + "\\q*"), names{d / name127});
}

TEST_F(DirOpen, RefusedGrowthKeepsWhatWasListed) {
    for (int i = 0; i < 60; i++)
        ASSERT_TRUE(write_bytes(d / ("g" + std::to_string(i)), ""));
    failure_capture reports;
    {
        test_heap heap;
        heap.refuse_resize = true;
        dir_list* list = dir_open((d / "g*").c_str());
        EXPECT_EQ(dir_count(list), DIR_SLOT_STEP);
        EXPECT_EQ(list->short_of_memory, 1);
        names got = take_all(list);
        EXPECT_EQ(got.size(), static_cast<std::size_t>(DIR_SLOT_STEP));
        for (const std::string& n : got)
            EXPECT_EQ(n.compare(0, d.path().size() + 2, d / "g"), 0) << n;
        EXPECT_EQ(heap.held(), 0u);
    }
    ASSERT_EQ(reports.errors.size(), 1u);
    EXPECT_EQ(reports.errors[0].compare(0, 30, "Wrealloc: unable to increase s"), 0);
    reports.clear();
    {
        test_heap heap;
        heap.refuse_obtain = true;
        dir_list* list = dir_open((d / "g*").c_str());
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(dir_count(list), 0);
        EXPECT_EQ(list->short_of_memory, 1);
        EXPECT_EQ(dir_next(list), nullptr);
        EXPECT_EQ(dir_close(list), 0);
        // A pattern needs a listing, which gets nothing; one plain name
        // needs no memory of the allocator's.
        EXPECT_EQ(dir_exists((d / "g1*").c_str()), 0);
        EXPECT_EQ(dir_exists((d / "g1").c_str()), 1);
    }
    EXPECT_EQ(reports.errors.size(), 2u);
}

// Counts the error reports "dir_open: No more memory !" and the others,
// without taking memory (the heap may be refusing when they come).
struct shortage_reports {
    static int& shortages() {
        static int n = 0;
        return n;
    }
    static int& others() {
        static int n = 0;
        return n;
    }
    shortage_reports() : saved_(error_report) {
        error_report = [](const char* text) {
            ++(std::strcmp(text, "dir_open: No more memory !") == 0 ? shortages() : others());
        };
    }
    ~shortage_reports() {
        error_report = saved_;
    }
    shortage_reports(const shortage_reports&) = delete;
    shortage_reports& operator=(const shortage_reports&) = delete;
    report_hook saved_;
};

// The tracked allocator's heap while a test lives: the C heap, with a
// count of the blocks held, taking no memory of its own.
class counting_heap {
  public:
    counting_heap() {
        held() = 0;
        Wsetheap(&ops);
    }
    ~counting_heap() {
        Wsetheap(nullptr);
    }
    counting_heap(const counting_heap&) = delete;
    counting_heap& operator=(const counting_heap&) = delete;
    static long& held() {
        static long n = 0;
        return n;
    }

  private:
    static void* obtain(std::size_t size) {
        void* block = std::malloc(size);
        held() += block != nullptr;
        return block;
    }
    static void* resize(void* block, std::size_t size) {
        return std::realloc(block, size);
    }
    static void release(void* block) {
        --held();
        std::free(block);
    }
    const mem_heap ops = {obtain, resize, release};
};

// A directory name longer than the short-string size of the standard
// library: every text built from it takes a block of the heap.
const char long_directory[] = "a_directory_name_longer_than_any_text_kept_without_a_heap_block";

TEST_F(DirOpen, AStandardHeapThatRunsOutGivesAListingMarkedShort) {
    // The names and the platform's work texts come from the standard heap:
    // whichever request is refused, dir_open returns a listing that holds
    // only names that exist, marked short of memory, and reports it once;
    // nothing is left behind (the sanitizers' leak check sees the rest).
    // The same in a directory whose path the platform converts into a text
    // of the heap.
    const std::string deep = d / long_directory;
    ASSERT_EQ(plat_mkdir(deep.c_str()), 0);
    for (const char* name : {"environ.cfg", "site.cfg", "notes.txt"})
        ASSERT_TRUE(write_bytes(deep + "\\" + name, "x"));
    for (const std::string& pattern : {d / "*.*", deep + "\\*.*"}) {
        SCOPED_TRACE(pattern);
        const names all = listed(pattern);
        ASSERT_EQ(all.size(), 3u);
        shortage_reports reports;
        counting_heap heap;
        dir_list* list = nullptr;
        long refused_runs = refused_new::each_refusal(
            [&] {
                reports.shortages() = reports.others() = 0;
                list = dir_open(pattern.c_str());
            },
            [&](bool refused) {
                ASSERT_NE(list, nullptr);
                EXPECT_EQ(list->short_of_memory, refused ? 1 : 0);
                names got = take_all(list);
                for (const std::string& n : got)
                    EXPECT_NE(std::find(all.begin(), all.end(), n), all.end()) << n;
                if (!refused) {
                    EXPECT_EQ(got.size(), all.size());
                }
                EXPECT_EQ(heap.held(), 0);
                EXPECT_EQ(reports.shortages(), refused ? 1 : 0);
                EXPECT_EQ(reports.others(), 0);
            });
        EXPECT_GE(refused_runs, 3) << "one name per listed entry at least";
        // The existence test answers 1 once it can list.
        int exists = -1;
        refused_new::each_refusal([&] { exists = dir_exists(pattern.c_str()); },
                                  [&](bool refused) {
                                      EXPECT_TRUE(refused || exists == 1);
                                      EXPECT_EQ(heap.held(), 0);
                                  });
    }
}

TEST_F(DirOpen, AStandardHeapThatRunsOutLeavesTheDirectoryTestsTheirAnswers) {
    // The directory tests and creation on a path that the platform converts
    // into a text of the heap: a refused request makes a test answer "no"
    // and a creation fail, never an exception; once the heap grants, each
    // does its work.
    const std::string deep = d / long_directory;
    const std::string made = deep + "\\made", path = deep + "\\p\\q", p = deep + "\\p";
    const std::string doubled = deep + "//";
    ASSERT_EQ(plat_mkdir(deep.c_str()), 0);
    const struct {
        const char* what;
        std::function<void()> prepare;
        std::function<int()> operation;
        int done, shortage;
    } cases[] = {
        {"dir_check_directory", [] {}, [&] { return dir_check_directory(deep.c_str()); }, 1, 0},
        {"dir_is_directory", [] {}, [&] { return dir_is_directory(doubled.c_str()); }, 1, 0},
        {"dir_make", [&] { plat_rmdir(made.c_str()); }, [&] { return dir_make(made.c_str()); }, 0,
         -1},
        {"dir_make_one", [&] { plat_rmdir(made.c_str()); },
         [&] { return dir_make_one(made.c_str()); }, 0, -1},
        {"dir_make_path",
         [&] {
             plat_rmdir(path.c_str());
             plat_rmdir(p.c_str());
         },
         [&] { return dir_make_path(path.c_str()); }, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        refused_new::each_refusal_gives(c.prepare, c.operation, c.done, c.shortage,
                                        [] { return true; });
    }
    EXPECT_EQ(dir_is_directory(path.c_str()), 1);
}

// Creates empty files "0", "1", ... in a directory. The standard library
// is used on the OS form of the directory: through the platform layer each
// new name is first looked for case-blindly, which costs a scan of the
// directory per file.
void make_numbered_files(const std::string& dir, int count) {
    std::string os_dir = plat_to_os_path(dir.c_str());
    std::string os_sample = plat_to_os_path((dir + "\\x").c_str());
    char separator = os_sample[os_dir.size()];
    for (int i = 0; i < count; i++) {
        std::string path = os_dir + separator + std::to_string(i);
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr) << path;
        std::fclose(f);
    }
}

TEST(DirCodePage, ANameTheCodePageCannotHoldIsPassedOverAndReported) {
    // Cyrillic, the euro sign and a CJK character: no single-byte code page
    // holds them all. On Windows the name reaches no listing (as "?" it
    // could name another file) and the listing says so; on POSIX a name is
    // its bytes and is listed. Either way every listed path opens, and each
    // name is listed or reported.
    scratch_dir d("tvxcp");
    const char* odd = "\xD0\x94\xE2\x82\xAC\xE6\x97\xA5.cfg"; // Д€日.cfg
    ASSERT_EQ(plat_make_file_utf8(d.path().c_str(), "a.cfg"), 0);
    ASSERT_EQ(plat_make_file_utf8(d.path().c_str(), odd), 0);
    failure_capture capture;
    names got = listed(d / "*.cfg");
    for (const std::string& path : got) {
        FILE* f = plat_fopen(path.c_str(), "r");
        EXPECT_NE(f, nullptr) << path << " is listed but does not open";
        if (f)
            std::fclose(f);
    }
    std::size_t reported = 0;
    for (const std::string& text : capture.errors)
        if (text.find("passed over") != std::string::npos)
            ++reported;
    EXPECT_EQ(got.size() + reported, 2u);
    EXPECT_NE(std::find(got.begin(), got.end(), d / "a.cfg"), got.end());
    EXPECT_EQ(plat_remove_file_utf8(d.path().c_str(), odd), 0);
}

TEST(DirLimits, ListingStopsAtItsLimit) {
    // The limit is the listing's own code, the same on both platforms; only
    // the fixture differs. Wine looks each new name up case-blindly with a
    // scan of the directory, so 32,807 files take it many minutes.
    if (plat_stream_eol[0] == '\r')
        GTEST_SKIP() << "creating this many files is too slow under Windows emulation";
    scratch_dir d("tvxmany");
    make_numbered_files(d.path(), DIR_MAX_NAMES + 40);
    dir_list* list = dir_open((d / "#").c_str());
    EXPECT_EQ(dir_count(list), DIR_MAX_NAMES);
    EXPECT_EQ(list->capacity, DIR_MAX_NAMES);
    names got = take_all(list);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(DIR_MAX_NAMES));
    std::sort(got.begin(), got.end());
    EXPECT_EQ(std::unique(got.begin(), got.end()), got.end());
}

TEST(DirTests, DirectoryTestsNormaliseSeparators) {
    scratch_dir d("tvxtest");
    ASSERT_TRUE(write_bytes(d / "file", ""));
    ASSERT_EQ(plat_mkdir((d / "sub").c_str()), 0);
    std::string messy;
    for (char c : d / "sub")
        messy += c == '\\' ? std::string("\\\\/") : std::string(1, c);
    // check: dir_check_directory as given (-1: the platform's own answer
    // for doubled separators, not asserted); is: dir_is_directory.
    const struct {
        std::string path;
        int check, is;
    } cases[] = {
        {d / "sub", 1, 1},     {messy, -1, 1},
        {messy + "//", -1, 1}, {d / "sub\\", 1, 1},
        {d / "file", 0, 0},    {d / "missing", 0, 0},
        {d / "SUB", 1, 1},     {d.path() + "\\" + std::string(DIR_TEXT_MAX, 'x'), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        if (c.check >= 0) {
            EXPECT_EQ(dir_check_directory(c.path.c_str()), c.check);
        }
        EXPECT_EQ(dir_is_directory(c.path.c_str()), c.is);
    }
}

TEST(DirTests, MakeOneLevel) {
    scratch_dir d("tvxmk");
    EXPECT_EQ(dir_make((d / "a").c_str()), 0);
    EXPECT_EQ(plat_file_kind((d / "a").c_str()), PLAT_DIRECTORY);
    EXPECT_EQ(dir_make((d / "a").c_str()), -1) << "EEXIST";
    EXPECT_EQ(dir_make((d / "x\\y").c_str()), -1) << "parent missing";
    EXPECT_EQ(dir_make_one((d / "a//b").c_str()), 0);
    EXPECT_EQ(plat_file_kind((d / "a\\b").c_str()), PLAT_DIRECTORY);
    EXPECT_EQ(dir_make_one((d.path() + "\\" + std::string(DIR_TEXT_MAX, 'l')).c_str()), -1);
}

TEST(DirTests, MakePath) {
    scratch_dir d("tvxpath");
    ASSERT_EQ(plat_mkdir((d / "a").c_str()), 0);
    EXPECT_EQ(dir_make_path((d / "a\\b\\c").c_str()), 0);
    EXPECT_EQ(plat_file_kind((d / "a\\b").c_str()), PLAT_DIRECTORY);
    EXPECT_EQ(plat_file_kind((d / "a\\b\\c").c_str()), PLAT_DIRECTORY);
    EXPECT_EQ(dir_make_path((d / "a\\b\\c").c_str()), 0) << "all there already";
    EXPECT_EQ(dir_make_path((d / "p//q\\\\r/").c_str()), 0);
    EXPECT_EQ(plat_file_kind((d / "p\\q\\r").c_str()), PLAT_DIRECTORY);
    ASSERT_TRUE(write_bytes(d / "file", ""));
    EXPECT_EQ(dir_make_path((d / "file\\sub").c_str()), -1);
    EXPECT_EQ(dir_make_path((d.path() + "\\" + std::string(DIR_TEXT_MAX, 'l')).c_str()), -1);
    {
        // The first part of a relative path is never created.
        cwd_guard here(d.path());
        EXPECT_EQ(dir_make_path("x\\y"), -1);
        EXPECT_EQ(plat_file_kind("x"), PLAT_MISSING);
        EXPECT_EQ(dir_make_path("a\\n1\\n2"), 0);
        EXPECT_EQ(plat_file_kind((d / "a\\n1\\n2").c_str()), PLAT_DIRECTORY);
    }
}

TEST(DirTests, NetworkNames) {
    const struct {
        const char* path;
        int server_end, share; // 0: no network name
    } cases[] = {
        {"\\\\srv\\share", 5, 6},
        {"//srv/share/x", 5, 6},
        {"\\/srv\\//share", 5, 8},
        {"\\\\s\\h", 3, 4},
        {"\\\\srv", 0, 0},
        {"\\\\srv\\", 0, 0},
        {"\\\\\\srv\\share", 0, 0},
        {"\\srv\\share", 0, 0},
        {"a\\\\srv\\share", 0, 0},
        {"C:\\\\srv\\share", 0, 0},
        {"", 0, 0},
    };
    for (const auto& c : cases) {
        int share = -1;
        EXPECT_EQ(dir_network_name(c.path, static_cast<int>(std::strlen(c.path)), &share),
                  c.server_end)
            << c.path;
        if (c.server_end) {
            EXPECT_EQ(share, c.share) << c.path;
        }
    }
}

TEST(DirTests, DirectoriesOnANetworkShare) {
    network_share share;
    ASSERT_TRUE(share.ready());
    ASSERT_EQ(plat_mkdir((share.local() + "\\sub").c_str()), 0);
    ASSERT_TRUE(write_bytes(share.local() + "\\sub\\site.cfg", "x"));
    std::string messy = share.unc() + "//sub\\/";
    EXPECT_EQ(dir_is_directory(share.unc().c_str()), 1);
    EXPECT_EQ(dir_is_directory(messy.c_str()), 1);
    EXPECT_EQ(dir_make_one((share / "one").c_str()), 0);
    EXPECT_EQ(plat_file_kind((share.local() + "\\one").c_str()), PLAT_DIRECTORY);
    EXPECT_EQ(dir_make_path((share.unc() + "/a//b\\c").c_str()), 0);
    EXPECT_EQ(plat_file_kind((share.local() + "\\a\\b\\c").c_str()), PLAT_DIRECTORY);
    EXPECT_EQ(listed(share / "sub\\*.cfg"), names{share / "sub\\site.cfg"});
    EXPECT_EQ(dir_exists((share / "sub\\SITE.CFG").c_str()), 1);

    // A share is never created, as a drive is not: a missing one stays
    // missing, and nothing is made in its place.
    std::string missing_share = share.unc() + "-missing";
    std::string local_missing = share.local() + "-missing";
    EXPECT_EQ(dir_make_path((missing_share + "\\x\\y").c_str()), -1);
    EXPECT_EQ(plat_file_kind(local_missing.c_str()), PLAT_MISSING);
    remove_tree(local_missing);
    // Nor is a server: "\\server\share" alone names the share itself. (The
    // server's name is this test's own, and gone afterwards, should a
    // faulty build have created it.)
    std::string other_server = share.unc() + "-server\\share";
    other_server.replace(other_server.find('\\', 2), 1, "-");
    EXPECT_EQ(dir_make_path(other_server.c_str()), -1);
    remove_tree(other_server.substr(0, other_server.rfind('\\')));
}

TEST(DirTests, RefusedAccessCountsAsMadeButNotAsAPath) {
    scratch_dir d("tvxacc");
    ASSERT_EQ(plat_mkdir((d / "ro").c_str()), 0);
    ASSERT_EQ(plat_chmod((d / "ro").c_str(), PLAT_MODE_READ), 0);
    std::string inside = d / "ro\\new";
    int error = plat_mkdir(inside.c_str());
    if (error == 0)
        plat_rmdir(inside.c_str());
    plat_chmod((d / "ro").c_str(), PLAT_MODE_READ | PLAT_MODE_WRITE);
    if (error != EACCES)
        GTEST_SKIP() << "this platform or user is not refused access";
    ASSERT_EQ(plat_chmod((d / "ro").c_str(), PLAT_MODE_READ), 0);
    EXPECT_EQ(dir_make(inside.c_str()), 0);
    EXPECT_EQ(dir_make_path(inside.c_str()), -1);
    plat_chmod((d / "ro").c_str(), PLAT_MODE_READ | PLAT_MODE_WRITE);
}

TEST(DirTests, CurrentDirectoryName) {
    scratch_dir d("tvxcwd");
    ASSERT_EQ(plat_mkdir((d / "leaf").c_str()), 0);
    char buffer[DIR_TEXT_MAX];
    {
        cwd_guard here(d / "leaf");
        char* last = dir_cwd_name(buffer);
        ASSERT_NE(last, nullptr);
        EXPECT_STREQ(last, "leaf");
        EXPECT_EQ(plat_file_kind(buffer), PLAT_DIRECTORY);
        EXPECT_EQ(std::strrchr(buffer, '\\') + 1, last);
    }
    // A current directory that does not fit the buffer gives no name rather
    // than a cut one.
    std::string deep = d.path();
    while (deep.size() < DIR_TEXT_MAX + 10) {
        deep += "\\deeper";
        ASSERT_EQ(plat_mkdir(deep.c_str()), 0);
    }
    cwd_guard there(deep);
    EXPECT_EQ(dir_cwd_name(buffer), nullptr);
    EXPECT_STREQ(buffer, "");
}

} // namespace
