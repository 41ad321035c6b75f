// File search along directory lists: the settled path and its traces,
// the limits, path resolution with and without a `?` split, existence
// tests after expansion and the handle-based listing.
#include "lib/expand.h"
#include "lib/forfile.h"
#include "tests/fixtures/environ_tree.h"
#include "tests/fixtures/network_share.h"
#include "tests/fixtures/refused_new.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Directory a is listed with nothing below it, so a search over a and then b must pass a by, and a
// failed search still has a first directory to name. Directory b holds two files with different
// endings: *.cfg matches one of them and *.* matches both. The tests count on exactly these
// entries, so a file added to b changes the counts in ListingHandles.
const tree_file search_tree[] = {
    {"config\\environ.cfg", "[var]\n[path]\nENV = $TVXHOME/config\n"},
    {"a", nullptr},
    {"b\\x.cfg", "x\n"},
    {"b\\other.txt", "o\n"},
    {"c\\sub\\c.txt", "c\n"},
};

class Search : public ::testing::Test {
  protected:
    // A failed ASSERT here keeps the test body from running, so no test works on a half-written
    // tree. Both variables name the same root. The tests write $XROOT in their lists and compare
    // with path(), which starts at that root.
    void SetUp() override {
        ASSERT_TRUE(write_tree(root.path(), search_tree));
        env.set("TVXHOME", root.path());
        env.set("XROOT", root.path());
    }
    std::string path(const char* below) const {
        return root / below;
    }
    // Members are destroyed in reverse order, so the directory object outlives the environment and
    // the report capture that are declared after it.
    scratch_dir root;
    test_environment env;
    report_capture reports;
};

struct search_outcome {
    int status;
    std::string file;
};

// The file field is both input and output: it goes in as the blank-padded name and comes back as
// the path found. Length is the size of the field, so a test can shrink it to reach the room
// limit. Status starts at 99, which no test expects, so a call that never sets it fails the
// comparison.
search_outcome search(const std::string& list, const std::string& name, int length = 200) {
    std::string file = padded(name, length);
    int status = 99;
    search_path_list(list.c_str(), static_cast<int>(list.size()), &file[0], length, &status);
    return {status, file};
}

TEST_F(Search, FindsTheFirstDirectoryThatHoldsTheFile) {
    std::string list = path("a") + ";" + path("b") + "\\";
    search_outcome r = search(list, "x.cfg");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.file, padded(path("b\\x.cfg"), 200));
    // The trace quotes the list as given, with its closing backslash, while the candidate below b
    // has a single separator: the search adds one only where the directory lacks it.
    EXPECT_EQ(report_capture::lines(), (std::vector<std::string>{
                                           "T:SEARCHING for 'x.cfg' in '" + list + "'",
                                           "T:  -'" + path("a\\x.cfg") + "' -> Not found",
                                           "T:  -'" + path("b\\x.cfg") + "' -> Exists",
                                       }));
    // Separator runs of blanks, commas and semicolons; references expand.
    r = search(" ,$XROOT/a ;; ,$XROOT//b,", "x.cfg");
    // The leading blank and comma, the run between the two directories and the last comma all
    // count as plain separators, which leaves a and b as the directories. The doubled slash after
    // $XROOT folds to one backslash in the result.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.file, padded(path("b\\x.cfg"), 200));
    // The name is a pattern of the listing.
    r = search(path("b"), "*.cfg");
    // A match is enough for success, but the pattern itself comes back in the path, not the name
    // of the file that matched.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.file, padded(path("b\\*.cfg"), 200));
}

TEST_F(Search, FileFoundNowhereGetsTheFirstDirectory) {
    for (const std::string& first : {path("a"), path("a") + "\\"}) {
        search_outcome r = search(first + ";" + path("b"), "y.cfg");
        // The field is written although the status is a failure, so a caller gets a path where the
        // file could be created. With or without a closing backslash, the first directory gives
        // the same path.
        EXPECT_EQ(r.status, EXP_NOT_FOUND);
        EXPECT_EQ(r.file, padded(path("a\\y.cfg"), 200));
    }
    // An empty list leaves the expanded name.
    search_outcome r = search(" ;, ", "$XROOT//y.cfg");
    EXPECT_EQ(r.status, EXP_NOT_FOUND);
    EXPECT_EQ(r.file, padded(path("y.cfg"), 200));
}

