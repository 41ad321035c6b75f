// The PATH rewrite of AUTOEXEC.BAT: the change of one line, the whole
// rewrite on files byte for byte, and that whichever file step fails (each
// one in turn, through the platform's table of file operations), the file
// and its backup stay whole and the failure is named. Also the message
// text.
// links: tvx_assistant_core
#include "assistant/message.h"
#include "assistant/rewrite.h"
#include "tests/support/file_faults.h"
#include "tests/support/support.h"

#include <cerrno>
#include <cstring>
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

// A rewrite on files of a scratch folder.
struct rewrite_fixture : ::testing::Test {
    scratch_dir dir;
    std::string bat = dir / "AUTOEXEC.BAT";
    std::string old = dir / "AUTOEXEC.OLD";
    std::string tmp = dir / "AUTOEXEC.TMP";
    void SetUp() override {
        traces.clear();
    }
    int run(const char* directory) {
        return rewrite_autoexec_files(bat.c_str(), old.c_str(), tmp.c_str(), directory,
                                      collect_trace);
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
const char* const sample_rewritten = "@ECHO OFF\r\n"
                                     "SET TVXHOME=C:\\APP\r\n"
                                     "path c:\\dos;c:\\win\r\n"
                                     "REM PATH C:\\APP\\PROCDOS\r\n"
                                     "set path=%path%\r\n";
const char* const earlier_backup = "an earlier backup\r\n";
const char* const sample_traces[] = {"found tvxhome = C:\\APP\n",
                                     "found path %PATH%;C:\\APP\\PROCDOS\n"};

TEST_F(rewrite_fixture, RewritesEveryPathLineAndKeepsTheBackup) {
    ASSERT_TRUE(write_bytes(bat, sample));
    ASSERT_TRUE(write_bytes(old, "an earlier backup\r\n"));
    EXPECT_EQ(run("C:\\App"), REWRITE_DONE);
    EXPECT_EQ(read_bytes(old), sample);
    EXPECT_EQ(read_bytes(bat), sample_rewritten);
    EXPECT_EQ(traces, std::vector<std::string>(std::begin(sample_traces), std::end(sample_traces)));
    EXPECT_FALSE(exists(tmp));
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
    // No file at all: nothing to read, nothing said.
    traces.clear();
    ASSERT_EQ(plat_remove(bat.c_str()), 0);
    EXPECT_EQ(run("C:\\APP"), REWRITE_NOTHING);
    EXPECT_TRUE(traces.empty());
    EXPECT_FALSE(exists(bat));
    EXPECT_FALSE(exists(old));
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

// The trace line of a failure, as the rewrite words it.
std::string failure_line(int result, int error, const std::string& bat, const std::string& old) {
    std::string why = std::strerror(error);
    if (result == REWRITE_UNREADABLE)
        return "could not read " + bat + " (" + why + "): nothing was changed\n";
    if (result == REWRITE_NO_BACKUP)
        return "could not make the backup " + old + " (" + why + "): " + bat + " was not changed\n";
    return "could not write the new " + bat + " (" + why +
           "): it was not changed, its copy is in " + old + "\n";
}

TEST_F(rewrite_fixture, NamedFailuresLeaveTheFileAndSayWhatFailed) {
    const std::size_t whole = std::strlen(sample);
    const struct {
        const char* what;
        staged_fault fault;
        int rc;
    } cases[] = {
        {"the file held by another program",
         {FAULT_OPEN, "AUTOEXEC.BAT", EACCES, 0, 0},
         REWRITE_UNREADABLE},
        {"the file fails to read", {FAULT_READ, "AUTOEXEC.BAT", EIO, 1, 0}, REWRITE_UNREADABLE},
        {"no room for the backup's copy",
         {FAULT_DISK_FULL, "AUTOEXEC.TMP", ENOSPC, 0, 10},
         REWRITE_NO_BACKUP},
        {"the copy is not created", {FAULT_OPEN, "AUTOEXEC.TMP", EACCES, 1, 0}, REWRITE_NO_BACKUP},
        {"the copy fails to flush", {FAULT_FLUSH, "AUTOEXEC.TMP", EIO, 1, 0}, REWRITE_NO_BACKUP},
        {"the copy fails to close", {FAULT_CLOSE, "AUTOEXEC.TMP", EIO, 1, 0}, REWRITE_NO_BACKUP},
        {"the earlier backup cannot be replaced",
         {FAULT_REPLACE, "AUTOEXEC.OLD", EACCES, 1, 0},
         REWRITE_NO_BACKUP},
        {"room for the backup only",
         {FAULT_DISK_FULL, "AUTOEXEC.TMP", ENOSPC, 0, whole + 5},
         REWRITE_NOT_WRITTEN},
        {"the backup fails to read", {FAULT_READ, "AUTOEXEC.OLD", EIO, 1, 0}, REWRITE_NOT_WRITTEN},
        {"the new file is not created",
         {FAULT_OPEN, "AUTOEXEC.TMP", EACCES, 2, 0},
         REWRITE_NOT_WRITTEN},
        {"the new file fails to write",
         {FAULT_WRITE, "AUTOEXEC.TMP", ENOSPC, 2, 0},
         REWRITE_NOT_WRITTEN},
        {"the new file fails to close",
         {FAULT_CLOSE, "AUTOEXEC.TMP", EIO, 2, 0},
         REWRITE_NOT_WRITTEN},
        {"the file cannot be replaced",
         {FAULT_REPLACE, "AUTOEXEC.BAT", EACCES, 1, 0},
         REWRITE_NOT_WRITTEN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(write_bytes(bat, sample));
        ASSERT_TRUE(write_bytes(old, earlier_backup));
        traces.clear();
        int rc;
        {
            file_faults faults;
            faults.stage(c.fault);
            rc = run("C:\\APP");
            EXPECT_TRUE(faults.hit());
        }
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(read_bytes(bat), sample);
        EXPECT_EQ(read_bytes(old), c.rc == REWRITE_NOT_WRITTEN ? sample : earlier_backup);
        EXPECT_FALSE(exists(tmp));
        std::vector<std::string> expected;
        if (c.rc != REWRITE_UNREADABLE)
            expected.assign(std::begin(sample_traces), std::end(sample_traces));
        expected.push_back(failure_line(c.rc, c.fault.error, bat, old));
        EXPECT_EQ(traces, expected);
    }
}

TEST_F(rewrite_fixture, EveryFailingStepLeavesBothFilesWhole) {
    // Each file operation of the rewrite fails in turn, until a run meets
    // none: the file is always the old one or the new one, the backup the
    // earlier one or the old file, and the next run ends the work.
    int step = 1;
    for (;; ++step) {
        SCOPED_TRACE("failing step " + std::to_string(step));
        ASSERT_TRUE(write_bytes(bat, sample));
        ASSERT_TRUE(write_bytes(old, earlier_backup));
        plat_remove(tmp.c_str());
        traces.clear();
        int rc;
        bool hit;
        {
            file_faults faults;
            faults.fail_step(step, EIO);
            rc = run("C:\\APP");
            hit = faults.hit();
        }
        std::string now = read_bytes(bat), backup = read_bytes(old);
        if (!hit) {
            EXPECT_EQ(rc, REWRITE_DONE);
            EXPECT_EQ(now, sample_rewritten);
            EXPECT_EQ(backup, sample);
            break;
        }
        EXPECT_TRUE(now == sample || now == sample_rewritten) << now;
        EXPECT_TRUE(backup == earlier_backup || backup == sample) << backup;
        if (rc == REWRITE_DONE) {
            // Only a step whose failure does not matter: removing a
            // leftover that is not there, closing a stream that was read.
            EXPECT_EQ(now, sample_rewritten);
            EXPECT_EQ(backup, sample);
            continue;
        }
        EXPECT_EQ(now, sample);
        if (rc == REWRITE_NOTHING) {
            // The reader of the values, which takes a file that does not
            // open for one without them, could not open the file that was
            // read a moment before: nothing was touched.
            EXPECT_EQ(backup, earlier_backup);
        } else {
            ASSERT_FALSE(traces.empty());
            EXPECT_EQ(traces.back(), failure_line(rc, EIO, bat, old));
        }
        traces.clear();
        EXPECT_EQ(run("C:\\APP"), REWRITE_DONE);
        EXPECT_EQ(read_bytes(bat), sample_rewritten);
        EXPECT_EQ(read_bytes(old), sample);
        EXPECT_FALSE(exists(tmp));
        ASSERT_LT(step, 100) << "the rewrite does not come to an end";
    }
    // The copy, the backup and the new file each take several steps.
    EXPECT_GE(step, 12);
}

TEST_F(rewrite_fixture, LeftoverTemporaryIsRemovedByTheNextRun) {
    // A run stopped half-way may leave the temporary file; the next run
    // takes it away, whether it has work to do or not.
    const struct {
        const char* content;
        int rc;
    } cases[] = {
        {sample, REWRITE_DONE},
        {"SET TVXHOME=C:\\APP\r\nPATH C:\\DOS\r\n", REWRITE_NOTHING},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(write_bytes(bat, c.content));
        ASSERT_TRUE(write_bytes(tmp, "half a copy"));
        EXPECT_EQ(run("C:\\APP"), c.rc) << c.content;
        EXPECT_FALSE(exists(tmp)) << c.content;
    }
}

TEST_F(rewrite_fixture, FileThatIsAFolderCannotBeRead) {
    ASSERT_EQ(plat_mkdir(bat.c_str()), 0);
    EXPECT_EQ(run("C:\\APP"), REWRITE_UNREADABLE);
    EXPECT_EQ(traces,
              (std::vector<std::string>{failure_line(REWRITE_UNREADABLE, EACCES, bat, old)}));
    EXPECT_EQ(plat_file_kind(bat.c_str()), PLAT_DIRECTORY);
    EXPECT_FALSE(exists(old));
}

TEST_F(rewrite_fixture, BackupThatCannotBeReplacedChangesNothing) {
    // A folder in the backup's place cannot be replaced by the file.
    ASSERT_TRUE(write_bytes(bat, sample));
    ASSERT_EQ(plat_mkdir(old.c_str()), 0);
    ASSERT_TRUE(write_bytes(old + "\\keep.txt", "x"));
    EXPECT_EQ(run("C:\\APP"), REWRITE_NO_BACKUP);
    EXPECT_EQ(read_bytes(bat), sample);
    EXPECT_EQ(plat_file_kind(old.c_str()), PLAT_DIRECTORY);
    EXPECT_EQ(read_bytes(old + "\\keep.txt"), "x");
    EXPECT_FALSE(exists(tmp));
    ASSERT_EQ(traces.size(), 3u);
    EXPECT_EQ(traces[2].substr(0, 26 + old.size()), "could not make the backup " + old);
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
