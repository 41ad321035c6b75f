// The file utilities on a scratch tree: existence tests, whole-file and
// range copies (exact byte counts), moves on one device and across two,
// wildcard removal, directory creation, emptying and removal, and line
// reading and writing. Cases that only one platform can show (drive
// letters, /dev/full, a second file system) are chosen at run time from
// what the platform layer finds; the same failures are also staged through
// the platform's table of file operations, on every platform.
#include "lib/fileutil.h"
#include "lib/tvxerr.h"
#include "platform/platform.h"
#include "tests/fixtures/refused_new.h"
#include "tests/support/file_faults.h"
#include "tests/support/support.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

// 5000 bytes holding every byte value, line ends and Ctrl-Z included, so
// that any text conversion shows.
std::string sample_bytes(std::size_t n = 5000) {
    // The string gets its full length first, so the loop fills it in place and a size of 0 gives
    // an empty string.
    std::string s(n, '\0');
    // Since 7 is odd, a run of 256 bytes goes through all byte values once, and `i / 256` shifts
    // the next run by one: byte 0 is 0, byte 256 is 1, byte 2048 is 8. A copy that repeated,
    // dropped or swapped a block of 256 or 2048 bytes would therefore differ from the source,
    // which a plain repeating pattern would hide.
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return s;
}

// Directories and devices count as existing too: the one kind that gives false is PLAT_MISSING.
bool exists(const std::string& path) {
    return plat_file_kind(path.c_str()) != PLAT_MISSING;
}

// Keeps the current directory across a test that changes it.
struct cwd_keeper {
    // An empty text here means that the directory could not be read; the destructor then leaves
    // the current directory as it is.
    char saved[1024];
    cwd_keeper() {
        if (plat_getcwd(saved, sizeof saved) != 0)
            saved[0] = '\0';
    }
    // Tests declare the keeper after their scratch folder. Destruction runs in reverse order, so
    // the process has left the folder before the folder's own destructor runs.
    ~cwd_keeper() {
        if (saved[0])
            plat_chdir(saved);
    }
};

// ------------------------------------------------------ existence tests

TEST(FileCheck, FilesAndDirectories) {
    scratch_dir d;
    ASSERT_TRUE(write_bytes(d / "f.txt", "x"));
    const struct {
        std::string path;
        // The codes expected from file_check and from file_dir_check for the same path. No row has
        // 0 in both: a path is a file, a directory or neither.
        int file, dir;
    } cases[] = {
        {d / "f.txt", 0, FERR_FAILED},
        {d.path(), FERR_FAILED, 0},
        {d.path() + "\\", FERR_FAILED, 0},
        {d / "missing", FERR_FAILED, FERR_FAILED},
        {d / "missing\\", FERR_FAILED, FERR_FAILED},
        {"\\", FERR_FAILED, FERR_FAILED},
        {"", FERR_FAILED, FERR_FAILED},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(file_check(c.path.c_str()), c.file) << c.path;
        EXPECT_EQ(file_dir_check(c.path.c_str()), c.dir) << c.path;
    }
    // Null is asked outside the table because the rows hold std::string, which cannot be built
    // from a null pointer.
    EXPECT_EQ(file_check(nullptr), FERR_FAILED);
    EXPECT_EQ(file_dir_check(nullptr), FERR_FAILED);
}

TEST(FileCheck, DriveNamesTheRoot) {
    if (!plat_is_directory("C:\\"))
        GTEST_SKIP() << "no drive letters on this platform";
    // The bare drive gives the same answer as the drive with its backslash, although the two texts
    // mean different things to Windows itself.
    EXPECT_EQ(file_dir_check("C:"), 0);
    EXPECT_EQ(file_dir_check("C:\\"), 0);
    EXPECT_EQ(file_check("C:\\"), FERR_FAILED);
}

// ------------------------------------------------------------ copies

TEST(FileCopy, WholeFilesByteForByte) {
    scratch_dir d;
    const std::string data = sample_bytes();
    ASSERT_TRUE(write_bytes(d / "src.bin", data));
    // The old destination is longer than the source, 9000 bytes against 5000, so a copy that did
    // not truncate it would leave 4000 bytes of 'o' behind.
    ASSERT_TRUE(write_bytes(d / "dst.bin", std::string(9000, 'o')));
    EXPECT_EQ(file_copy((d / "src.bin").c_str(), (d / "dst.bin").c_str()), 0);
    EXPECT_EQ(read_bytes(d / "dst.bin"), data);

    // Exactly one buffer, and nothing.
    ASSERT_TRUE(write_bytes(d / "2048", sample_bytes(2048)));
    EXPECT_EQ(file_copy((d / "2048").c_str(), (d / "2048.out").c_str()), 0);
    EXPECT_EQ(read_bytes(d / "2048.out"), sample_bytes(2048));
    ASSERT_TRUE(write_bytes(d / "empty", ""));
    EXPECT_EQ(file_copy((d / "empty").c_str(), (d / "empty.out").c_str()), 0);
    // Existence is asked on its own, so that the test does not depend on what read_bytes gives for
    // a missing file.
    EXPECT_TRUE(exists(d / "empty.out"));
    EXPECT_EQ(read_bytes(d / "empty.out"), "");
}