TEST_F(Search, Limits) {
    // 385 characters: refused before the file name is expanded.
    std::string list = path("b") + ";" + std::string(384 - path("b").size(), 'z');
    // The length of b, one semicolon and 384 minus the length of b make 385, whatever the length
    // of the scratch path. The check guards that sum, because the test is about one character over
    // the limit.
    ASSERT_EQ(list.size(), 385u);
    search_outcome r = search(list, "$XROOT");
    EXPECT_EQ(r.status, EXP_TOO_LONG);
    // The name is still the unexpanded $XROOT, which shows that the length check comes first; the
    // missing trace shows that no directory was tried either.
    EXPECT_EQ(r.file, padded("$XROOT", 200));
    EXPECT_TRUE(report_capture::lines().empty());
    // One character less makes 384, the longest list accepted. Directory b comes first, so the
    // file is found before the made-up second directory matters.
    list.pop_back();
    EXPECT_EQ(search(list, "x.cfg").status, 0);

    // The candidate must fit the file field.
    std::string b = path("b");
    // Six is the backslash plus the five characters of x.cfg. At this size the path fills the
    // field with no blank left over; one less is refused.
    int exact = static_cast<int>(b.size() + 6);
    EXPECT_EQ(search(b, "x.cfg", exact).file, b + "\\x.cfg");
    EXPECT_EQ(search(b, "x.cfg", exact - 1).status, EXP_NO_ROOM);

    // Expansion failures of the name or the list come back unchanged.
    EXPECT_EQ(search(b, "$NOSUCH").status, EXP_UNDEFINED);
    EXPECT_EQ(search("$(oops", "x.cfg").status, EXP_SYNTAX);
    EXPECT_EQ(search("$NOSUCH", "x.cfg").status, EXP_UNDEFINED);
}

TEST_F(Search, LongListsAreTracedAsTheirFirst80Characters) {
    std::string list = path("b");
    // The list must pass 80 characters to be cut in the trace. Stopping just after 100 keeps it
    // far shorter than the length at which a list is refused, unless the scratch path is very
    // long.
    while (list.size() <= 100)
        list += ";" + path("a");
    search(list, "x.cfg");
    ASSERT_FALSE(report_capture::lines().empty());
    EXPECT_EQ(report_capture::lines()[0],
              "T:SEARCHING for 'x.cfg' in '" + list.substr(0, 80) + "...'");
}

TEST_F(Search, ResolvePathSplitsAtTheLastQuestionComponent) {
    // The component ?XD stands for the value of XDPATH, and what follows it is the file name to
    // look for in those directories.
    env.set("XDPATH", path("a") + ";" + path("b"));
    char buffer[201];
    std::strcpy(buffer, "?XD/x.cfg");
    EXPECT_EQ(resolve_path(buffer, 200), 0);
    EXPECT_EQ(std::string(buffer), path("b\\x.cfg"));

    std::strcpy(buffer, "?XD/none.cfg");
    EXPECT_EQ(resolve_path(buffer, 200), EXP_NOT_FOUND);
    EXPECT_EQ(std::string(buffer), path("a\\none.cfg"));

    // Only the first directory of the value gets the prefix.
    env.set("XSPATH", "c;b");
    // The text before ?XS goes in front of c only, giving the scratch root's c and a bare b. The
    // file name may itself have several components, here sub/c.txt.
    std::string text = root.path() + "/?XS/sub/c.txt";
    std::strcpy(buffer, text.c_str());
    EXPECT_EQ(resolve_path(buffer, 200), 0);
    EXPECT_EQ(std::string(buffer), path("c\\sub\\c.txt"));

    // No split: expanded, folded and tested.
    std::strcpy(buffer, "$XROOT/b//x.cfg");
    EXPECT_EQ(resolve_path(buffer, 200), 0);
    EXPECT_EQ(std::string(buffer), path("b\\x.cfg"));
    std::strcpy(buffer, "$XROOT/b/y.cfg");
    EXPECT_EQ(resolve_path(buffer, 200), EXP_NOT_FOUND);
    EXPECT_EQ(std::string(buffer), path("b\\y.cfg"));
    std::strcpy(buffer, "$XROOT/$(b");
    EXPECT_EQ(resolve_path(buffer, 200), EXP_SYNTAX);
    // A failed expansion leaves the caller's text as it was, unlike the not-found case above,
    // which returns the expanded path.
    EXPECT_STREQ(buffer, "$XROOT/$(b");

    // With ?XD as the last component no file name is left to search for, so resolve_path refuses
    // it and keeps the buffer. The field version accepts this form, as ResolvePathField shows.
    std::strcpy(buffer, "dir/?XD");
    EXPECT_EQ(resolve_path(buffer, 200), EXP_QUESTION_LAST);
    EXPECT_STREQ(buffer, "dir/?XD");
}

