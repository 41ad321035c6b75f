// Storing a base back into its file: what is written and in which form,
// origins after a store, merged bases, and stores that fail without losing
// the file (a replacement that cannot happen, a full file system, a
// temporary file that cannot be created, and each file step failing in
// turn through the platform's table of file operations).
#include "lib/messages.h"
#include "tests/support/file_faults.h"
#include "tests/support/support.h"
#include "tests/unit/messages_helpers.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

using namespace msgtest;

namespace {

// What a directory holds of the store's own making: temporary and lock
// files, which no store may leave behind.
std::vector<std::string> store_leftovers(const std::string& directory) {
    std::vector<std::string> found;
    for (const std::string& name : list_names(directory))
        if (name.find(".tvx-") != std::string::npos || name == "messages.tmp")
            found.push_back(name);
    return found;
}

const char site_file[] = "# site configuration\r\n"
                         "[var]\r\n"
                         "X = 0   # the old value\r\n"
                         "Y = a##b\r\n"
                         "\r\n"
                         "/if NOSUCH_TVXT\r\n"
                         "Z = hidden\r\n"
                         "/endif\r\n"
                         "[empty]\r\n"
                         "[path]\r\n"
                         "PATH = c:\\a\r\n";

class Store : public Reports {
  protected:
    void TearDown() override {
        free_messages(base);
        Reports::TearDown();
    }
    // Writes the bytes at `path` and loads them into a new base.
    void load_file(const std::string& path, const std::string& bytes) {
        ASSERT_TRUE(write_bytes(path, bytes));
        base = load_messages(nullptr, path.c_str());
        ASSERT_NE(base, nullptr);
    }
    scratch_dir dir;
    message_base* base = nullptr;
};

TEST_F(Store, RoundTrip) {
    std::string path = dir / "environ.cfg";
    load_file(path, site_file);
    ASSERT_EQ(set_parameter(base, 0, "X=1"), 0);
    ASSERT_EQ(set_parameter(base, 0, "NEW = v#1"), 0);
    ASSERT_EQ(store_messages(base, path.c_str()), 0);
    EXPECT_EQ(read_bytes(path), "[var]\r\n"
                                "X=1\r\n"
                                "Y = a##b\r\n"
                                "NEW = v##1\r\n"
                                "[path]\r\n"
                                "PATH = c:\\a\r\n");
    EXPECT_EQ(store_leftovers(dir.path()), std::vector<std::string>());

    // The written definitions now come from the stored file, at their new lines.
    std::string from = "from '" + path + "' line ";
    EXPECT_EQ(origin_of(base, get_message(base, 0, 0)), from + "2");
    EXPECT_EQ(origin_of(base, get_message(base, 0, 2)), from + "4");
    EXPECT_EQ(origin_of(base, get_message(base, 2, 0)), from + "6");

    message_base* again = load_messages(nullptr, path.c_str());
    ASSERT_NE(again, nullptr);
    const struct {
        int section;
        const char* name;
    } names[] = {{0, "X"}, {0, "Y"}, {0, "NEW"}, {0, "Z"}};
    for (const auto& n : names) {
        SCOPED_TRACE(n.name);
        EXPECT_EQ(value_or_none(get_parameter(again, 0, n.name)),
                  value_or_none(get_parameter(base, 0, n.name)));
    }
    EXPECT_EQ(value_or_none(get_parameter(again, 0, "NEW")), "v#1");
    EXPECT_EQ(value_or_none(
                  get_parameter(again, static_cast<uint16_t>(find_section(again, "path")), "PATH")),
              "c:\\a");
    EXPECT_EQ(find_section(again, "empty"), -1);
    free_messages(again);
}

// `+` in stored texts: the store turns back into `+` only the references
// that a redefinition folded in; characters that look like a reference,
// typed into a value or a name, are written as they are held. Each file
// reads back as it was stored, and a name holding `+` is never folded.
TEST_F(Store, PlusSignsAreStoredAsTheyWereGiven) {
    const struct {
        const char* earlier; // a definition that `text` replaces, or none
        const char* text;
        const char* name; // a parameter to look up in both bases, or none
        const char* value;
    } cases[] = {
        {nullptr, "A=+(0000000C)", nullptr, nullptr},
        {"A=1", "A=+(0000000C)", nullptr, nullptr},
        {nullptr, "A=C:\\Tools\\Notepad++", "A", "C:\\Tools\\Notepad+"},
        {"A=1", "A=C:\\Tools\\Notepad++", "A", "C:\\Tools\\Notepad+"},
        {"A=1", "A=x+y", nullptr, nullptr},
        {"A=1", "A=+++(0000000C)+", nullptr, nullptr},
        {nullptr, "B=++(0000000C)", "B", "+(0000000C)"},
        {nullptr, "X+(DEADBEEF)=v", "X+(DEADBEEF)", "v"},
        {"X+(DEADBEEF)=v", "X+(DEADBEEF)=w", "X+(DEADBEEF)", "w"},
        {"A+B = 1", "A+B = 2", "A+B", "2"},
        {"A+(0000000C)=1", "A+(0000000C)=++", "A+(0000000C)", "+"},
    };
    std::string path = dir / "plus.cfg";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        message_base* made = new_messages();
        ASSERT_NE(made, nullptr);
        ASSERT_EQ(add_section(made, "s"), 0);
        if (c.earlier) {
            ASSERT_EQ(set_parameter(made, 0, c.earlier), 0);
        }
        ASSERT_EQ(set_parameter(made, 0, c.text), 0);
        EXPECT_EQ(message_count(made, 0), 1);
        ASSERT_EQ(store_messages(made, path.c_str()), 0);
        const std::string stored = "[s]\r\n" + std::string(c.text) + "\r\n";
        EXPECT_EQ(read_bytes(path), stored);
        message_base* again = load_messages(nullptr, path.c_str());
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(messages_of(again, 0), std::vector<std::string>{c.text});
        if (c.name) {
            EXPECT_EQ(value_or_none(get_parameter(made, 0, c.name)), c.value);
            EXPECT_EQ(value_or_none(get_parameter(again, 0, c.name)), c.value);
        }
        ASSERT_EQ(store_messages(again, path.c_str()), 0);
        EXPECT_EQ(read_bytes(path), stored);
        free_messages(again);
        free_messages(made);
    }
    EXPECT_TRUE(errors().empty());