TEST(FileCopy, FailureCodes) {
    scratch_dir d;
    ASSERT_TRUE(write_bytes(d / "src", "data"));
    // A bad source must be found before the destination is created: after both a missing source
    // and a directory as source, no "out" may be left behind.
    EXPECT_EQ(file_copy((d / "missing").c_str(), (d / "out").c_str()), FERR_SOURCE);
    EXPECT_FALSE(exists(d / "out"));
    EXPECT_EQ(file_copy(d.path().c_str(), (d / "out").c_str()), FERR_SOURCE);
    EXPECT_FALSE(exists(d / "out"));
    // The source is good here and the parent folder of the destination is missing, so the code
    // names the other side.
    EXPECT_EQ(file_copy((d / "src").c_str(), (d / "nodir\\out").c_str()), FERR_DESTINATION);
    EXPECT_EQ(file_copy(nullptr, (d / "out").c_str()), FERR_SOURCE);
    EXPECT_EQ(read_bytes(d / "src"), "data");
}

TEST(FileCopy, AFullDeviceIsAFailedCopy) {
    // A device that takes no data: a copy onto it must not count as done.
    const char* full = "\\dev\\full";
    // Where the device exists its kind is PLAT_OTHER, neither a file nor a directory. On Linux it
    // opens without error and fails on writing with ENOSPC, so a copy that checked nothing but the
    // opening would report success.
    if (plat_file_kind(full) != PLAT_OTHER)
        GTEST_SKIP() << "no full device on this platform";
    scratch_dir d;
    ASSERT_TRUE(write_bytes(d / "src", sample_bytes(10000)));
    EXPECT_EQ(file_copy((d / "src").c_str(), full), FERR_DESTINATION);
}