TEST_F(Search, ResolvePathLimits) {
    std::vector<char> buffer(600, '\0');
    std::string text(381, 'a');
    // No terminator is copied; the zeros that fill the vector end the text. The size of 590 is
    // well above both lengths, so the refusal at 382 characters comes from a fixed limit and not
    // from the buffer.
    std::memcpy(buffer.data(), text.data(), text.size());
    EXPECT_EQ(resolve_path(buffer.data(), 590), EXP_NOT_FOUND);
    text += 'a';
    std::memcpy(buffer.data(), text.data(), text.size());
    EXPECT_EQ(resolve_path(buffer.data(), 590), EXP_TOO_LONG);

    // The file name must be shorter than the size.
    char small[40];
    std::strcpy(small, "?XD/abcdefghij");
    // The size of 10 is compared with the name after ?XD/, not with the whole text: ten letters
    // are refused, nine pass. The second call then fails because this test sets no XDPATH, which
    // shows that the room check comes before the lookup.
    EXPECT_EQ(resolve_path(small, 10), EXP_NO_ROOM);
    std::strcpy(small, "?XD/abcdefghi");
    EXPECT_EQ(resolve_path(small, 10), EXP_UNDEFINED);
}

TEST_F(Search, ResolvePathField) {
    env.set("XDPATH", path("a") + ";" + path("b"));
    env.set("XBPATH", "b");
    std::string dest(200, '#');
    int status = 99;
    const char found[] = "?XD/x.cfg   ";
    // The source is a counted field, so the terminator is left out of its length and the three
    // closing blanks are not part of the name. The result goes to a separate field, filled with #
    // beforehand so that missing padding would show.
    resolve_path_field(found, sizeof found - 1, &dest[0], 200, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(dest, padded(path("b\\x.cfg"), 200));

    // `?` in the last component: expanded as part of the path.
    std::string text = root.path() + "/?XB";
    // XBPATH holds b, so the path becomes the directory b below the root, and an existing
    // directory counts as found.
    resolve_path_field(text.c_str(), static_cast<int>(text.size()), &dest[0], 200, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(dest, padded(path("b"), 200));
    text = root.path() + "/?XB/none";
    resolve_path_field(text.c_str(), static_cast<int>(text.size()), &dest[0], 200, &status);
    EXPECT_EQ(status, EXP_NOT_FOUND);

    std::string long_text(384, 'a');
    // The earlier calls wrote to the field, so it is filled again to prove that a refusal for
    // length leaves it untouched. A list of 384 characters passes in search_path_list, but a path
    // of that length is too long here.
    std::memset(&dest[0], '#', 200);
    resolve_path_field(long_text.c_str(), 384, &dest[0], 200, &status);
    EXPECT_EQ(status, EXP_TOO_LONG);
    EXPECT_EQ(dest, std::string(200, '#'));
}

TEST_F(Search, PathExists) {
    // Directories and patterns count as existing just like plain files. The last case is 7 plus
    // 121, or 128 characters, and fits easily in the field of 300, so its refusal does not come
    // from the size of the field.
    const struct {
        std::string path;
        int status;
    } cases[] = {
        {"$XROOT/b/x.cfg", 0},        {"$XROOT//b", 0},
        {"$XROOT/b/*.txt", 0},        {"$XROOT/b/y.cfg", EXP_NOT_FOUND},
        {"$NOSUCH/b", EXP_UNDEFINED}, {"$XROOT/" + std::string(121, 'n'), EXP_NO_ROOM},
    };
    for (const auto& c : cases) {
        std::string field = padded(c.path, 300);
        int status = 99;
        path_exists(field.c_str(), 300, &status);
        EXPECT_EQ(status, c.status) << c.path;
    }
}

TEST_F(Search, ListsOnANetworkShare) {
    // The same search tree on \\server\share: every path the search gives
    // back keeps the network name, and the files are found there.
    network_share share;
    ASSERT_TRUE(share.ready());
    // The tree is written through the local path and searched through the network name, so both
    // must lead to the same directory.
    ASSERT_TRUE(write_tree(share.local(), search_tree));
    env.set("XUNC", share.unc());
    // The doubled slash inside the path folds to one, while the two backslashes that open the
    // network name must survive. Folding those as well would turn the name into a path on the
    // current drive.
    search_outcome r = search("$XUNC/a;$XUNC//b/", "x.cfg");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.file, padded(share / "b\\x.cfg", 200));
    r = search("$XUNC/a;$XUNC/b", "y.cfg");
    EXPECT_EQ(r.status, EXP_NOT_FOUND);
    EXPECT_EQ(r.file, padded(share / "a\\y.cfg", 200));

    // The value of XNPATH holds references of its own, so they must be expanded after ?XN has been
    // replaced by it.
    env.set("XNPATH", "$XUNC/a;$XUNC/c");
    char buffer[201];
    std::strcpy(buffer, "?XN/sub/c.txt");
    EXPECT_EQ(resolve_path(buffer, 200), 0);
    EXPECT_EQ(std::string(buffer), share / "c\\sub\\c.txt");
    std::strcpy(buffer, "$XUNC/b//x.cfg");
    EXPECT_EQ(resolve_path(buffer, 200), 0);
    EXPECT_EQ(std::string(buffer), share / "b\\x.cfg");

    std::string field = padded("$XUNC/b/x.cfg", 300);
    int status = 99;
    path_exists(field.c_str(), 300, &status);
    EXPECT_EQ(status, 0);
}

TEST_F(Search, AStandardHeapThatRunsOutGivesNoMemory) {
    // Whichever request of a search's work texts (or of its listings) is
    // refused, the search answers EXP_NO_MEMORY, never an exception and
    // never "not found"; once the heap grants, it finds the file. The same
    // in a tree whose paths the platform converts into texts of the heap.
    // The capture of the reports would take memory itself.
    const std::string deep =
        path("a_directory_name_longer_than_any_text_kept_without_a_heap_block");
    ASSERT_EQ(plat_mkdir(deep.c_str()), 0);
    ASSERT_TRUE(write_tree(deep, search_tree));
    // The hooks are put back at the end of the test. Only EXPECT checks stand between, because a
    // failed ASSERT would return early and skip those lines.
    report_hook trace = trace_report, error = error_report;
    trace_report = error_report = [](const char*) {};
    for (const std::string& top : {root.path(), deep}) {
        SCOPED_TRACE(top);
        const std::string list = top + "\\a;" + top + "\\b";
        const std::string found = padded(top + "\\b\\x.cfg", 200);
        env.set("XDPATH", list);
        std::string file;
        int status = 99;
        char buffer[201];
        int resolved = 99;
        const struct {
            const char* what;
            // The operations overwrite their own input, so each case has a step that sets the
            // field or buffer afresh. The lambdas capture by reference and read the values current
            // at the time of the call.
            std::function<void()> prepare;
            std::function<void()> operation;
            std::function<int()> status;
            std::function<bool()> done; // what the search gave when the heap granted
        } cases[] = {
            {"search_path_list", [&] { file = padded("x.cfg", 200); },
             [&] {
                 search_path_list(list.c_str(), static_cast<int>(list.size()), &file[0], 200,
                                  &status);
             },
             [&] { return status; }, [&] { return file == found; }},
            {"resolve_path", [&] { std::strcpy(buffer, "?XD/x.cfg"); },
             [&] { resolved = resolve_path(buffer, 200); }, [&] { return resolved; },
             [&] { return top + "\\b\\x.cfg" == buffer; }},
            {"resolve_path_field", [&] { file = std::string(200, '#'); },
             [&] { resolve_path_field("?XD/x.cfg", 9, &file[0], 200, &status); },
             [&] { return status; }, [&] { return file == found; }},
            {"path_exists", [] {}, [&] { path_exists(found.c_str(), 200, &status); },
             [&] { return status; }, [] { return true; }},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            long refused_runs =
                refused_new::each_refusal(c.prepare, c.operation, [&](bool refused) {
                    if (refused) {
                        // Success is allowed even with a refused request, since an operation may
                        // get by without that memory. Any other status, such as not found, would
                        // pass off the shortage as an answer about the files.
                        EXPECT_TRUE(c.status() == 0 || c.status() == EXP_NO_MEMORY) << c.status();
                    } else {
                        EXPECT_EQ(c.status(), 0);
                        EXPECT_TRUE(c.done());
                    }
                });
            // Without this check the case would pass even if no request had ever been refused.
            EXPECT_GT(refused_runs, 0);
        }
    }
    trace_report = trace;
    error_report = error;
}

TEST_F(Search, ListingHandles) {
    listing_handle handle = nullptr;
    int status = 0;
    int count = -1;
    // Count starts at -1 and status at 0, so both expected values prove that the call wrote them
    // for a null handle.
    listing_count(handle, &count, &status);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(status, EXP_NO_LISTING);

    status = 99;
    std::string pattern = padded("$XROOT//b/*.cfg", 40);
    listing_open(&handle, pattern.c_str(), 40, &status);
    EXPECT_EQ(status, 0);
    ASSERT_NE(handle, nullptr);
    listing_count(handle, &count, &status);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(status, 0);

    std::string name(200, '#');
    listing_next(&handle, &name[0], 200, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(name, padded(path("b\\x.cfg"), 200));
    // Reading past the last name closes the listing: the handle becomes null and the field blank.
    // A loop that reads to the end therefore has nothing to close, and a later close or read
    // reports EXP_NO_LISTING.
    listing_next(&handle, &name[0], 200, &status);
    EXPECT_EQ(status, EXP_NO_LISTING);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(name, std::string(200, ' '));
    status = 0;
    listing_close(&handle, &status);
    EXPECT_EQ(status, EXP_NO_LISTING);
    listing_next(&handle, &name[0], 200, &status);
    EXPECT_EQ(status, EXP_NO_LISTING);

    // A name longer than the field is used up and leaves blanks.
    pattern = padded(path("b\\*.*"), 200);
    listing_open(&handle, pattern.c_str(), 200, &status);
    ASSERT_EQ(status, 0);
    listing_count(handle, &count, &status);
    EXPECT_EQ(count, 2);
    // Five characters cannot hold the path. The listing stays open after this failure, which is
    // why the close below succeeds although a second name was never read.
    listing_next(&handle, &name[0], 5, &status);
    EXPECT_EQ(status, EXP_NO_ROOM);
    EXPECT_EQ(name.substr(0, 5), "     ");
    status = 0;
    listing_close(&handle, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(handle, nullptr);

    // A pattern that matches nothing gives an open, empty listing.
    pattern = padded(path("none\\*"), 200);
    listing_open(&handle, pattern.c_str(), 200, &status);
    EXPECT_EQ(status, 0);
    listing_count(handle, &count, &status);
    EXPECT_EQ(count, 0);
    // An empty listing still has a handle that is open, so it is closed like any other before the
    // handle is used again.
    listing_close(&handle, &status);

    pattern = padded("$(oops", 20);
    listing_open(&handle, pattern.c_str(), 20, &status);
    EXPECT_EQ(status, EXP_SYNTAX);
    // A pattern that cannot be expanded opens nothing, so no close follows.
    EXPECT_EQ(handle, nullptr);
}

} // namespace
