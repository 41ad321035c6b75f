// The platform layer as the library sees it, with the same expectations on
// both platforms: text conventions on disk, directory enumeration, letter
// case, renames and the current directory, the table of file operations
// that every file call goes through, and whole-file reads and writes.
#include "lib/fileutil.h"
#include "platform/platform.h"
#include "platform/platform_test.h"
#include "tests/support/support.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// The characters a stream gives from its place to its end.
std::string read_rest(FILE* f) {
    std::string text;
    int c;
    while ((c = std::fgetc(f)) != EOF)
        text += static_cast<char>(c);
    return text;
}

std::string read_text(const std::string& path) {
    std::string text;
    if (FILE* f = plat_fopen(path.c_str(), "r")) {
        text = read_rest(f);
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

TEST(TextFiles, ReadingAcrossTheEndsOfBuffers) {
    // CR LF pairs split by every likely buffer end, lone carriage returns
    // there, and a Ctrl-Z far into the file.
    std::string disk;
    std::string text;
    auto pad_to = [&](std::size_t size) {
        while (disk.size() < size) {
            char c = static_cast<char>('a' + disk.size() % 26);
            disk += c;
            text += c;
        }
    };
    for (std::size_t end : {4096u, 8192u, 16384u, 32768u, 65536u, 98304u}) {
        pad_to(end - 1);
        disk += "\r\n";
        text += "\n";
    }
    for (std::size_t end : {110592u, 131072u}) {
        pad_to(end - 1);
        disk += "\ry";
        text += "\ry";
    }
    pad_to(140000);
    disk += "\x1A"
            "after\r\n";
    scratch_dir d;
    std::string p = d / "long.txt";
    ASSERT_TRUE(write_bytes(p, disk));
    EXPECT_EQ(read_text(p), text);
    FILE* f = plat_fopen(p.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::string got(text.size() + 10, '\0');
    got.resize(std::fread(&got[0], 1, got.size(), f));
    EXPECT_TRUE(got == text);
    std::fclose(f);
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

// Positions of a text stream are offsets in the file, as the Windows run
// time counts them: each character read moves the position by the bytes it
// took on disk (two for a line feed read from CR LF).
TEST(TextPositions, EachCharacterMovesByItsBytesOnDisk) {
    const struct {
        const char* disk;
        std::vector<long> after; // ftell after each character read
    } cases[] = {
        {"a\r\nb\r\nc\r\n", {1, 3, 4, 6, 7, 9}},
        {"x\ry\r\nz", {1, 2, 3, 5, 6}},
        {"\r\n\r\n", {2, 4}},
    };
    scratch_dir d;
    std::string p = d / "pos.txt";
    for (const auto& c : cases) {
        ASSERT_TRUE(write_bytes(p, c.disk));
        FILE* f = plat_fopen(p.c_str(), "r");
        ASSERT_NE(f, nullptr);
        std::vector<long> before = {std::ftell(f)};
        std::vector<long> after;
        std::string text;
        int ch;
        while ((ch = std::fgetc(f)) != EOF) {
            text += static_cast<char>(ch);
            after.push_back(std::ftell(f));
            before.push_back(after.back());
        }
        EXPECT_EQ(after, c.after) << c.disk;
        EXPECT_EQ(before.front(), 0) << c.disk;
        // Back to each position: the character read there comes again.
        for (std::size_t i = 0; i < text.size(); ++i) {
            ASSERT_EQ(std::fseek(f, before[i], SEEK_SET), 0);
            EXPECT_EQ(std::fgetc(f), static_cast<unsigned char>(text[i])) << c.disk << " at " << i;
            EXPECT_EQ(std::ftell(f), after[i]) << c.disk << " at " << i;
        }
        std::fclose(f);
    }
}

TEST(TextPositions, SeekingBackToLinesOfALargeFile) {
    // Larger than any buffer on either side: the positions of every line
    // are the file offsets, and seeking to them in any order reads the line.
    std::string disk;
    std::vector<long> starts;
    std::vector<std::string> lines;
    for (int i = 0; i < 4000; ++i) {
        starts.push_back(static_cast<long>(disk.size()));
        std::string line = "line " + std::to_string(i) + std::string(i % 37, 'x');
        lines.push_back(line + "\n");
        disk += line + "\r\n";
    }
    scratch_dir d;
    std::string p = d / "large.txt";
    ASSERT_TRUE(write_bytes(p, disk));
    FILE* f = plat_fopen(p.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char buffer[128];
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(std::ftell(f), starts[i]) << "line " << i;
        ASSERT_NE(std::fgets(buffer, sizeof buffer, f), nullptr);
        ASSERT_EQ(buffer, lines[i]);
    }
    EXPECT_EQ(std::ftell(f), static_cast<long>(disk.size()));
    for (std::size_t k = 0; k < lines.size(); ++k) {
        std::size_t i = (k * 7919) % lines.size();
        ASSERT_EQ(std::fseek(f, starts[i], SEEK_SET), 0);
        ASSERT_NE(std::fgets(buffer, sizeof buffer, f), nullptr);
        ASSERT_EQ(buffer, lines[i]) << "line " << i;
        ASSERT_EQ(std::ftell(f),
                  i + 1 < starts.size() ? starts[i + 1] : static_cast<long>(disk.size()));
    }
    std::fclose(f);
}

// A model of a text stream over the bytes of a file: the place is a file
// offset, and a character is one byte or a CR LF pair read as "\n".
struct text_model {
    std::string disk;
    long place = 0;
    int get() {
        if (place >= static_cast<long>(disk.size()))
            return EOF;
        char c = disk[static_cast<std::size_t>(place++)];
        if (c == '\r' && place < static_cast<long>(disk.size()) &&
            disk[static_cast<std::size_t>(place)] == '\n') {
            ++place;
            c = '\n';
        }
        return static_cast<unsigned char>(c);
    }
};

TEST(TextPositions, MixedReadsAndSeeksFollowTheModel) {
    // Reads of every kind and size, questions and seeks to places seen
    // before, over a file larger than the buffers, with CR LF pairs and lone
    // carriage returns where any buffer may end.
    unsigned seed = 12345;
    auto next = [&seed](unsigned range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    text_model model;
    while (model.disk.size() < 60000) {
        unsigned kind = next(10);
        model.disk += kind < 2 ? "\r\n" : kind == 2 ? "\r" : std::string(1, 'a' + next(26));
    }
    scratch_dir d;
    std::string p = d / "mixed.txt";
    ASSERT_TRUE(write_bytes(p, model.disk));
    FILE* f = plat_fopen(p.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::vector<long> seen = {0};
    std::vector<char> buffer(20000);
    for (int step = 0; step < 3000; ++step) {
        unsigned op = next(7);
        if (op == 0) {
            ASSERT_EQ(std::fgetc(f), model.get()) << "step " << step;
        } else if (op == 1) {
            int size = static_cast<int>(next(300)) + 2;
            std::string expected;
            int c = 0;
            while (static_cast<int>(expected.size()) < size - 1 && (c = model.get()) != EOF) {
                expected += static_cast<char>(c);
                if (c == '\n')
                    break;
            }
            char* got = std::fgets(buffer.data(), size, f);
            if (expected.empty()) {
                ASSERT_EQ(got, nullptr) << "step " << step;
            } else {
                ASSERT_NE(got, nullptr) << "step " << step;
                ASSERT_EQ(std::string(got), expected) << "step " << step;
            }
        } else if (op == 2) {
            std::size_t size = next(static_cast<unsigned>(buffer.size()));
            std::string expected;
            int c;
            while (expected.size() < size && (c = model.get()) != EOF)
                expected += static_cast<char>(c);
            std::size_t got = std::fread(buffer.data(), 1, size, f);
            ASSERT_EQ(std::string(buffer.data(), got), expected) << "step " << step;
        } else if (op == 3) {
            ASSERT_EQ(std::ftell(f), model.place) << "step " << step;
            seen.push_back(model.place);
        } else if (op == 4 || op == 5) {
            long to = seen[next(static_cast<unsigned>(seen.size()))];
            ASSERT_EQ(std::fseek(f, to, SEEK_SET), 0);
            model.place = to;
        } else {
            bool to_end = next(4) == 0;
            ASSERT_EQ(std::fseek(f, 0, to_end ? SEEK_END : SEEK_CUR), 0);
            if (to_end)
                model.place = static_cast<long>(model.disk.size());
        }
    }
    std::fclose(f);
}

TEST(TextPositions, WritingCountsTheCarriageReturns) {
    // Unwritten line feeds count two bytes; once written, the place is where
    // the bytes went (the end of the file when appending).
    const struct {
        const char* mode;
        const char* before;       // null: no file
        std::vector<long> places; // at open, after "ab\ncd", flushed, after "\n\n"
        const char* after;
    } cases[] = {
        {"w", nullptr, {0, 6, 6, 10}, "ab\r\ncd\r\n\r\n"},
        {"a+", "one\r\n", {0, 6, 11, 15}, "one\r\nab\r\ncd\r\n\r\n"},
        {"r+", "0123456789xyz", {0, 6, 6, 10}, "ab\r\ncd\r\n\r\nxyz"},
    };
    scratch_dir d;
    std::string p = d / "w.txt";
    for (const auto& c : cases) {
        plat_remove(p.c_str());
        if (c.before) {
            ASSERT_TRUE(write_bytes(p, c.before));
        }
        FILE* f = plat_fopen(p.c_str(), c.mode);
        ASSERT_NE(f, nullptr) << c.mode;
        std::vector<long> places = {std::ftell(f)};
        std::fputs("ab\ncd", f);
        places.push_back(std::ftell(f));
        ASSERT_EQ(std::fflush(f), 0);
        places.push_back(std::ftell(f));
        std::fputs("\n\n", f);
        places.push_back(std::ftell(f));
        ASSERT_EQ(std::fclose(f), 0);
        EXPECT_EQ(places, c.places) << c.mode;
        EXPECT_EQ(read_bytes(p), c.after) << c.mode;
    }
}

TEST(TextPositions, SeeksFromTheEndAndFromHere) {
    // A seek past a Ctrl-Z reads on behind it; offsets from the end and
    // from the current place count bytes on disk.
    scratch_dir d;
    std::string p = d / "z.txt";
    ASSERT_TRUE(write_bytes(p, "ab\x1A"
                               "cd\r\nef"));
    FILE* f = plat_fopen(p.c_str(), "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_rest(f), "ab");
    ASSERT_EQ(std::fseek(f, 3, SEEK_SET), 0);
    std::vector<long> after;
    std::string text;
    int ch;
    while ((ch = std::fgetc(f)) != EOF) {
        text += static_cast<char>(ch);
        after.push_back(std::ftell(f));
    }
    EXPECT_EQ(text, "cd\nef");
    EXPECT_EQ(after, (std::vector<long>{4, 5, 7, 8, 9}));
    ASSERT_EQ(std::fseek(f, -2, SEEK_END), 0);
    EXPECT_EQ(std::ftell(f), 7);
    EXPECT_EQ(std::fgetc(f), 'e');
    ASSERT_EQ(std::fseek(f, 4, SEEK_SET), 0);
    EXPECT_EQ(std::fgetc(f), 'd');
    ASSERT_EQ(std::fseek(f, 2, SEEK_CUR), 0);
    EXPECT_EQ(std::ftell(f), 7);
    EXPECT_EQ(std::fgetc(f), 'e');
    std::fclose(f);
}

TEST(TextPositions, ReadThenWriteWhereTheLineEnded) {
    scratch_dir d;
    std::string p = d / "u.txt";
    ASSERT_TRUE(write_bytes(p, "one\r\ntwo\r\n"));
    // Read a line, go back to where it ended and write over what follows.
    FILE* f = plat_fopen(p.c_str(), "r+");
    ASSERT_NE(f, nullptr);
    char line[32];
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    long at = std::ftell(f);
    EXPECT_EQ(at, 5);
    ASSERT_EQ(std::fseek(f, at, SEEK_SET), 0);
    std::fputs("TW\n", f);
    ASSERT_EQ(std::fseek(f, 0, SEEK_SET), 0);
    EXPECT_EQ(read_rest(f), "one\nTW\n\n");
    ASSERT_EQ(std::fclose(f), 0);
    EXPECT_EQ(read_bytes(p), "one\r\nTW\r\n\n");
}

TEST(TextPositions, CopyRangeOfATextStream) {
    // The range is given in file offsets: line2 starts at 7. What is read
    // from there until the position passes 13 is copied.
    scratch_dir d;
    std::string in_path = d / "in.txt";
    std::string out_path = d / "out.bin";
    ASSERT_TRUE(write_bytes(in_path, "line1\r\nline2\r\nline3\r\n"));
    FILE* in = plat_fopen(in_path.c_str(), "r");
    FILE* out = plat_fopen(out_path.c_str(), "wb");
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(file_copy_range(in, out, 7, 13), 0);
    std::fclose(out);
    EXPECT_EQ(read_bytes(out_path), "line2\nl");
    out = plat_fopen(out_path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(file_copy_range(in, out, 14, -1), 0);
    std::fclose(out);
    std::fclose(in);
    EXPECT_EQ(read_bytes(out_path), "line3\n");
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

// The system's reason for a failure comes back as the run time's error
// constant, the same one on both platforms.
TEST(Names, FailuresGiveTheRunTimeError) {
    scratch_dir d;
    ASSERT_TRUE(write_bytes(d / "here", "x"));
    EXPECT_EQ(plat_replace((d / "none").c_str(), (d / "here").c_str()), ENOENT);
    EXPECT_EQ(plat_replace((d / "here").c_str(), (d / "no\\dir").c_str()), ENOENT);
    EXPECT_EQ(read_bytes(d / "here"), "x");
    EXPECT_EQ(plat_strip_trailing_ctrl_z((d / "none").c_str()), ENOENT);
    EXPECT_EQ(plat_strip_trailing_ctrl_z((d / "no\\dir").c_str()), ENOENT);
}

// Entries that write down each call and then do what the platform does.
std::vector<std::string> calls;
FILE* noted_open(const char* path, const char* mode) {
    calls.push_back(std::string("open ") + mode);
    return plat_system_file_ops.open(path, mode);
}
int noted_read(FILE* file, void* buffer, std::size_t size, std::size_t* got) {
    calls.push_back("read");
    return plat_system_file_ops.read(file, buffer, size, got);
}
int noted_write(FILE* file, const void* data, std::size_t size) {
    calls.push_back("write " + std::string(static_cast<const char*>(data), size));
    return plat_system_file_ops.write(file, data, size);
}
int noted_flush(FILE* file) {
    calls.push_back("flush");
    return plat_system_file_ops.flush(file);
}
int noted_close(FILE* file) {
    calls.push_back("close");
    return plat_system_file_ops.close(file);
}
int noted_rename(const char* from, const char* to) {
    calls.push_back("rename");
    return plat_system_file_ops.rename(from, to);
}
int noted_replace(const char* from, const char* to) {
    calls.push_back("replace");
    return plat_system_file_ops.replace(from, to);
}
int noted_remove(const char* path) {
    calls.push_back("remove");
    return plat_system_file_ops.remove(path);
}
const plat_file_ops noted_ops = {noted_open,  noted_read,   noted_write,   noted_flush,
                                 noted_close, noted_rename, noted_replace, noted_remove};

TEST(FileOperations, EveryCallGoesThroughTheTable) {
    scratch_dir d;
    std::string a = d / "a", b = d / "b", c = d / "c";
    calls.clear();
    {
        plat_file_ops_scope scope(noted_ops);
        EXPECT_EQ(plat_get_file_ops().write, noted_write);
        FILE* f = plat_fopen(a.c_str(), "w+b");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(plat_fputs(f, "xy"), 0);
        EXPECT_EQ(plat_fwrite(f, "z", 1), 0);
        EXPECT_EQ(plat_fflush(f), 0);
        std::rewind(f);
        char buffer[8];
        std::size_t got = 0;
        EXPECT_EQ(plat_fread(f, buffer, sizeof buffer, &got), 0);
        EXPECT_EQ(std::string(buffer, got), "xyz");
        EXPECT_EQ(plat_fclose(f), 0);
        EXPECT_EQ(plat_rename(a.c_str(), b.c_str()), 0);
        ASSERT_TRUE(write_bytes(c, "c"));
        EXPECT_EQ(plat_replace(b.c_str(), c.c_str()), 0);
        EXPECT_EQ(plat_remove(c.c_str()), 0);
    }
    // write_bytes writes a whole file through the table too.
    EXPECT_EQ(calls, (std::vector<std::string>{"open w+b", "write xy", "write z", "flush", "read",
                                               "close", "rename", "open wb", "write c", "flush",
                                               "close", "replace", "remove"}));
    // The table is as it was: nothing more is written down.
    EXPECT_EQ(plat_get_file_ops().open, plat_system_file_ops.open);
    ASSERT_TRUE(write_bytes(a, "a"));
    EXPECT_EQ(calls.size(), 13u);
}

// An entry that refuses every write, as a full disk does.
int no_room(FILE*, const void*, std::size_t) {
    return ENOSPC;
}

TEST(FileOperations, ScopesNestAndPutTheTableBack) {
    plat_file_ops full = plat_system_file_ops;
    full.write = no_room;
    scratch_dir d;
    {
        plat_file_ops_scope outer(noted_ops);
        {
            plat_file_ops_scope inner(full);
            EXPECT_EQ(plat_write_file((d / "f").c_str(), "wb", "data"), ENOSPC);
        }
        EXPECT_EQ(plat_get_file_ops().write, noted_write);
    }
    EXPECT_EQ(plat_get_file_ops().write, plat_system_file_ops.write);
    EXPECT_EQ(plat_write_file((d / "f").c_str(), "wb", "data"), 0);
    EXPECT_EQ(read_bytes(d / "f"), "data");
}

TEST(FileOperations, TheEndOfTheDataIsNoError) {
    scratch_dir d;
    ASSERT_TRUE(write_bytes(d / "f", "abc"));
    char buffer[4];
    std::size_t got = 99;
    // A short read at the end, then nothing more.
    FILE* in = plat_fopen((d / "f").c_str(), "rb");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(plat_fread(in, buffer, sizeof buffer, &got), 0);
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(plat_fread(in, buffer, sizeof buffer, &got), 0);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(plat_fclose(in), 0);
}

TEST(FileOperations, WholeFiles) {
    scratch_dir d;
    std::string p = d / "w.txt";
    const std::string text("a\nb\x1A\r\n\0z", 9);
    EXPECT_EQ(plat_write_file(p.c_str(), "wb", text), 0);
    std::string got;
    EXPECT_EQ(plat_read_file(p.c_str(), "rb", &got), 0);
    EXPECT_EQ(got, text);
    // Text mode on both sides: CR LF on disk, a Ctrl-Z ends the text read.
    EXPECT_EQ(plat_write_file(p.c_str(), "w", "one\ntwo\n"), 0);
    EXPECT_EQ(read_bytes(p), "one\r\ntwo\r\n");
    EXPECT_EQ(plat_write_file(p.c_str(), "ab", "\x1Alost\r\n"), 0);
    EXPECT_EQ(plat_read_file(p.c_str(), "r", &got), 0);
    EXPECT_EQ(got, "one\ntwo\n");
    // Larger than a block of the reader.
    const std::string large(10000, 'L');
    EXPECT_EQ(plat_write_file(p.c_str(), "wb", large), 0);
    EXPECT_EQ(plat_read_file(p.c_str(), "r+b", &got), 0);
    EXPECT_EQ(got, large);
    // Failures give the run time's error.
    EXPECT_EQ(plat_read_file((d / "none").c_str(), "rb", &got), ENOENT);
    EXPECT_EQ(got, "");
    EXPECT_EQ(plat_write_file((d / "no\\dir").c_str(), "wb", "x"), ENOENT);
    EXPECT_EQ(plat_read_file(d.path().c_str(), "r+b", &got), EACCES);
}

// An entry that fails the second read of any stream.
int reads = 0;
int second_read_fails(FILE* file, void* buffer, std::size_t size, std::size_t* got) {
    if (++reads == 2) {
        *got = 0;
        return EIO;
    }
    return plat_system_file_ops.read(file, buffer, size, got);
}
int flush_fails(FILE*) {
    return EIO;
}
int close_fails(FILE* file) {
    plat_system_file_ops.close(file);
    return EIO;
}

TEST(FileOperations, WholeFilesSayWhatFailed) {
    scratch_dir d;
    std::string p = d / "f";
    const std::string large(10000, 'L');
    ASSERT_TRUE(write_bytes(p, large));
    std::string got;
    plat_file_ops ops = plat_system_file_ops;
    ops.read = second_read_fails;
    reads = 0;
    {
        plat_file_ops_scope scope(ops);
        EXPECT_EQ(plat_read_file(p.c_str(), "rb", &got), EIO);
    }
    // What came before the failure: the reader's first block.
    EXPECT_EQ(got, large.substr(0, 4096));
    ops = plat_system_file_ops;
    ops.flush = flush_fails;
    {
        plat_file_ops_scope scope(ops);
        EXPECT_EQ(plat_write_file(p.c_str(), "wb", "new"), EIO);
    }
    ops = plat_system_file_ops;
    ops.close = close_fails;
    {
        plat_file_ops_scope scope(ops);
        EXPECT_EQ(plat_write_file(p.c_str(), "wb", "new"), EIO);
        // A stream that was only read has nothing to lose at its close.
        EXPECT_EQ(plat_read_file(p.c_str(), "rb", &got), 0);
    }
}

TEST(FileOperations, AFullDeviceFailsTheWholeFileWrite) {
    // The system's own full device takes the bytes into the stream's
    // buffer and refuses them when they are handed on.
    const char* full = "\\dev\\full";
    if (plat_file_kind(full) != PLAT_OTHER)
        GTEST_SKIP() << "no full device on this platform";
    EXPECT_EQ(plat_write_file(full, "wb", "a few bytes"), ENOSPC);
    // A text stream too: each write that cannot be handed on fails.
    FILE* f = plat_fopen(full, "w");
    ASSERT_NE(f, nullptr);
    std::string big(100000, 'x');
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::fputs((big + "\n").c_str(), f), EOF) << i;
    EXPECT_TRUE(std::ferror(f));
    std::fclose(f);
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