    // References written by hand into a file stay as they were written.
    const std::string by_hand = "[s]\r\nA = x\r\nB = +(00000014)y\r\nC = +(14)\r\n";
    load_file(path, by_hand);
    ASSERT_EQ(store_messages(base, path.c_str()), 0);
    EXPECT_EQ(read_bytes(path), by_hand);
}

// The loader reads a line in pieces of 254 characters, its line end
// included: the longest text that the program may set is stored as a line
// that reads back as one, and the next definition keeps its line number.
// One character more is refused, the file unchanged.
TEST_F(Store, LongestTextsReadBackAsOneLine) {
    const struct {
        std::string text;
        bool parameter; // set by set_parameter, else by put_message
        bool accepted;
    } cases[] = {
        {"A=" + std::string(251, 'x'), true, true},  {"A=" + std::string(252, 'x'), true, false},
        {"A=x" + std::string(125, '#'), true, true}, {"A=xy" + std::string(125, '#'), true, false},
        {std::string(253, 'm'), false, true},        {std::string(254, 'm'), false, false},
        {std::string(251, 'm') + "#", false, true},  {std::string(252, 'm') + "#", false, false},
    };
    std::string path = dir / "long.cfg";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.size());
        free_messages(base);
        load_file(path, "[s]\r\nA = 0\r\nB = 1\r\n");
        std::string before = read_bytes(path);
        int result = c.parameter ? set_parameter(base, 0, c.text.c_str())
                                 : put_message(base, 0, 0, c.text.c_str());
        EXPECT_EQ(result, c.accepted ? 0 : -1);
        ASSERT_EQ(store_messages(base, path.c_str()), 0);
        if (!c.accepted) {
            EXPECT_EQ(read_bytes(path), before);
            continue;
        }
        message_base* again = load_messages(nullptr, path.c_str());
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(messages_of(again, 0), (std::vector<std::string>{c.text, "B = 1"}));
        EXPECT_EQ(origin_of(again, get_message(again, 0, 1)), "from '" + path + "' line 3");
        EXPECT_EQ(origin_of(base, get_message(base, 0, 1)), "from '" + path + "' line 3");
        free_messages(again);
    }
}

