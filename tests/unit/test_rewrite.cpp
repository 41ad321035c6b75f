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

#include <algorithm>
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
    void SetUp() override {
        traces.clear();
    }
    int run(const char* directory) {
        return rewrite_autoexec_files(bat.c_str(), old.c_str(), directory, collect_trace);
    }
    bool exists(const std::string& p) {
        return plat_file_kind(p.c_str()) != PLAT_MISSING;
    }
    // What the folder holds besides the file and its backup: a temporary
    // or lock file left behind, for one.
    std::vector<std::string> leftovers() {
        std::vector<std::string> names = list_names(dir.path());
        names.erase(std::remove_if(names.begin(), names.end(),
                                   [](const std::string& n) {
                                       return n == "AUTOEXEC.BAT" || n == "AUTOEXEC.OLD";
                                   }),
                    names.end());
        return names;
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
    EXPECT_EQ(leftovers(), std::vector<std::string>());
}

TEST_F(rewrite_fixture, ChangesThePathLinesOnly) {
    const struct {
        const char* what;
        const char* content;
        const char* directory;
        const char* after;
    } cases[] = {
        {"bare line feeds and a Ctrl-Z",
         "SET TVXHOME=C:\\APP\nPATH C:\\APP\\PROCDOS;C:\\DOS\nEXIT\n\x1A", "C:\\APP",
         "SET TVXHOME=C:\\APP\r\npath c:\\dos\r\nEXIT\r\n"},
        // The PATH holds another subdirectory of the earlier directory:
        // backup and copy, no line changed.
        {"the directory in the PATH but not the entry",
         "SET TVXHOME=C:\\APP\r\nPATH C:\\APP\\BIN;C:\\DOS\r\n", "C:\\APP",
         "SET TVXHOME=C:\\APP\r\nPATH C:\\APP\\BIN;C:\\DOS\r\n"},
        {"the entry comes from the file, not the directory",
         "SET TVXHOME=C:\\OTHER\r\nPATH C:\\APP\\PROCDOS;C:\\OTHER\\PROCDOS\r\n", "C:\\APP",
         "SET TVXHOME=C:\\OTHER\r\npath c:\\app\\procdos\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(write_bytes(bat, c.content));
        EXPECT_EQ(run(c.directory), REWRITE_DONE);
        EXPECT_EQ(read_bytes(old), c.content);
        EXPECT_EQ(read_bytes(bat), c.after);
        EXPECT_EQ(leftovers(), std::vector<std::string>());
    }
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

// The trace line of a failure, as the rewrite words it, with the cause.
std::string failure_line(int result, const std::string& why, const std::string& bat,
                         const std::string& old) {
    if (result == REWRITE_UNREADABLE)
        return "could not read " + bat + " (" + why + "): nothing was changed\n";
    if (result == REWRITE_REFUSED)
        return "could not change " + bat + " (" + why + "): nothing was changed\n";
    if (result == REWRITE_NO_BACKUP)
        return "could not make the backup " + old + " (" + why + "): " + bat + " was not changed\n";
    return "could not write the new " + bat + " (" + why +
           "): it was not changed, its copy is in " + old + "\n";
}

std::string failure_line(int result, int error, const std::string& bat, const std::string& old) {
    return failure_line(result, std::strerror(error), bat, old);
}

// Whether a trace line is the failure line with `why` ('*' for the name of
// a temporary file, which is the run's own; a cause that ends with a blank
// is followed by the system's wording of `error`).
bool is_failure_line(const std::string& line, int result, std::string why, int error,
                     const std::string& bat, const std::string& old) {
    if (why.empty() || why.back() == ' ')
        why += std::strerror(error);
    std::string expected = failure_line(result, why, bat, old);
    std::size_t star = expected.find('*');
    if (star == std::string::npos)
        return line == expected;
    std::string head = expected.substr(0, star), tail = expected.substr(star + 1);
    return line.size() > head.size() + tail.size() && line.compare(0, head.size(), head) == 0 &&
           line.compare(line.size() - tail.size(), tail.size(), tail) == 0 &&
           line.find(".tvx-", head.size()) != std::string::npos;
}

TEST_F(rewrite_fixture, NamedFailuresLeaveTheFileAndSayWhatFailed) {
    const std::size_t whole = std::strlen(sample);
    const struct {
        const char* what;
        staged_fault fault;
        int rc;
        const char* why;
    } cases[] = {
        {"the file held by another program",
         {FAULT_OPEN, "AUTOEXEC.BAT", EACCES, 0, 0},
         REWRITE_UNREADABLE,
         ""},
        {"the file fails to read", {FAULT_READ, "AUTOEXEC.BAT", EIO, 1, 0}, REWRITE_UNREADABLE, ""},
        {"no room for the backup's copy",
         {FAULT_DISK_FULL, ".tmp", ENOSPC, 0, 10},
         REWRITE_NO_BACKUP,
         "the disk is full"},
        {"the copy is not created",
         {FAULT_OPEN, ".tmp", EACCES, 1, 0},
         REWRITE_NO_BACKUP,
         "the temporary file * cannot be made: "},
        {"the copy fails to flush", {FAULT_FLUSH, ".tmp", EIO, 1, 0}, REWRITE_NO_BACKUP, ""},
        {"the copy fails to close", {FAULT_CLOSE, ".tmp", EIO, 1, 0}, REWRITE_NO_BACKUP, ""},
        {"the earlier backup cannot be replaced",
         {FAULT_REPLACE, "AUTOEXEC.OLD", EACCES, 1, 0},
         REWRITE_NO_BACKUP,
         "the new file cannot take its place: "},
        {"room for the backup only",
         {FAULT_DISK_FULL, ".tmp", ENOSPC, 0, whole + 5},
         REWRITE_NOT_WRITTEN,
         "the disk is full"},
        {"the backup fails to read",
         {FAULT_READ, "AUTOEXEC.OLD", EIO, 1, 0},
         REWRITE_NOT_WRITTEN,
         ""},
        {"the new file is not created",
         {FAULT_OPEN, ".tmp", EACCES, 2, 0},
         REWRITE_NOT_WRITTEN,
         "the temporary file * cannot be made: "},
        {"the new file fails to write",
         {FAULT_WRITE, ".tmp", ENOSPC, 2, 0},
         REWRITE_NOT_WRITTEN,
         "the disk is full"},
        {"the new file fails to close", {FAULT_CLOSE, ".tmp", EIO, 2, 0}, REWRITE_NOT_WRITTEN, ""},
        {"the file cannot be replaced",
         {FAULT_REPLACE, "AUTOEXEC.BAT", EACCES, 1, 0},
         REWRITE_NOT_WRITTEN,
         "the new file cannot take its place: "},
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
        EXPECT_EQ(leftovers(), std::vector<std::string>());
        std::size_t found = c.rc == REWRITE_UNREADABLE ? 0 : 2;
        ASSERT_EQ(traces.size(), found + 1);
        for (std::size_t i = 0; i < found; ++i)
            EXPECT_EQ(traces[i], sample_traces[i]);
        EXPECT_TRUE(is_failure_line(traces.back(), c.rc, c.why, c.fault.error, bat, old))
            << traces.back();
    }
}

TEST_F(rewrite_fixture, ReadOnlyFileOrBackupIsRefusedBeforeAnythingIsWritten) {
    const struct {
        bool file_read_only;
        int rc;
    } cases[] = {{true, REWRITE_REFUSED}, {false, REWRITE_NO_BACKUP}};
    for (const auto& c : cases) {
        ASSERT_TRUE(write_bytes(bat, sample));
        ASSERT_TRUE(write_bytes(old, earlier_backup));
        const std::string& locked = c.file_read_only ? bat : old;
        ASSERT_EQ(plat_chmod(locked.c_str(), PLAT_MODE_READ), 0);
        traces.clear();
        EXPECT_EQ(run("C:\\APP"), c.rc);
        ASSERT_EQ(plat_chmod(locked.c_str(), PLAT_MODE_READ | PLAT_MODE_WRITE), 0);
        EXPECT_EQ(read_bytes(bat), sample);
        EXPECT_EQ(read_bytes(old), earlier_backup);
        EXPECT_EQ(leftovers(), std::vector<std::string>());
        ASSERT_EQ(traces.size(), 3u);
        EXPECT_EQ(traces[2], failure_line(c.rc, "it is read-only", bat, old));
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
            std::string head = failure_line(rc, "", bat, old);
            head = head.substr(0, head.find('('));
            EXPECT_EQ(traces.back().compare(0, head.size(), head), 0) << traces.back();
        }
        traces.clear();
        EXPECT_EQ(run("C:\\APP"), REWRITE_DONE);
        EXPECT_EQ(read_bytes(bat), sample_rewritten);
        EXPECT_EQ(read_bytes(old), sample);
        EXPECT_EQ(leftovers(), std::vector<std::string>());
        ASSERT_LT(step, 100) << "the rewrite does not come to an end";
    }
    // The copy, the backup and the new file each take several steps.
    EXPECT_GE(step, 12);
}

TEST_F(rewrite_fixture, LeftoversOfAStoppedRunGoAndNoOtherFile) {
    // A run stopped half-way may leave its temporary files and its lock
    // file; the next run takes them away, those of the backup when it
    // comes to write it. A file the suite did not make stays, also one of
    // the name that earlier versions used.
    const std::vector<std::string> stopped = {"AUTOEXEC.BAT.tvx-999999999-2.tmp",
                                              "AUTOEXEC.OLD.tvx-999999999-1.tmp"};
    const struct {
        const char* content;
        int rc;
        std::vector<std::string> left;
    } cases[] = {
        {sample, REWRITE_DONE, {"AUTOEXEC.TMP"}},
        {"SET TVXHOME=C:\\APP\r\nPATH C:\\DOS\r\n",
         REWRITE_NOTHING,
         {"AUTOEXEC.OLD.tvx-999999999-1.tmp", "AUTOEXEC.TMP"}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(write_bytes(bat, c.content));
        for (const std::string& name : stopped)
            ASSERT_TRUE(write_bytes(dir / name, "half a copy"));
        ASSERT_TRUE(write_bytes(bat + PLAT_LOCK_SUFFIX, "tvx lock 999999999\r\n"));
        ASSERT_TRUE(write_bytes(dir / "AUTOEXEC.TMP", "not ours"));
        EXPECT_EQ(run("C:\\APP"), c.rc) << c.content;
        EXPECT_EQ(leftovers(), c.left) << c.content;
        EXPECT_EQ(read_bytes(dir / "AUTOEXEC.TMP"), "not ours");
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
    EXPECT_EQ(leftovers(), std::vector<std::string>());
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
