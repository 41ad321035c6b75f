// The PATH rewrite of AUTOEXEC.BAT: the change of one line, the whole
// rewrite on files byte for byte, and that no failure of a file step
// leaves the machine without its AUTOEXEC.BAT. Also the message text.
// links: tvx_assistant_core
#include "assistant/message.h"
#include "assistant/rewrite.h"
#include "tests/support/support.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace {

TEST(RewriteLine, ResultTable) {
    const std::string entry = "c:\\app\\procdos";
    const struct {
        const char* line;
        const char* result; // null: unchanged
    } cases[] = {
        {"PATH C:\\DOS;C:\\APP\\PROCDOS;C:\\WIN\n", "path c:\\dos;c:\\win\n"},
        {"PATH C:\\APP\\PROCDOS;C:\\DOS\n", "path c:\\dos\n"},
        {"PATH=C:\\APP\\PROCDOS;C:\\DOS\n", "path=;c:\\dos\n"},
        {"SET PATH=C:\\DOS;C:\\APP\\PROCDOS\n", "set path=c:\\dos\n"},
        {"PATH C:\\APP\\PROCDOS\n", "path \n"},
        {"PATH C:\\DOS;C:\\APP\\PROCDOS\\BIN;C:\\WIN\n", "path c:\\dos;c:\\win\n"},
        {"PATH C:\\APP\\PROCDOS;C:\\APP\\PROCDOS;C:\\DOS\n", "path c:\\app\\procdos;c:\\dos\n"},
        {"REM PATH C:\\APP\\PROCDOS\n", nullptr},
        {"SET TVXHOME=C:\\APP\n", nullptr},
        // Further cases of the rules.
        {"PATH C:\\DOS;C:\\APP\\PROCDOS", "path c:\\dos\n"},    // no line feed: one is added
        {"PATH C:\\DOS;C:\\APP\\PROCDOS;\n", "path c:\\dos\n"}, // empty rest
        {"PATH C:\\DOS;C:\\APP\\PROCDOS;  C:\\WIN\n", "path c:\\dos;c:\\win\n"},
        {"PATH C:\\DOS;C:\\APP\\PROCDOS;C:\\WIN", "path c:\\dos;c:\\win\n"},
        {"PATH C:\\DOS;C:\\APP\\PROCDOS; \n", "path c:\\dos\n"},
        {"PATH C:\\DOS C:\\APP\\PROCDOS;C:\\WIN\n", "path c:\\dos c:\\win\n"},
        {"PATH C:\\APPS\\PROCDOS\n", nullptr},      // another directory
        {"ECHO C:\\APP\\PROCDOS\n", nullptr},       // no "path"
        {"PATH C:\\APP\\PROCDOS REM\n", "path \n"}, // remark after "path"
        {"C:\\APP\\PROCDOS;PATH\n", "path\n"},      // begins with the entry
        {"C:\\APP\\PROCDOS\\SETPATH.BAT\n", "\n"},
    };
    for (const auto& c : cases) {
        std::string out = "untouched";
        int changed = rewrite_path_line(c.line, entry, &out);
        if (c.result == nullptr) {
            EXPECT_EQ(changed, 0) << c.line;
            EXPECT_EQ(out, "untouched") << c.line;
        } else {
            EXPECT_EQ(changed, 1) << c.line;
            EXPECT_EQ(out, c.result) << c.line;
        }
    }
}

TEST(RewriteLine, LongLinesAreChangedWhole) {
    std::string tail;
    for (int i = 0; i < 60; ++i)
        tail += ";C:\\TOOLS\\T" + std::to_string(i);
    std::string line = "PATH C:\\APP\\PROCDOS" + tail + "\n";
    ASSERT_GT(line.size(), 600u);
    std::string out;
    ASSERT_EQ(rewrite_path_line(line, "c:\\app\\procdos", &out), 1);
    std::string expected = "path " + tail.substr(1) + "\n";
    for (char& ch : expected)
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    EXPECT_EQ(out, expected);
}

std::vector<std::string> traces;
void collect_trace(const char* text) {
    traces.push_back(text);
}

// A rewrite on files of a scratch folder, with replaceable file steps.
struct rewrite_fixture : ::testing::Test {
    scratch_dir dir;
    std::string bat = dir / "AUTOEXEC.BAT";
    std::string old = dir / "AUTOEXEC.OLD";
    void SetUp() override {
        traces.clear();
    }
    int run(const char* directory, const rewrite_ops* ops = &rewrite_platform_ops) {
        return rewrite_autoexec_files(bat.c_str(), old.c_str(), directory, ops, collect_trace);
    }
    bool exists(const std::string& p) {
        return plat_file_kind(p.c_str()) != PLAT_MISSING;
    }
};