TEST_F(Store, LongLineWithFoldedReferencesIsStoredWhole) {
    // Folded, the second definition is longer than 255 characters; the
    // stored line is the line as it was read.
    std::string a = dir / "a.cfg", b = dir / "b.cfg";
    std::string line = "A = +" + std::string(230, 'x') + "+";
    load_file(a, "[s]\r\nA = 1\r\n");
    ASSERT_TRUE(write_bytes(b, "[s]\r\n" + line + "\r\n"));
    ASSERT_EQ(load_messages(base, b.c_str()), base);
    ASSERT_GT(std::strlen(get_message(base, 0, 0)), 255u);
    ASSERT_EQ(store_messages(base, b.c_str()), 0);
    EXPECT_EQ(read_bytes(b), "[s]\r\n" + line + "\r\n");
}

TEST_F(Store, SectionNameWithHashReadsBackTheSame) {
    std::string path = dir / "hash.cfg";
    load_file(path, "[a##b]\r\nA = 1\r\n");
    ASSERT_STREQ(section_name(base, 0), "a#b");
    ASSERT_EQ(store_messages(base, path.c_str()), 0);
    EXPECT_EQ(read_bytes(path), "[a##b]\r\nA = 1\r\n");
    message_base* again = load_messages(nullptr, path.c_str());
    ASSERT_NE(again, nullptr);
    EXPECT_STREQ(section_name(again, 0), "a#b");
    free_messages(again);
}

TEST_F(Store, PersistenceAndRemoval) {
    std::string path = dir / "environ.cfg";
    load_file(path, "[var]\r\nA = 1\r\nB = 2\r\n");
    set_persistent(0);
    ASSERT_EQ(set_parameter(base, 0, "HIDDEN = 1"), 0);
    set_persistent(1);
    ASSERT_EQ(remove_parameter(base, 0, "B"), 0);
    ASSERT_EQ(store_messages(base, path.c_str()), 0);
    EXPECT_EQ(read_bytes(path), "[var]\r\nA = 1\r\n");

    ASSERT_EQ(set_parameter(base, 0, "HIDDEN = 2"), 0);
    ASSERT_EQ(store_messages(base, path.c_str()), 0);
    EXPECT_EQ(read_bytes(path), "[var]\r\nA = 1\r\nHIDDEN = 2\r\n");

    // Everything, removed definitions and empty sections included.
    ASSERT_EQ(add_section(base, "empty"), 1);
    std::string all = dir / "all.cfg";
    ASSERT_EQ(store_all_messages(base, all.c_str()), 0);
    EXPECT_EQ(read_bytes(all), "[var]\r\nA = 1\r\nB = 2\r\nHIDDEN = 2\r\n[empty]\r\n");
    // store_all_messages keeps each origin and gives the new line: HIDDEN
    // was line 3 of the file stored before.
    EXPECT_EQ(origin_of(base, get_message(base, 0, 2)), "from '" + path + "' line 4");
    EXPECT_EQ(origin_of(base, get_message(base, 0, 0)), "from '" + path + "' line 2");
    EXPECT_STREQ(get_message(base, 0, 1), "");
}

TEST_F(Store, MergedBaseStoresOnlyTheFilesOwnDefinitions) {
    std::string a = dir / "a.cfg", b = dir / "b.cfg";
    load_file(a, "[var]\r\nA = 1\r\nB = 2\r\n[path]\r\nPATH = c:\\a\r\n");
    ASSERT_TRUE(write_bytes(b, "[var]\r\nB = 3\r\n[only_b]\r\nC = 4\r\n"
                               "[path]\r\nPATH = +;c:\\x # more\r\n"));
    ASSERT_EQ(load_messages(base, b.c_str()), base);
    EXPECT_EQ(value_or_none(get_parameter(base, 0, "B")), "3");
    EXPECT_EQ(value_or_none(get_parameter(base, 1, "PATH")), "c:\\a;c:\\x ");

    ASSERT_EQ(store_messages(base, a.c_str()), 0);
    EXPECT_EQ(read_bytes(a), "[var]\r\nA = 1\r\nB = 2\r\n[path]\r\nPATH = c:\\a\r\n");
    ASSERT_EQ(store_messages(base, b.c_str()), 0);
    EXPECT_EQ(read_bytes(b),
              "[var]\r\nB = 3\r\n[path]\r\nPATH = +;c:\\x \r\n[only_b]\r\nC = 4\r\n");
    // The base still resolves as before.
    EXPECT_EQ(value_or_none(get_parameter(base, 1, "PATH")), "c:\\a;c:\\x ");
}