TEST(FileCopyRange, ByteCounts) {
    scratch_dir d;
    const std::string data = sample_bytes();
    ASSERT_TRUE(write_bytes(d / "in", data));
    const struct {
        // Both ends are included: 0 to 2048 is 2049 bytes, and 4095 to 4096 is 2. A last of -1
        // means up to the end, so 10 to -1 gives 5000 - 10 = 4990. A last past the end is cut to
        // it: 100 to 99999 gives 4900. Starting past the end copies nothing and still succeeds,
        // while a reversed range or a negative first is refused.
        long first, last;
        int code;
        // The row that starts at 6000 has 0 here, not 6000: std::string::substr throws when its
        // position lies past the end of the text.
        std::size_t from, count; // the bytes expected after the output's "HEAD"
    } cases[] = {
        {0, 2048, 0, 0, 2049},    {0, 2047, 0, 0, 2048},      {0, 0, 0, 0, 1},
        {0, -1, 0, 0, 5000},      {10, -1, 0, 10, 4990},      {2048, 4096, 0, 2048, 2049},
        {4999, 4999, 0, 4999, 1}, {100, 99999, 0, 100, 4900}, {6000, -1, 0, 0, 0},
        {4095, 4096, 0, 4095, 2}, {10, 5, FERR_FAILED, 0, 0}, {-1, 5, FERR_FAILED, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("first " + std::to_string(c.first) + " last " + std::to_string(c.last));
        FILE* in = plat_fopen((d / "in").c_str(), "rb");
        // Opening with "w+b" empties the file, so each row starts from an output without the bytes
        // of the row before.
        FILE* out = plat_fopen((d / "out").c_str(), "w+b");
        ASSERT_NE(in, nullptr);
        ASSERT_NE(out, nullptr);
        // With four bytes already written, the range has to land at the stream's current position;
        // a copy that rewound the output would overwrite them.
        std::fputs("HEAD", out);
        EXPECT_EQ(file_copy_range(in, out, c.first, c.last), c.code);
        // Both streams still belong to the caller and work.
        EXPECT_GE(std::fputs("!", out), 0);
        // A result of 0 shows that the stream was still open and that its buffered bytes reached
        // the file, which the comparison below needs.
        EXPECT_EQ(std::fclose(out), 0);
        EXPECT_EQ(std::fclose(in), 0);
        // For the refused ranges the count is 0, so this also checks that nothing was written: the
        // file must be exactly "HEAD!".
        EXPECT_EQ(read_bytes(d / "out"), "HEAD" + data.substr(c.from, c.count) + "!");
    }
}

TEST(FileCopyRange, NullStreams) {
    scratch_dir d;
    ASSERT_TRUE(write_bytes(d / "in", "abc"));
    FILE* in = plat_fopen((d / "in").c_str(), "rb");
    ASSERT_NE(in, nullptr);
    // The valid stream stands in for the output here and for the input in the next call; each call
    // has one null, so the code tells which side was refused.
    EXPECT_EQ(file_copy_range(nullptr, in, 0, -1), FERR_SOURCE);
    EXPECT_EQ(file_copy_range(in, nullptr, 0, -1), FERR_DESTINATION);
    // The order of the checks shows here: the null source wins over the null destination and over
    // the reversed range 5 to 1, which alone would give FERR_FAILED.
    EXPECT_EQ(file_copy_range(nullptr, nullptr, 5, 1), FERR_SOURCE);
    std::fclose(in);
}

// ------------------------------------------------------------- moves

TEST(FileMove, OnOneDevice) {
    scratch_dir d;
    ASSERT_TRUE(write_bytes(d / "a", "moved"));
    EXPECT_EQ(file_move((d / "a").c_str(), (d / "b").c_str()), 0);
    EXPECT_FALSE(exists(d / "a"));
    EXPECT_EQ(read_bytes(d / "b"), "moved");

    // Any failure but a change of device leaves the source alone.
    ASSERT_TRUE(write_bytes(d / "c", "kept"));
    // A move has one code for these failures: even a missing source gives FERR_DESTINATION, where
    // file_copy would say FERR_SOURCE.
    EXPECT_EQ(file_move((d / "missing").c_str(), (d / "x").c_str()), FERR_DESTINATION);
    EXPECT_EQ(file_move((d / "c").c_str(), (d / "nodir\\c").c_str()), FERR_DESTINATION);
    // An existing destination is not replaced by a move on one device; both files must keep their
    // content.
    EXPECT_EQ(file_move((d / "c").c_str(), (d / "b").c_str()), FERR_DESTINATION);
    EXPECT_EQ(read_bytes(d / "c"), "kept");
    EXPECT_EQ(read_bytes(d / "b"), "moved");
}

// The folder of the running test binary, in the library's form: it lies in
// the build tree.
std::string binary_folder() {
    // The path of the program comes in the system's form and is converted first, so that the
    // search for the last backslash works on every platform.
    std::string self = plat_from_os_path(plat_self_path().c_str());
    std::size_t cut = self.rfind('\\');
    // Without a backslash there is no folder to name; the empty result makes the caller skip its
    // test.
    return cut == std::string::npos ? std::string() : self.substr(0, cut);
}

// A scratch folder under a given base, removed with its content.
struct folder_under {
    std::string path;
    folder_under(const std::string& base, const std::string& tag) : path(base + "\\" + tag) {
        // Anything left under this name by an interrupted run is cleared first, since otherwise
        // the plat_mkdir below would fail.
        remove_tree(path);
        // A constructor has no result to return, so an empty path marks the failure. The test
        // asserts that it is not empty, and the destructor then has nothing to remove.
        if (plat_mkdir(path.c_str()) != 0)
            path.clear();
    }
    ~folder_under() {
        if (!path.empty())
            remove_tree(path);
    }
};

TEST(FileMove, AcrossDevicesCopiesThenRemoves) {
    // A memory file system against the build tree; the tag of a fresh
    // scratch folder keeps the names apart from other runs.
    std::string shm;
    // The first of the two spellings that is a directory is taken; if neither is, `shm` stays
    // empty and the test is skipped.
    for (const char* c : {"\\dev\\shm", "Z:\\dev\\shm"})
        if (plat_is_directory(c)) {
            shm = c;
            break;
        }
    std::string build = binary_folder();
    if (shm.empty() || build.empty())
        GTEST_SKIP() << "no second file system";
    scratch_dir tag_source;
    // The text after the last backslash is the folder's own name. The suffixes "m" and "b" keep
    // the two folders apart even if both bases were the same place.
    std::string tag = tag_source.path().substr(tag_source.path().rfind('\\') + 1);
    folder_under there(shm, tag + "m"), here(build, tag + "b");
    ASSERT_FALSE(there.path.empty());
    ASSERT_FALSE(here.path.empty());

    // The rename alone cannot do it here: the move must take the copy path.
    std::string probe = here.path + "\\probe";
    ASSERT_TRUE(write_bytes(probe, "p"));
    // plat_rename gives the error number as its result, so EXDEV can be compared directly. If the
    // rename succeeds instead, the probe has moved into the other folder and goes away with it.
    if (plat_rename(probe.c_str(), (there.path + "\\probe").c_str()) != EXDEV)
        GTEST_SKIP() << "the platform's rename crosses devices itself, or there is one device";

    const std::string data = sample_bytes(7000);
    // Both directions are tried, so that each file system serves once as the source and once as
    // the destination.
    for (const auto& dirs :
         {std::make_pair(here.path, there.path), std::make_pair(there.path, here.path)}) {
        // The two names are rebuilt from the pair on each round; the source is then written
        // afresh, as the move of the round before has consumed its own.
        std::string from = dirs.first + "\\data.bin", to = dirs.second + "\\data.bin";
        SCOPED_TRACE(from + " -> " + to);
        ASSERT_TRUE(write_bytes(from, data));
        EXPECT_EQ(file_move(from.c_str(), to.c_str()), 0);
        EXPECT_FALSE(exists(from));
        EXPECT_EQ(read_bytes(to), data);
        plat_remove(to.c_str());
    }

    // A directory does not rename across devices and cannot be copied: the
    // move fails and the source stays.
    std::string sub = here.path + "\\sub";
    ASSERT_EQ(plat_mkdir(sub.c_str()), 0);
    ASSERT_TRUE(write_bytes(sub + "\\in.txt", "in"));
    // The code stays FERR_DESTINATION although it is the source that cannot be copied: file_copy
    // called directly on a directory gives FERR_SOURCE.
    EXPECT_EQ(file_move(sub.c_str(), (there.path + "\\sub").c_str()), FERR_DESTINATION);
    EXPECT_EQ(read_bytes(sub + "\\in.txt"), "in");
    EXPECT_FALSE(exists(there.path + "\\sub"));
}

// A failing step of a copy, by name, and the code it gives.
struct copy_fault {
    const char* what;
    staged_fault fault;
    // The code follows the side of the staged fault: one on "src" gives FERR_SOURCE and one on
    // "out" gives FERR_DESTINATION, whichever step failed.
    int code;
};

TEST(FileCopy, FailingStepsAreCodes) {
    scratch_dir d;
    const std::string data = sample_bytes(7000);
    ASSERT_TRUE(write_bytes(d / "src", data));
    const copy_fault cases[] = {
        {"the destination's disk fills up",
         {FAULT_DISK_FULL, "out", ENOSPC, 0, 3000},
         FERR_DESTINATION},
        {"a write fails", {FAULT_WRITE, "out", EIO, 2, 0}, FERR_DESTINATION},
        {"the destination fails to close", {FAULT_CLOSE, "out", EIO, 1, 0}, FERR_DESTINATION},
        {"the destination does not open", {FAULT_OPEN, "out", EACCES, 1, 0}, FERR_DESTINATION},
        {"a read fails", {FAULT_READ, "src", EIO, 2, 0}, FERR_SOURCE},
        {"the source does not open", {FAULT_OPEN, "src", EACCES, 1, 0}, FERR_SOURCE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The result is declared outside the inner block so that it outlives the faults: the
        // checks below then read the files with no fault staged.
        int rc;
        {
            file_faults faults;
            faults.stage(c.fault);
            rc = file_copy((d / "src").c_str(), (d / "out").c_str());
            // Without this check a case could pass for another reason, with its fault never
            // reached.
            EXPECT_TRUE(faults.hit());
        }
        EXPECT_EQ(rc, c.code);
        EXPECT_EQ(read_bytes(d / "src"), data);
        // A failed copy may leave a partial destination; it is removed so that the next case does
        // not start with one.
        plat_remove((d / "out").c_str());
    }
}

TEST(FileCopyRange, FailingStepsAreCodes) {
    scratch_dir d;
    ASSERT_TRUE(write_bytes(d / "in", sample_bytes()));
    const copy_fault cases[] = {
        {"a write fails", {FAULT_WRITE, "out", EIO, 1, 0}, FERR_DESTINATION},
        {"the output's disk fills up", {FAULT_DISK_FULL, "out", ENOSPC, 0, 100}, FERR_DESTINATION},
        {"a read fails", {FAULT_READ, "in", EIO, 2, 0}, FERR_SOURCE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The faults are in place before the streams are opened and last until after both are
        // closed, because locals of the loop body are destroyed at its end.
        file_faults faults;
        faults.stage(c.fault);
        FILE* in = plat_fopen((d / "in").c_str(), "rb");
        FILE* out = plat_fopen((d / "out").c_str(), "wb");
        ASSERT_NE(in, nullptr);
        ASSERT_NE(out, nullptr);
        // The range runs to the end of the 5000 bytes, so a read fault that comes after the first
        // read is still met.
        EXPECT_EQ(file_copy_range(in, out, 0, -1), c.code);
        EXPECT_TRUE(faults.hit());
        plat_fclose(out);
        plat_fclose(in);
    }
}

TEST(FileMove, AcrossDevicesThroughTheTable) {
    // A rename that cannot cross devices, on every platform: the move
    // copies, then removes the source; a copy that fails keeps the source
    // and removes only a destination that the move created.
    scratch_dir d;
    const std::string data = sample_bytes(7000);
    std::string from = d / "from.bin", to = d / "to.bin";
    ASSERT_TRUE(write_bytes(from, data));
    {
        file_faults faults;
        faults.fail(FAULT_RENAME, nullptr, EXDEV, 0);
        EXPECT_EQ(file_move(from.c_str(), to.c_str()), 0);
        // One attempt is expected: after EXDEV the move turns to the copy and does not try the
        // rename again.
        EXPECT_EQ(faults.count(FAULT_RENAME), 1);
    }
    EXPECT_FALSE(exists(from));
    EXPECT_EQ(read_bytes(to), data);

    // The destination is removed so that the next move has to create it. That is the case in which
    // a failed copy must clean it up.
    ASSERT_EQ(plat_remove(to.c_str()), 0);
    ASSERT_TRUE(write_bytes(from, data));
    {
        file_faults faults;
        faults.fail(FAULT_RENAME, nullptr, EXDEV, 0);
        faults.disk_full("to.bin", 4000);
        EXPECT_EQ(file_move(from.c_str(), to.c_str()), FERR_DESTINATION);
    }
    // The source may be removed only once the copy is complete. Removing it earlier would lose the
    // data here, since the partial destination is deleted as well.
    EXPECT_EQ(read_bytes(from), data);
    EXPECT_FALSE(exists(to));

    ASSERT_TRUE(write_bytes(to, "there before"));
    {
        file_faults faults;
        faults.fail(FAULT_RENAME, nullptr, EXDEV, 0);
        // All data may have been written when the close fails, yet the move must count this as a
        // failure and keep the source.
        faults.fail(FAULT_CLOSE, "to.bin", EIO);
        EXPECT_EQ(file_move(from.c_str(), to.c_str()), FERR_DESTINATION);
    }
    EXPECT_EQ(read_bytes(from), data);
    // Only existence is checked: the copy had already opened the destination, so its former
    // content is not promised.
    EXPECT_TRUE(exists(to));
}

// ----------------------------------------------------------- removals

TEST(FileRemove, WildcardsListWithTheLibraryPatterns) {
    scratch_dir d;
    for (const char* n : {"x.bak", "Y.BAK", "a.b.bak", ".bak", "keep.txt", "k.log", "kk.log"})
        ASSERT_TRUE(write_bytes(d / n, n));
    // The directory's name fits the pattern on purpose: a wildcard removal must pass over it.
    ASSERT_EQ(plat_mkdir((d / "sub.bak").c_str()), 0);

    // The match ignores case, so "Y.BAK" goes with "x.bak". "a.b.bak" and ".bak" stay: `*` stands
    // neither for a text with a dot in it nor for an empty one.
    EXPECT_EQ(file_remove((d / "*.bak").c_str()), 0);
    EXPECT_EQ(list_names(d.path()), (std::vector<std::string>{".bak", "a.b.bak", "k.log",
                                                              "keep.txt", "kk.log", "sub.bak"}));
    // `?` stands for one character: "k.log" is removed and "kk.log" is not.
    EXPECT_EQ(file_remove((d / "?.log").c_str()), 0);
    EXPECT_EQ(list_names(d.path()),
              (std::vector<std::string>{".bak", "a.b.bak", "keep.txt", "kk.log", "sub.bak"}));

    // A plain path, missing paths and patterns that list nothing give 0.
    EXPECT_EQ(file_remove((d / "keep.txt").c_str()), 0);
    EXPECT_FALSE(exists(d / "keep.txt"));
    EXPECT_EQ(file_remove((d / "missing").c_str()), 0);
    EXPECT_EQ(file_remove((d / "nodir\\*.*").c_str()), 0);
    EXPECT_EQ(file_remove(nullptr), 0);
    EXPECT_TRUE(exists(d / "sub.bak"));
}

TEST(FileDirRemove, NotRecursive) {
    scratch_dir d;
    const struct {
        const char* what;
        std::vector<const char*> files;
        const char* subdirectory; // or null
        int code;
        // The names still there after a failure. The removal is not undone: "a.txt" is gone in
        // both failing rows, although the directory itself remains.
        std::vector<std::string> left;
    } cases[] = {
        {"files only", {"a.txt", "b.log"}, nullptr, 0, {}},
        {"empty", {}, nullptr, 0, {}},
        {"with a subdirectory", {"a.txt"}, "sub", FERR_FAILED, {"sub"}},
        {"with a name without dot", {"a.txt", "README"}, nullptr, FERR_FAILED, {"README"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string dir = d / "victim";
        ASSERT_EQ(plat_mkdir(dir.c_str()), 0);
        for (const char* f : c.files)
            ASSERT_TRUE(write_bytes(dir + "\\" + f, f));
        if (c.subdirectory) {
            ASSERT_EQ(plat_mkdir((dir + "\\" + c.subdirectory).c_str()), 0);
        }
        // The path is given with a trailing backslash, which must make no difference to the
        // result.
        EXPECT_EQ(file_dir_remove((dir + "\\").c_str()), c.code);
        if (c.code == 0) {
            EXPECT_FALSE(exists(dir));
        } else {
            EXPECT_EQ(list_names(dir), c.left);
        }
        // Failing rows leave the directory in place; without this the plat_mkdir of the next row
        // would fail.
        remove_tree(dir);
    }
    EXPECT_EQ(file_dir_remove((d / "missing").c_str()), FERR_FAILED);
    ASSERT_TRUE(write_bytes(d / "file.txt", "x"));
    EXPECT_EQ(file_dir_remove((d / "file.txt").c_str()), FERR_FAILED);
    EXPECT_TRUE(exists(d / "file.txt"));
}

TEST(FileDirRemove, EmptyPathIsTheCurrentDirectory) {
    scratch_dir d;
    std::string dir = d / "cwd";
    ASSERT_EQ(plat_mkdir(dir.c_str()), 0);
    ASSERT_TRUE(write_bytes(dir + "\\a.txt", "a"));
    ASSERT_EQ(plat_mkdir((dir + "\\keep").c_str()), 0);
    cwd_keeper keep;
    ASSERT_EQ(file_dir_change(dir.c_str()), 0);
    // Null means the current directory as well, and the answer is 1 because of "a.txt".
    EXPECT_EQ(file_dir_has_entries(nullptr), 1);
    // The subdirectory "keep" blocks the removal on every platform, whatever the system thinks of
    // removing a current directory, so the test asks for a failure without fixing its code.
    EXPECT_NE(file_dir_remove(""), 0);
    EXPECT_EQ(list_names(dir), (std::vector<std::string>{"keep"}));
    // "keep" is still there but has no dot in its name, so it does not count as an entry.
    EXPECT_EQ(file_dir_has_entries(""), 0);
}

TEST(FileOperations, AStandardHeapThatRunsOutGivesTheShortageCode) {
    // Work texts of the module and of the platform layer come from the
    // standard heap: whichever request is refused, an operation returns its
    // shortage code (or, for an answer that has none, its "no"), never an
    // exception, and does the whole work once the heap grants again. The
    // paths are built beforehand: only the operations meet the refusals.
    // The same below a directory whose paths the platform converts into
    // texts of the heap.
    scratch_dir top("tvxshortage");
    // The name is longer than the short texts that std::string usually stores inside itself, so
    // paths below it need heap blocks.
    const std::string deep =
        top / "a_directory_name_longer_than_any_text_kept_without_a_heap_block";
    ASSERT_EQ(plat_mkdir(deep.c_str()), 0);
    for (const std::string& root : {top.path(), deep}) {
        SCOPED_TRACE(root);
        const std::string sub = root + "\\sub", sub_slash = sub + "\\", a_txt = sub + "\\a.txt";
        const std::string empty = root + "\\empty", made = root + "\\made",
                          probe = root + "\\probe";
        const std::string victim = root + "\\victim", baks = root + "\\*.bak",
                          x_bak = root + "\\x.bak", y_bak = root + "\\Y.BAK";
        const std::string copy = root + "\\copy.txt", from = root + "\\from.txt",
                          to = root + "\\to.txt";
        ASSERT_EQ(plat_mkdir(sub.c_str()), 0);
        ASSERT_TRUE(write_bytes(a_txt, "a"));
        ASSERT_EQ(plat_mkdir(empty.c_str()), 0);
        cwd_keeper keep;
        const std::string cwd_text = std::string(keep.saved) + "\\";
        // The listing's own shortage report is not this test's business.
        int quiet = set_quiet(1);
        auto nothing = [] {};
        auto always = [] { return true; };
        const struct {
            const char* what;
            // Sets up the starting state for an attempt. It has to work from whatever an earlier
            // attempt left, which is why the results of its calls are not checked.
            std::function<void()> prepare;
            std::function<int()> operation;
            // The code of a complete run and the code of a refused one. The row of file_check has
            // FERR_FAILED as its second code, since that function has no shortage code and can
            // only say no.
            int done, shortage;
            std::function<bool()> done_shows; // what the file system shows after success
        } cases[] = {
            {"file_dir_check", nothing, [&] { return file_dir_check(sub_slash.c_str()); }, 0,
             FERR_NO_MEMORY, always},
            {"file_dir_has_entries", nothing, [&] { return file_dir_has_entries(sub.c_str()); }, 1,
             FERR_NO_MEMORY, always},
            {"file_dir_has_entries, empty", nothing,
             [&] { return file_dir_has_entries(empty.c_str()); }, 0, FERR_NO_MEMORY, always},
            {"file_dir_make", [&] { plat_rmdir(made.c_str()); },
             [&] { return file_dir_make(made.c_str()); }, 0, FERR_NO_MEMORY,
             [&] { return exists(made); }},
            {"file_try_mkdir", [&] { plat_rmdir(probe.c_str()); },
             [&] { return file_try_mkdir(probe.c_str()); }, 0, FERR_NO_MEMORY,
             [&] { return !exists(probe); }},
            {"file_dir_change", [&] { plat_chdir(keep.saved); },
             [&] { return file_dir_change(sub.c_str()); }, 0, FERR_NO_MEMORY,
             [&] { return file_check("a.txt") == 0; }},
            {"file_dir_remove",
             [&] {
                 // A refused removal can have deleted some of the files already, so the directory
                 // and both files are made again; plat_mkdir simply fails if the directory is
                 // still there.
                 plat_mkdir(victim.c_str());
                 write_bytes(victim + "\\a.txt", "a");
                 write_bytes(victim + "\\b.log", "b");
             },
             [&] { return file_dir_remove(victim.c_str()); }, 0, FERR_NO_MEMORY,
             [&] { return !exists(victim); }},
            {"file_remove",
             [&] {
                 write_bytes(x_bak, "x");
                 write_bytes(y_bak, "y");
             },
             [&] { return file_remove(baks.c_str()); }, 0, FERR_NO_MEMORY,
             [&] { return !exists(x_bak) && !exists(y_bak); }},
            {"file_check", nothing, [&] { return file_check(a_txt.c_str()); }, 0, FERR_FAILED,
             always},
            {"file_copy", [&] { plat_remove(copy.c_str()); },
             [&] { return file_copy(a_txt.c_str(), copy.c_str()); }, 0, FERR_NO_MEMORY,
             [&] { return read_bytes(copy) == "a"; }},
            {"file_move",
             [&] {
                 // The source is written again and the destination removed, because a move refuses
                 // a destination that exists.
                 write_bytes(from, "m");
                 plat_remove(to.c_str());
             },
             [&] { return file_move(from.c_str(), to.c_str()); }, 0, FERR_NO_MEMORY,
             [&] { return !exists(from) && read_bytes(to) == "m"; }},
            {"file_chmod", nothing,
             [&] { return file_chmod(a_txt.c_str(), PLAT_MODE_READ | PLAT_MODE_WRITE); }, 0,
             FERR_NO_MEMORY, always},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            long refused_runs = refused_new::each_refusal_gives(c.prepare, c.operation, c.done,
                                                                c.shortage, c.done_shows);
            // The directory operations hold work texts of their own; the
            // others take memory only where the platform layer does.
            if (std::strncmp(c.what, "file_dir_", 9) == 0) {
                // A count of 0 would mean that no request was ever refused, and the case would
                // then have tested nothing about shortage.
                EXPECT_GT(refused_runs, 0) << "the operation takes memory from the standard heap";
            }
        }
        plat_chdir(keep.saved);
        set_quiet(quiet);
    }
    // The current directory, with nothing to say but an empty text.
    cwd_keeper keep;
    // The keeper of the loop is gone by now, so this one holds the directory the test started in.
    // The expected text adds the backslash that file_dir_current appends.
    const std::string cwd_text = std::string(keep.saved) + "\\";
    char buffer[128];
    // The empty text is accepted only in a run that had a refusal. A refused run may also give the
    // full text, but a run without refusal must give it.
    refused_new::each_refusal(
        [&] { file_dir_current(buffer); },
        [&](bool refused) { EXPECT_TRUE((refused && buffer[0] == '\0') || cwd_text == buffer); });
}

// ---------------------------------------------------------- directories

TEST(FileDir, MakeAndTry) {
    scratch_dir d;
    // A trailing backslash is accepted; the next line finds the directory under its plain name.
    EXPECT_EQ(file_dir_make((d / "new\\").c_str()), 0);
    EXPECT_EQ(file_dir_check((d / "new").c_str()), 0);
    EXPECT_EQ(file_dir_make((d / "new").c_str()), FERR_MKDIR);
    // Missing parents are not created: one call makes one level.
    EXPECT_EQ(file_dir_make((d / "no\\such").c_str()), FERR_MKDIR);
    // A path without text is refused with FERR_FAILED, which keeps it apart from FERR_MKDIR, the
    // code for a directory that could not be made.
    EXPECT_EQ(file_dir_make(""), FERR_FAILED);
    EXPECT_EQ(file_dir_make(nullptr), FERR_FAILED);

    // The trial makes the directory and removes it again, so success leaves nothing behind.
    EXPECT_EQ(file_try_mkdir((d / "probe").c_str()), 0);
    EXPECT_FALSE(exists(d / "probe"));
    EXPECT_EQ(file_try_mkdir((d / "new").c_str()), FERR_MKDIR);
    // The trial may remove only what it made itself: a directory that was there before must
    // survive it.
    EXPECT_TRUE(exists(d / "new"));
    EXPECT_EQ(file_try_mkdir((d / "no\\such").c_str()), FERR_MKDIR);
}

TEST(FileDir, HasEntriesCountsOnlyDottedNames) {
    scratch_dir d;
    std::string dir = d / "e";
    ASSERT_EQ(plat_mkdir(dir.c_str()), 0);
    EXPECT_EQ(file_dir_has_entries(dir.c_str()), 0);
    ASSERT_TRUE(write_bytes(dir + "\\README", "r"));
    ASSERT_EQ(plat_mkdir((dir + "\\sub").c_str()), 0);
    // A result of 0 does not mean an empty directory: "README" and "sub" are there, and
    // file_dir_remove would fail on them.
    EXPECT_EQ(file_dir_has_entries(dir.c_str()), 0);
    ASSERT_TRUE(write_bytes(dir + "\\a.txt", "a"));
    EXPECT_EQ(file_dir_has_entries(dir.c_str()), 1);
    EXPECT_EQ(file_dir_has_entries((dir + "\\").c_str()), 1);
    EXPECT_EQ(file_dir_has_entries((d / "missing").c_str()), FERR_FAILED);
    EXPECT_EQ(file_dir_has_entries((dir + "\\a.txt").c_str()), FERR_FAILED);
}

TEST(FileDir, CurrentAndChange) {
    scratch_dir d;
    ASSERT_TRUE(write_bytes(d / "f.txt", "x"));
    cwd_keeper keep;
    EXPECT_EQ(file_dir_change((d.path() + "\\").c_str()), 0);
    char buffer[128];
    // The filling leaves no zero byte in the buffer, so a text returned without its terminator
    // would not compare equal.
    std::memset(buffer, 'X', sizeof buffer);
    // The function takes no size: the caller's array must have room for the path, the added
    // backslash and the terminator.
    EXPECT_EQ(file_dir_current(buffer), buffer);
    char platform_cwd[128];
    ASSERT_EQ(plat_getcwd(platform_cwd, sizeof platform_cwd), 0);
    EXPECT_EQ(std::string(buffer), std::string(platform_cwd) + "\\");
    // A relative name is found only if the process really is in the folder. The same question at
    // the end shows that the refused changes did not move it.
    EXPECT_EQ(file_check("f.txt"), 0);

    EXPECT_EQ(file_dir_change((d / "missing").c_str()), FERR_NAME);
    EXPECT_EQ(file_dir_change(""), FERR_FAILED);
    EXPECT_EQ(file_dir_change(nullptr), FERR_FAILED);
    EXPECT_EQ(file_check("f.txt"), 0);
}

TEST(FileDir, Chmod) {
    scratch_dir d;
    ASSERT_TRUE(write_bytes(d / "f", "x"));
    EXPECT_EQ(file_chmod((d / "f").c_str(), PLAT_MODE_READ), 0);
    // Write permission is given back to a file that has just lost it, which also matters for the
    // cleanup: Windows does not delete a read-only file.
    EXPECT_EQ(file_chmod((d / "f").c_str(), PLAT_MODE_READ | PLAT_MODE_WRITE), 0);
    EXPECT_EQ(file_chmod((d / "missing").c_str(), PLAT_MODE_READ), FERR_NAME);
}

// ------------------------------------------------------- lines and texts

TEST(FileLines, ReadDropsTrailingBlanks) {
    scratch_dir d;
    std::string long_line(1500, 'L');
    // Blanks and tabs at the end of a line are dropped while those at its start stay: "  lead\t "
    // is read as "  lead".
    ASSERT_TRUE(write_bytes(d / "in.txt",
                            "value   \r\n  lead\t \r\n\r\nlast" + std::string("\r\n") + long_line));
    FILE* in = file_open((d / "in.txt").c_str(), "r");
    ASSERT_NE(in, nullptr);
    const char* expected[] = {"value", "  lead", "", "last"};
    for (const char* e : expected)
        EXPECT_STREQ(file_read_line(in), e);
    // A longer line comes in pieces of 1023 characters.
    EXPECT_EQ(std::string(file_read_line(in)), long_line.substr(0, 1023));
    // The rest of the 1500 characters, 477 of them, comes with the next call; nothing in the
    // result marks it as a continuation.
    EXPECT_EQ(std::string(file_read_line(in)), long_line.substr(1023));
    // At the end of the file the result is an empty text, however often it is asked, just as for
    // the blank third line. A caller cannot tell the two apart by the text.
    EXPECT_STREQ(file_read_line(in), "");
    EXPECT_STREQ(file_read_line(in), "");
    std::fclose(in);
    EXPECT_STREQ(file_read_line(nullptr), "");
}

TEST(FileLines, WriteTextsAndLines) {
    scratch_dir d;
    FILE* out = file_open((d / "out.txt").c_str(), "w");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(file_write_text(out, "a=1"), 0);
    EXPECT_EQ(file_write_newline(out), 0);
    EXPECT_EQ(file_write_line(out, "b=2"), 0);
    // A refused line writes nothing, not even its line end: the bytes read back below have no
    // blank line between "b=2" and the one from the empty text.
    EXPECT_EQ(file_write_line(out, nullptr), FERR_FAILED);
    EXPECT_EQ(file_write_text(out, nullptr), FERR_FAILED);
    EXPECT_EQ(file_write_line(out, ""), 0);
    std::fclose(out);
    // Line ends are CR LF on every platform. The last pair comes from the empty line, which is
    // valid input, unlike null.
    EXPECT_EQ(read_bytes(d / "out.txt"), "a=1\r\nb=2\r\n\r\n");

    EXPECT_EQ(file_write_text(nullptr, "x"), FERR_NAME);
    // The stream is checked before the text: with both null the code is FERR_NAME, not
    // FERR_FAILED.
    EXPECT_EQ(file_write_text(nullptr, nullptr), FERR_NAME);
    EXPECT_EQ(file_write_newline(nullptr), FERR_NAME);
    EXPECT_EQ(file_write_line(nullptr, "x"), FERR_NAME);
    EXPECT_EQ(file_open((d / "missing.txt").c_str(), "r"), nullptr);
}

} // namespace