const char* const sample = "@ECHO OFF\r\n"
                           "SET TVXHOME=C:\\APP\r\n"
                           "PATH C:\\DOS;C:\\APP\\PROCDOS;C:\\WIN\r\n"
                           "REM PATH C:\\APP\\PROCDOS\r\n"
                           "Set Path=%PATH%;C:\\App\\Procdos\r\n";

TEST_F(rewrite_fixture, RewritesEveryPathLineAndKeepsTheBackup) {
    ASSERT_TRUE(write_bytes(bat, sample));
    ASSERT_TRUE(write_bytes(old, "an earlier backup\r\n"));
    EXPECT_EQ(run("C:\\App"), REWRITE_DONE);
    EXPECT_EQ(read_bytes(old), sample);
    EXPECT_EQ(read_bytes(bat), "@ECHO OFF\r\n"
                               "SET TVXHOME=C:\\APP\r\n"
                               "path c:\\dos;c:\\win\r\n"
                               "REM PATH C:\\APP\\PROCDOS\r\n"
                               "set path=%path%\r\n");
    EXPECT_EQ(traces, (std::vector<std::string>{"found tvxhome = C:\\APP\n",
                                                "found path %PATH%;C:\\APP\\PROCDOS\n"}));
}

TEST_F(rewrite_fixture, BareLineFeedsAndCtrlZ) {
    ASSERT_TRUE(write_bytes(bat, "SET TVXHOME=C:\\APP\nPATH C:\\APP\\PROCDOS;C:\\DOS\nEXIT\n\x1A"));
    EXPECT_EQ(run("C:\\APP"), REWRITE_DONE);
    EXPECT_EQ(read_bytes(bat), "SET TVXHOME=C:\\APP\r\npath c:\\dos\r\nEXIT\r\n");
}

TEST_F(rewrite_fixture, NothingToDo) {
    const struct {
        const char* content;
        const char* directory;
        std::size_t trace_lines;
    } cases[] = {
        {"PATH C:\\APP\\PROCDOS\r\n", "C:\\APP", 0},               // no TVXHOME line
        {"SET TVXHOME=C:\\APP\r\n", "C:\\APP", 1},                 // no PATH line
        {"SET TVXHOME=C:\\APP\r\nPATH C:\\DOS\r\n", "C:\\APP", 2}, // directory not in PATH
    };
    for (const auto& c : cases) {
        traces.clear();
        plat_remove(old.c_str());
        ASSERT_TRUE(write_bytes(bat, c.content));
        EXPECT_EQ(run(c.directory), REWRITE_NOTHING) << c.content;
        EXPECT_EQ(read_bytes(bat), c.content);
        EXPECT_FALSE(exists(old)) << c.content;
        EXPECT_EQ(traces.size(), c.trace_lines) << c.content;
    }
}

TEST_F(rewrite_fixture, DirectoryInPathButNoEntry) {
    // The PATH holds another subdirectory of the earlier directory: backup
    // and copy, no line changed.
    const char* content = "SET TVXHOME=C:\\APP\r\nPATH C:\\APP\\BIN;C:\\DOS\r\n";
    ASSERT_TRUE(write_bytes(bat, content));
    EXPECT_EQ(run("C:\\APP"), REWRITE_DONE);
    EXPECT_EQ(read_bytes(old), content);
    EXPECT_EQ(read_bytes(bat), content);
}

TEST_F(rewrite_fixture, EntryComesFromTheFileNotTheDirectory) {
    const char* content = "SET TVXHOME=C:\\OTHER\r\nPATH C:\\APP\\PROCDOS;C:\\OTHER\\PROCDOS\r\n";
    ASSERT_TRUE(write_bytes(bat, content));
    EXPECT_EQ(run("C:\\APP"), REWRITE_DONE);
    EXPECT_EQ(read_bytes(bat), "SET TVXHOME=C:\\OTHER\r\npath c:\\app\\procdos\r\n");
}

TEST_F(rewrite_fixture, LinesLongerThan511ReachTheNewFileWhole) {
    std::string unchanged = "REM " + std::string(700, 'r') + "\r\n";
    std::string tail;
    for (int i = 0; i < 60; ++i)
        tail += ";C:\\T" + std::to_string(i);
    std::string content =
        "SET TVXHOME=C:\\APP\r\n" + unchanged + "PATH C:\\APP\\PROCDOS" + tail + "\r\n";
    ASSERT_TRUE(write_bytes(bat, content));
    EXPECT_EQ(run("C:\\APP"), REWRITE_DONE);
    std::string lower_tail = tail.substr(1);
    for (char& ch : lower_tail)
        if (ch == 'C' || ch == 'T')
            ch = static_cast<char>(ch - 'A' + 'a');
    EXPECT_EQ(read_bytes(bat),
              "SET TVXHOME=C:\\APP\r\n" + unchanged + "path " + lower_tail + "\r\n");
}