TEST_F(Store, TemporaryFileLiesBesideTheTarget) {
    ASSERT_EQ(plat_mkdir((dir / "sub").c_str()), 0);
    ASSERT_EQ(plat_mkdir((dir / "work").c_str()), 0);
    base = load_text(nullptr, "[s]\nA=1\n", "x");
    ASSERT_NE(base, nullptr);
    std::string slashed = dir.path() + "/sub/slashed.cfg";
    for (char& c : slashed)
        if (c == '\\')
            c = '/';
    // Beside the target, whatever the separator; without a separator, in
    // the current directory. A temporary file that cannot be made names
    // the one it tried, the target's name and the run's own part.
    const std::string targets[] = {"../sub/relative.cfg", slashed, dir.path() + "/sub\\mixed.cfg",
                                   "bare.cfg"};
    char cwd[700];
    ASSERT_EQ(plat_getcwd(cwd, sizeof cwd), 0);
    ASSERT_EQ(plat_chdir((dir / "work").c_str()), 0);
    std::vector<int> stored;
    for (const std::string& target : targets) {
        stored.push_back(store_all_messages(base, target.c_str()));
        file_faults faults;
        faults.fail(FAULT_OPEN, ".tmp", EACCES);
        stored.push_back(store_all_messages(base, target.c_str()));
    }
    plat_chdir(cwd);
    EXPECT_EQ(stored, (std::vector<int>{0, -1, 0, -1, 0, -1, 0, -1}));
    for (const char* name : {"relative.cfg", "slashed.cfg", "mixed.cfg"})
        EXPECT_EQ(read_bytes(dir / "sub\\" + name), "[s]\r\nA=1\r\n") << name;
    EXPECT_EQ(read_bytes(dir / "work\\bare.cfg"), "[s]\r\nA=1\r\n");
    ASSERT_EQ(fatals().size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        std::string head = "Store messages : error opening file '" + targets[i] + ".tvx-";
        EXPECT_EQ(fatals()[i].compare(0, head.size(), head), 0) << fatals()[i];
        EXPECT_EQ(fatals()[i].substr(fatals()[i].size() - 5), ".tmp'") << fatals()[i];
    }
    EXPECT_EQ(store_leftovers(dir / "sub"), std::vector<std::string>());
    EXPECT_EQ(store_leftovers(dir / "work"), std::vector<std::string>());
}

TEST_F(Store, RefusedTextsLeaveTheFileUnchanged) {
    std::string path = dir / "environ.cfg";
    load_file(path, site_file);
    ASSERT_EQ(store_messages(base, path.c_str()), 0);
    std::string before = read_bytes(path);
    const char* refused[] = {"X=1\r\nY=2", "X=\x1A", " [X]=1", "/X=1", "  /endif=1"};
    for (const char* t : refused) {
        SCOPED_TRACE(t);
        EXPECT_EQ(set_parameter(base, 0, t), -1);
        EXPECT_EQ(put_message(base, 0, 5, t), -1);
        EXPECT_EQ(put_message(base, 0, 0, t), -1);
    }
    EXPECT_EQ(set_parameter(base, 0, ("X=" + std::string(300, 'x')).c_str()), -1);
    EXPECT_EQ(errors().size(), 16u);
    ASSERT_EQ(store_messages(base, path.c_str()), 0);
    EXPECT_EQ(read_bytes(path), before);
    EXPECT_EQ(message_count(base, 0), 2);
}

