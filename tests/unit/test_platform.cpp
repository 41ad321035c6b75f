// The platform layer as the library sees it, with the same expectations on
// both platforms: text conventions on disk, directory enumeration, letter
// case, renames and the current directory.
#include "platform/platform.h"
#include "tests/support/support.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

namespace {

std::string read_text(const std::string& path) {
    std::string text;
    if (FILE* f = plat_fopen(path.c_str(), "r")) {
        int c;
        while ((c = std::fgetc(f)) != EOF)
            text += static_cast<char>(c);
        std::fclose(f);
    }
    return text;
}

TEST(TextFiles, WritesCrLfOnDisk) {
    scratch_dir d;
    std::string p = d / "t.txt";
    FILE* f = plat_fopen(p.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("a\nb\n", f);
    ASSERT_EQ(std::fclose(f), 0);
    EXPECT_EQ(read_bytes(p), "a\r\nb\r\n");
    EXPECT_EQ(read_text(p), "a\nb\n");
}

TEST(TextFiles, ReadingConventions) {
    const struct {
        const char* disk;
        const char* text;
    } cases[] = {
        {"one\r\ntwo\r\n", "one\ntwo\n"},
        {"ab\x1A"
         "cd\r\n",
         "ab"},
        {"lone\rcr\r\n", "lone\rcr\n"},
        {"unix\nlines\n", "unix\nlines\n"},
        {"end\r", "end\r"},
        {"\x1A", ""},
    };
    scratch_dir d;
    std::string p = d / "r.txt";
    for (const auto& c : cases) {
        ASSERT_TRUE(write_bytes(p, c.disk));
        EXPECT_EQ(read_text(p), c.text) << "disk bytes: " << c.disk;
    }
}

TEST(TextFiles, AppendPlusDropsOneTrailingCtrlZ) {
    const struct {
        const char* before;
        const char* after;
    } cases[] = {
        {"SET A=1\r\n\x1A", "SET A=1\r\nSET B=2\r\n"},
        {"SET A=1\r\n", "SET A=1\r\nSET B=2\r\n"},
        {"x\x1A\x1A", "x\x1ASET B=2\r\n"},
    };
    scratch_dir d;
    std::string p = d / "autoexec.bat";
    for (const auto& c : cases) {
        ASSERT_TRUE(write_bytes(p, c.before));
        FILE* f = plat_fopen(p.c_str(), "a+");
        ASSERT_NE(f, nullptr);
        std::fputs("SET B=2\n", f);
        ASSERT_EQ(std::fclose(f), 0);
        EXPECT_EQ(read_bytes(p), c.after);
    }
}

TEST(TextFiles, BinaryModeKeepsBytes) {
    scratch_dir d;
    std::string p = d / "b.bin";
    FILE* f = plat_fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite("a\nb\x1A\r\n", 1, 6, f);
    std::fclose(f);
    EXPECT_EQ(read_bytes(p), std::string("a\nb\x1A\r\n", 6));
}

TEST(TextFiles, MissingFileGivesNullAndErrno) {
    scratch_dir d;
    errno = 0;
    EXPECT_EQ(plat_fopen((d / "none.txt").c_str(), "r"), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

TEST(TextFiles, DirectoryDoesNotOpenAsAFile) {
    // As on Windows: whatever the mode, a directory is refused with EACCES
    // and stays as it was.
    scratch_dir d;
    std::string dir = d / "sub";
    ASSERT_EQ(plat_mkdir(dir.c_str()), 0);
    ASSERT_TRUE(write_bytes(dir + "\\in.txt", "x"));
    const char* modes[] = {"r", "rb", "rt", "r+", "r+b", "w", "w+b", "a", "a+", "a+b"};
    for (const std::string& path : {dir, dir + "\\"}) {
        for (const char* mode : modes) {
            errno = 0;
            FILE* f = plat_fopen(path.c_str(), mode);
            EXPECT_EQ(f, nullptr) << path << " " << mode;
            if (f)
                std::fclose(f);
            EXPECT_EQ(errno, EACCES) << path << " " << mode;
        }
    }
    EXPECT_EQ(plat_file_kind(dir.c_str()), PLAT_DIRECTORY);
    EXPECT_EQ(list_names(dir), (std::vector<std::string>{"in.txt"}));
}

TEST(Directories, EnumerationIncludesDotEntries) {
    scratch_dir d;
    ASSERT_TRUE(write_bytes(d / "b.cfg", "x"));
    ASSERT_EQ(plat_mkdir((d / "sub").c_str()), 0);
    EXPECT_EQ(list_names(d.path(), true), (std::vector<std::string>{".", "..", "b.cfg", "sub"}));
    EXPECT_EQ(plat_dir_open((d / "missing").c_str()), nullptr);
    // The empty directory part of a path such as `\*` is the root.
    EXPECT_FALSE(list_names("", true).empty());
}

TEST(Directories, KindsAndErrors) {
    scratch_dir d;
    ASSERT_TRUE(write_bytes(d / "f", "x"));
    EXPECT_EQ(plat_file_kind((d / "f").c_str()), PLAT_FILE);
    EXPECT_EQ(plat_file_kind(d.path().c_str()), PLAT_DIRECTORY);
    EXPECT_EQ(plat_file_kind((d / "none").c_str()), PLAT_MISSING);
    EXPECT_EQ(plat_is_directory(d.path().c_str()), 1);
    EXPECT_EQ(plat_is_directory((d / "f").c_str()), 0);
    EXPECT_EQ(plat_mkdir(d.path().c_str()), EEXIST);
    EXPECT_EQ(plat_remove((d / "none").c_str()), ENOENT);
    EXPECT_EQ(plat_mkdir((d / "x\\y").c_str()), ENOENT);
    ASSERT_EQ(plat_mkdir((d / "x").c_str()), 0);
    ASSERT_TRUE(write_bytes(d / "x\\in", "x"));
    EXPECT_NE(plat_rmdir((d / "x").c_str()), 0);
    EXPECT_EQ(plat_remove((d / "x\\in").c_str()), 0);
    EXPECT_EQ(plat_rmdir((d / "x").c_str()), 0);
}

TEST(Names, MissingExactCaseResolvesCaseBlind) {
    scratch_dir d;
    ASSERT_EQ(plat_mkdir((d / "Config").c_str()), 0);
    ASSERT_TRUE(write_bytes(d / "Config\\environ.cfg", "A = 1\r\n"));
    EXPECT_EQ(read_bytes(d / "CONFIG\\ENVIRON.CFG"), "A = 1\r\n");
    EXPECT_EQ(plat_file_kind((d / "config\\Environ.Cfg").c_str()), PLAT_FILE);
    // A file created under another case of an existing directory lands in it.
    ASSERT_TRUE(write_bytes(d / "CONFIG\\new.cfg", "n"));
    EXPECT_EQ(list_names(d / "Config", true),
              (std::vector<std::string>{".", "..", "environ.cfg", "new.cfg"}));
}

TEST(Names, TrailingSeparator) {
    // Windows' file status finds no name that ends with a separator, a
    // directory's included; the attribute test and the directory calls take
    // it as the directory. The root itself is a directory.
    scratch_dir d;
    ASSERT_EQ(plat_mkdir((d / "D").c_str()), 0);
    ASSERT_TRUE(write_bytes(d / "F", "x"));
    const struct {
        const char* name;
        int is_directory;
        int open_error; // errno of plat_fopen with "r" and with "w"
    } cases[] = {
        {"D\\", 1, EACCES},
        {"D\\\\", 1, EACCES},
        {"D/", 1, EACCES},
        {"F\\", 0, EINVAL},
    };
    for (const auto& c : cases) {
        std::string p = d / c.name;
        EXPECT_EQ(plat_file_kind(p.c_str()), PLAT_MISSING) << c.name;
        EXPECT_EQ(plat_is_directory(p.c_str()), c.is_directory) << c.name;
        for (const char* mode : {"r", "w"}) {
            errno = 0;
            FILE* f = plat_fopen(p.c_str(), mode);
            EXPECT_EQ(f, nullptr) << c.name << " " << mode;
            if (f)
                std::fclose(f);
            EXPECT_EQ(errno, c.open_error) << c.name << " " << mode;
        }
    }
    EXPECT_EQ(plat_file_kind((d / "F").c_str()), PLAT_FILE);
    EXPECT_EQ(read_bytes(d / "F"), "x");
    EXPECT_EQ(plat_file_kind("\\"), PLAT_DIRECTORY);
    // A missing name: not found to read, not creatable as a file.
    errno = 0;
    EXPECT_EQ(plat_fopen((d / "N\\").c_str(), "r"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_EQ(plat_fopen((d / "N\\").c_str(), "w"), nullptr);
    EXPECT_EQ(errno, EINVAL);
    // The directory calls take the separator in their stride.
    EXPECT_EQ(plat_mkdir((d / "M\\").c_str()), 0);
    EXPECT_EQ(plat_file_kind((d / "M").c_str()), PLAT_DIRECTORY);
    EXPECT_EQ(plat_rmdir((d / "M\\").c_str()), 0);
    EXPECT_EQ(plat_file_kind((d / "M").c_str()), PLAT_MISSING);
}

TEST(Names, RenameRefusesAnExistingTargetReplaceDoesNot) {
    scratch_dir d;
    ASSERT_TRUE(write_bytes(d / "a", "new"));
    ASSERT_TRUE(write_bytes(d / "b", "old"));
    EXPECT_NE(plat_rename((d / "a").c_str(), (d / "b").c_str()), 0);
    EXPECT_EQ(read_bytes(d / "b"), "old");
    EXPECT_EQ(plat_replace((d / "a").c_str(), (d / "b").c_str()), 0);
    EXPECT_EQ(read_bytes(d / "b"), "new");
    EXPECT_EQ(plat_file_kind((d / "a").c_str()), PLAT_MISSING);
    EXPECT_EQ(plat_rename((d / "b").c_str(), (d / "c").c_str()), 0);
    EXPECT_EQ(read_bytes(d / "c"), "new");
}

TEST(CurrentDirectory, ChdirAndGetcwdInLibraryForm) {
    scratch_dir d;
    char before[611];
    ASSERT_EQ(plat_getcwd(before, sizeof before), 0);
    ASSERT_EQ(plat_chdir(d.path().c_str()), 0);
    char now[611];
    ASSERT_EQ(plat_getcwd(now, sizeof now), 0);
    EXPECT_EQ(std::strchr(now, '/'), nullptr);
    EXPECT_EQ(plat_file_kind(now), PLAT_DIRECTORY);
    // The run time's names of the same directory agree once resolved.
    ASSERT_TRUE(write_bytes("here.txt", "h"));
    EXPECT_EQ(read_bytes(std::string(now) + "\\here.txt"), "h");
    char small[4];
    ASSERT_EQ(plat_getcwd(small, sizeof small), 0);
    EXPECT_EQ(std::strlen(small), 3u);
    ASSERT_EQ(plat_chdir(before), 0);
    EXPECT_EQ(plat_chdir((d / "missing").c_str()), ENOENT);
}

TEST(Environment, SetGetUnset) {
    ASSERT_EQ(plat_setenv("TVX_PLATFORM_TEST", "v1"), 0);
    ASSERT_NE(plat_getenv("TVX_PLATFORM_TEST"), nullptr);
    EXPECT_STREQ(plat_getenv("TVX_PLATFORM_TEST"), "v1");
    ASSERT_EQ(plat_unsetenv("TVX_PLATFORM_TEST"), 0);
    EXPECT_EQ(plat_getenv("TVX_PLATFORM_TEST"), nullptr);
}

TEST(Processes, CommandLineQuoting) {
    const struct {
        const char* arg;
        const char* quoted;
    } cases[] = {
        {"plain", "plain"},
        {"", "\"\""},
        {"two words", "\"two words\""},
        {"C:\\Program Files\\", "\"C:\\Program Files\\\\\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
        {"C:\\dir\\", "C:\\dir\\"},
    };
    for (const auto& c : cases) {
        std::string cmd;
        plat_append_argument(&cmd, c.arg);
        EXPECT_EQ(cmd, c.quoted) << c.arg;
    }
    std::string line;
    plat_append_argument(&line, "prog.exe");
    plat_append_argument(&line, "x y");
    EXPECT_EQ(line, "prog.exe \"x y\"");
}

TVX_CHILD(echo_env) {
    std::printf("%s", plat_getenv("TVX_CHILD_VALUE"));
    std::fprintf(stderr, "to err");
    std::exit(-2);
}

TEST(Processes, RunCapturesStreamsStatusAndEnvironment) {
    plat_run_result r = run_child("echo_env", {"TVX_CHILD_VALUE=passed on"});
    EXPECT_EQ(r.status, -2);
    EXPECT_EQ(r.out, "passed on");
    EXPECT_EQ(r.err, "to err");
}

} // namespace