TEST_F(rewrite_fixture, UnchangedLinesKeepEveryByte) {
    // Zero bytes, a lone carriage return, characters from 128 up and a last
    // line without a line end reach the new file as they were; a changed
    // line is lower-cased past a zero byte too.
    static const char before[] = "SET TVXHOME=C:\\APP\r\n"
                                 "ECHO A\0B\r\n"
                                 "PATH C:\\DOS;C:\\APP\\PROCDOS;C:\\WIN\0X\r\n"
                                 "\0\r\n"
                                 "ECHO \xc9T\xc9\rLONE\r\n"
                                 "ECHO LAST\0";
    static const char after[] = "SET TVXHOME=C:\\APP\r\n"
                                "ECHO A\0B\r\n"
                                "path c:\\dos;c:\\win\0x\r\n"
                                "\0\r\n"
                                "ECHO \xc9T\xc9\rLONE\r\n"
                                "ECHO LAST\0";
    const std::string content(before, sizeof before - 1);
    const std::string expected(after, sizeof after - 1);
    ASSERT_TRUE(write_bytes(bat, content));
    EXPECT_EQ(run("C:\\APP"), REWRITE_DONE);
    EXPECT_EQ(read_bytes(old), content);
    EXPECT_EQ(read_bytes(bat), expected);
}

// File steps that fail on demand.
int fail_replace(const char*, const char*) {
    return EACCES;
}
FILE* no_new_file(const char* path, const char* mode) {
    if (mode[0] == 'a')
        return nullptr;
    return plat_fopen(path, mode);
}
// The new file is created but cannot be written: a read-only stream.
FILE* read_only_new_file(const char* path, const char* mode) {
    if (mode[0] == 'a') {
        FILE* f = plat_fopen(path, "w");
        if (f != nullptr)
            std::fclose(f);
        return plat_fopen(path, "r");
    }
    return plat_fopen(path, mode);
}
FILE* no_backup_reading(const char* path, const char* mode) {
    if (mode[0] == 'r')
        return nullptr;
    return plat_fopen(path, mode);
}

TEST_F(rewrite_fixture, NeverLeavesTheMachineWithoutItsFile) {
    const rewrite_ops move_fails = {fail_replace, plat_remove, plat_fopen};
    const rewrite_ops create_fails = {plat_replace, plat_remove, no_new_file};
    const rewrite_ops write_fails = {plat_replace, plat_remove, read_only_new_file};
    const rewrite_ops read_fails = {plat_replace, plat_remove, no_backup_reading};
    const struct {
        const char* what;
        const rewrite_ops* ops;
        int rc;
    } cases[] = {
        {"move fails", &move_fails, REWRITE_NO_BACKUP},
        {"new file not created", &create_fails, REWRITE_RESTORED},
        {"new file read-only", &write_fails, REWRITE_RESTORED},
        {"backup not readable", &read_fails, REWRITE_RESTORED},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(write_bytes(bat, sample));
        ASSERT_TRUE(write_bytes(old, "an earlier backup\r\n"));
        EXPECT_EQ(run("C:\\APP", c.ops), c.rc) << c.what;
        EXPECT_EQ(read_bytes(bat), sample) << c.what;
        if (c.rc == REWRITE_NO_BACKUP) {
            EXPECT_EQ(read_bytes(old), "an earlier backup\r\n") << c.what;
        }
    }
}

TEST_F(rewrite_fixture, BackupThatCannotBeReplacedChangesNothing) {
    // A folder in the backup's place cannot be replaced by the file.
    ASSERT_TRUE(write_bytes(bat, sample));
    ASSERT_EQ(plat_mkdir(old.c_str()), 0);
    ASSERT_TRUE(write_bytes(old + "\\keep.txt", "x"));
    EXPECT_EQ(run("C:\\APP"), REWRITE_NO_BACKUP);
    EXPECT_EQ(read_bytes(bat), sample);
    EXPECT_EQ(plat_file_kind(old.c_str()), PLAT_DIRECTORY);
}

TEST(MessageText, JoinsLinesEachWithALineFeed) {
    const char* const five[] = {"a", "  b", " ", "c", "d"};
    char buffer[MESSAGE_TEXT_SIZE];
    EXPECT_EQ(join_message_lines(five, 5, buffer, sizeof buffer), 12u);
    EXPECT_STREQ(buffer, "a\n  b\n \nc\nd\n");
    EXPECT_EQ(join_message_lines(five, 0, buffer, sizeof buffer), 0u);
    EXPECT_STREQ(buffer, "");
    char small[6];
    EXPECT_EQ(join_message_lines(five, 5, small, sizeof small), 5u);
    EXPECT_STREQ(small, "a\n  b");
}

} // namespace