TEST_F(Store, RefusedTargetLeavesTheTargetAndTheBase) {
    // A directory or a read-only file in the target's place is refused
    // before anything is written.
    std::string target = dir / "environ.cfg";
    std::string source = dir / "source.cfg";
    load_file(source, "[var]\r\n\r\nA = 1\r\n");
    ASSERT_EQ(set_parameter(base, 0, "B = 2"), 0);
    ASSERT_EQ(plat_mkdir(target.c_str()), 0);
    ASSERT_TRUE(write_bytes(target + "\\inside", "kept"));
    EXPECT_EQ(store_all_messages(base, target.c_str()), -1);
    EXPECT_EQ(plat_last_write_failure().stage, PLAT_WRITE_REFUSED);
    EXPECT_EQ(plat_last_write_failure().error, EISDIR);
    EXPECT_EQ(plat_file_kind(target.c_str()), PLAT_DIRECTORY);
    EXPECT_EQ(read_bytes(target + "\\inside"), "kept");
    EXPECT_EQ(store_leftovers(dir.path()), std::vector<std::string>());
    EXPECT_EQ(origin_of(base, get_message(base, 0, 0)), "from '" + source + "' line 3");

    std::string read_only = dir / "read-only.cfg";
    ASSERT_TRUE(write_bytes(read_only, "[var]\r\nA = 0\r\n"));
    ASSERT_EQ(plat_chmod(read_only.c_str(), PLAT_MODE_READ), 0);
    EXPECT_EQ(store_all_messages(base, read_only.c_str()), -1);
    EXPECT_EQ(plat_last_write_failure().error, EROFS);
    EXPECT_EQ(plat_last_write_failure().file, read_only);
    ASSERT_EQ(plat_chmod(read_only.c_str(), PLAT_MODE_READ | PLAT_MODE_WRITE), 0);
    EXPECT_EQ(read_bytes(read_only), "[var]\r\nA = 0\r\n");
    EXPECT_EQ(store_leftovers(dir.path()), std::vector<std::string>());
    EXPECT_TRUE(fatals().empty());
}

// Runs a program of the system (POSIX only); false when it cannot run or
// fails.
bool run_system(std::vector<const char*> argv) {
    if (plat_file_kind(argv[0]) != PLAT_FILE)
        argv[0] = std::strstr(argv[0], "/usr/bin/") == argv[0] ? argv[0] + 4 : argv[0];
    if (plat_file_kind(argv[0]) != PLAT_FILE)
        return false;
    argv.push_back(nullptr);
    plat_run_result r;
    return plat_run(argv.data(), nullptr, &r) == 0 && r.status == 0;
}

// A 64 KiB tmpfs mounted on a new directory for the life of the object;
// mounted() says whether that was possible (POSIX, with the right to
// mount).
class small_file_system {
  public:
    explicit small_file_system(const std::string& where) : path_(where) {
        if (std::strcmp(plat_stream_eol, "\n") != 0 || plat_mkdir(where.c_str()) != 0)
            return;
        os_path_ = plat_to_os_path(where.c_str());
        mounted_ = run_system(
            {"/usr/bin/mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", os_path_.c_str()});
    }
    ~small_file_system() {
        if (mounted_)
            run_system({"/usr/bin/umount", os_path_.c_str()});
    }
    small_file_system(const small_file_system&) = delete;
    small_file_system& operator=(const small_file_system&) = delete;
    bool mounted() const {
        return mounted_;
    }

  private:
    std::string path_, os_path_;
    bool mounted_ = false;
};

const char no_mount[] = "needs a 64 KiB tmpfs of its own: POSIX only, and the right to mount "
                        "(not under Wine, not without root)";

TEST_F(Store, SlashSeparatedTargetOnAnotherFileSystemIsReplaced) {
    // The target's directory is named with `/`: the temporary file is made
    // beside the target all the same, on its file system, and takes its
    // place there (made in the scratch directory, it could not be renamed
    // across file systems and was left behind).
    std::string mount_point = dir / "fs";
    small_file_system fs(mount_point);
    if (!fs.mounted())
        GTEST_SKIP() << no_mount;
    std::string target = dir.path() + "\\fs/environ.cfg";
    load_file(target, "[var]\r\n\r\nA = 1\r\n");
    ASSERT_EQ(set_parameter(base, 0, "B = 2"), 0);
    EXPECT_EQ(store_messages(base, target.c_str()), 0);
    EXPECT_EQ(read_bytes(target), "[var]\r\nA = 1\r\nB = 2\r\n");
    EXPECT_EQ(store_leftovers(dir.path()), std::vector<std::string>());
    EXPECT_EQ(store_leftovers(mount_point), std::vector<std::string>());
    EXPECT_EQ(origin_of(base, get_message(base, 0, 0)), "from '" + target + "' line 2");
}

TEST_F(Store, FullFileSystemLeavesTheTargetWhole) {
    std::string mount_point = dir / "fs";
    small_file_system fs(mount_point);
    if (!fs.mounted())
        GTEST_SKIP() << no_mount;
    std::string target = mount_point + "\\environ.cfg";
    std::string old_content = "[var]\r\n\r\nA = 1\r\n";
    load_file(target, old_content);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(set_parameter(base, 0,
                                ("V" + std::to_string(i) + " = " + std::string(60, 'v')).c_str()),
                  0);
    // Fill what is left of the file system.
    FILE* filler = plat_fopen((mount_point + "\\filler").c_str(), "wb");
    ASSERT_NE(filler, nullptr);
    std::string block(4096, 'f');
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
           std::fflush(filler) == 0) {
    }
    std::fclose(filler);

    EXPECT_EQ(store_messages(base, target.c_str()), -1);
    EXPECT_EQ(read_bytes(target), old_content);
    EXPECT_EQ(store_leftovers(mount_point), std::vector<std::string>());
    EXPECT_EQ(plat_last_write_failure().error, ENOSPC);
    EXPECT_EQ(origin_of(base, get_message(base, 0, 0)), "from '" + target + "' line 3");
    // With room again, the same store succeeds.
    ASSERT_EQ(plat_remove((mount_point + "\\filler").c_str()), 0);
    EXPECT_EQ(store_messages(base, target.c_str()), 0);
    EXPECT_EQ(read_bytes(target).substr(0, 12), "[var]\r\nA = 1");
}

// A store larger than one written block: every line whole and in order,
// each `#` doubled, each folded reference back to its `+`, across the
// boundaries of the blocks.
TEST_F(Store, ALargeStoreIsWrittenWholeAcrossItsBlocks) {
    std::string path = dir / "large.cfg";
    std::string stored;
    for (int s = 0; s < 200; ++s) {
        stored += "[s" + std::to_string(s) + "]\r\n";
        for (int i = 0; i < 100; ++i)
            stored +=
                "P" + std::to_string(i) + " = C:\\a##b\\" + std::string(i % 40, 'x') + "##\r\n";
    }
    load_file(path, stored);
    // Redefined by the program: the `+` folds in and is written back.
    ASSERT_EQ(set_parameter(base, 7, "P50 = +;#y"), 0);
    std::string expected = stored;
    std::string old_line = "P50 = C:\\a##b\\" + std::string(10, 'x') + "##\r\n";
    std::size_t at = expected.find("[s7]\r\n");
    at = expected.find(old_line, at);
    ASSERT_NE(at, std::string::npos);
    expected.replace(at, old_line.size(), "P50 = +;##y\r\n");
    // More than two blocks of 256 KiB.
    ASSERT_GT(expected.size(), 2u * 256u * 1024u);
    EXPECT_EQ(store_messages(base, path.c_str()), 0);
    EXPECT_EQ(read_bytes(path), expected);
}

// The failures of a store staged through the platform's table of file
// operations, so that they run on every platform: the target and the base
// stay as they were, and nothing unfinished is left.
TEST_F(Store, FailingStepsLeaveTheTargetAndTheBase) {
    std::string target = dir / "environ.cfg";
    const std::string old_content = "[var]\r\n\r\nA = 1\r\n";
    const std::string new_content = "[var]\r\nA = 1\r\nB = 2\r\n";
    load_file(target, old_content);
    ASSERT_EQ(set_parameter(base, 0, "B = 2"), 0);
    const struct {
        const char* what;
        staged_fault fault;
        int stage;
    } cases[] = {
        {"disk full", {FAULT_DISK_FULL, ".tmp", ENOSPC, 0, 9}, PLAT_WRITE_CONTENT},
        {"the block of lines not written", {FAULT_WRITE, ".tmp", EIO, 1, 0}, PLAT_WRITE_CONTENT},
        {"the flush fails", {FAULT_FLUSH, ".tmp", EIO, 1, 0}, PLAT_WRITE_CONTENT},
        {"the close fails", {FAULT_CLOSE, ".tmp", EIO, 1, 0}, PLAT_WRITE_CONTENT},
        {"the replacement fails", {FAULT_REPLACE, ".tmp", EIO, 1, 0}, PLAT_WRITE_REPLACE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int rc;
        {
            file_faults faults;
            faults.stage(c.fault);
            rc = store_messages(base, target.c_str());
            EXPECT_TRUE(faults.hit());
        }
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(read_bytes(target), old_content);
        EXPECT_EQ(store_leftovers(dir.path()), std::vector<std::string>());
        EXPECT_EQ(plat_last_write_failure().stage, c.stage);
        EXPECT_EQ(plat_last_write_failure().error, c.fault.error);
        EXPECT_EQ(origin_of(base, get_message(base, 0, 0)), "from '" + target + "' line 3");
        EXPECT_EQ(origin_of(base, get_message(base, 0, 1)), "set by program");
    }
    EXPECT_TRUE(fatals().empty());
    // Without faults the same store succeeds, and the definitions take
    // their places in the file.
    EXPECT_EQ(store_messages(base, target.c_str()), 0);
    EXPECT_EQ(read_bytes(target), new_content);
    EXPECT_EQ(origin_of(base, get_message(base, 0, 0)), "from '" + target + "' line 2");
    EXPECT_EQ(origin_of(base, get_message(base, 0, 1)), "from '" + target + "' line 3");
}

TEST_F(Store, EveryFailingStepLeavesTheTargetWhole) {
    // Each file operation of the store fails in turn, until a store meets
    // none: the target is always the old file or the new one, whole.
    std::string target = dir / "environ.cfg";
    const std::string old_content = "[var]\r\n\r\nA = 1\r\n[path]\r\nP = x\r\n";
    const std::string new_content = "[var]\r\nA = 1\r\nB = 2\r\n[path]\r\nP = x\r\n";
    load_file(target, old_content);
    ASSERT_EQ(set_parameter(base, 0, "B = 2"), 0);
    int step = 1;
    for (;; ++step) {
        SCOPED_TRACE("failing step " + std::to_string(step));
        fatals().clear();
        int rc;
        bool hit;
        {
            file_faults faults;
            faults.fail_step(step, EIO);
            rc = store_messages(base, target.c_str());
            hit = faults.hit();
        }
        if (!hit) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(read_bytes(target), new_content);
            break;
        }
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(read_bytes(target), old_content);
        EXPECT_EQ(store_leftovers(dir.path()), std::vector<std::string>());
        // The temporary file that cannot be created is the fatal report.
        EXPECT_EQ(fatals().size(), step == 1 ? 1u : 0u);
        EXPECT_EQ(origin_of(base, get_message(base, 0, 0)), "from '" + target + "' line 3");
        ASSERT_LT(step, 100);
    }
    // Open, one write of the lines gathered in a block, flush, close,
    // replace.
    EXPECT_EQ(step, 6);
    EXPECT_EQ(store_leftovers(dir.path()), std::vector<std::string>());
}

TVX_CHILD(store_without_temporary) {
    std::string dir = plat_getenv("TVXT_DIR");
    message_base* base = new_messages();
    add_section(base, "s");
    set_parameter(base, 0, "A=1");
    file_faults faults;
    faults.fail(FAULT_OPEN, ".tmp", EACCES);
    store_messages(base, (dir + "\\environ.cfg").c_str());
    std::printf("stored");
}

TEST(StoreFatal, TemporaryFileThatCannotBeCreatedEndsTheProgram) {
    scratch_dir dir;
    ASSERT_TRUE(write_bytes(dir / "environ.cfg", "[s]\r\nA=0\r\n"));
    plat_run_result r = run_child("store_without_temporary", {"TVXT_DIR=" + dir.path()});
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.out, "");
    // The temporary file's name: the target's, then the run's own part.
    std::string head = "Store messages : error opening file '" + dir.path() + "\\environ.cfg.tvx-";
    std::string tail = stream_text(".tmp'\n");
    EXPECT_EQ(r.err.compare(0, head.size(), head), 0) << r.err;
    ASSERT_GT(r.err.size(), head.size() + tail.size());
    EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail) << r.err;
    EXPECT_EQ(read_bytes(dir / "environ.cfg"), "[s]\r\nA=0\r\n");
}

} // namespace
