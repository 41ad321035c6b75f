// setuservar's fallback: the SET line appended to AUTOEXEC.BAT, the input
// it refuses (line breaks, Ctrl-Z, lines too long), when it appends
// nothing, and that whichever file step fails (a full disk, a file held or
// read-only, a failing close or replace, each step in turn) the file stays
// byte for byte as it was and one message says why.
// links: tvx_setter_core
#include "setter/setline.h"
#include "tests/support/file_faults.h"
#include "tests/support/support.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <regex>

namespace {

TEST(SetLine, FormatsOrRefuses) {
    const struct {
        std::string name;
        std::string value;
        int rc;
        std::string line;
    } cases[] = {
        {"TVXHOME", "C:\\App", SET_LINE_OK, "SET TVXHOME=C:\\App\n"},
        {"X", "", SET_LINE_OK, "SET X=\n"},
        {"X", "a b", SET_LINE_OK, "SET X=a b\n"},
        {"X", "a\r\ndel x", SET_LINE_BAD_CHARACTER, ""},
        {"X", "a\ndel x", SET_LINE_BAD_CHARACTER, ""},
        {"X", "a\rdel x", SET_LINE_BAD_CHARACTER, ""},
        {"X", "a\x1A", SET_LINE_BAD_CHARACTER, ""},
        {"X\nY", "a", SET_LINE_BAD_CHARACTER, ""},
        // Name and value together 505 characters fit, 506 do not.
        {"N", std::string(504, 'v'), SET_LINE_OK, "SET N=" + std::string(504, 'v') + "\n"},
        {"N", std::string(505, 'v'), SET_LINE_TOO_LONG, ""},
        {std::string(400, 'n'), std::string(106, 'v'), SET_LINE_TOO_LONG, ""},
    };
    for (const auto& c : cases) {
        char line[SET_LINE_SIZE];
        EXPECT_EQ(format_set_line(c.name.c_str(), c.value.c_str(), line, sizeof line), c.rc)
            << c.value;
        EXPECT_EQ(line, c.line) << c.value;
    }
}

// The messages of the last append.
std::vector<std::string> reports;
void collect_report(const char* text) {
    reports.push_back(text);
}

struct append_fixture : ::testing::Test {
    scratch_dir dir;
    std::string bat = dir / "AUTOEXEC.BAT";
    int append(const char* name, const char* value) {
        reports.clear();
        return append_autoexec_set_at(bat.c_str(), name, value, collect_report);
    }
    std::vector<std::string> names() {
        return list_names(dir.path());
    }
};

TEST_F(append_fixture, AppendsOneLine) {
    const struct {
        const char* before; // null: no file
        const char* name;
        const char* value;
        const char* after;
    } cases[] = {
        {nullptr, "TVXHOME", "C:\\App", "SET TVXHOME=C:\\App\r\n"},
        {"SET TVXHOME=C:\\OLD\r\n", "TVXHOME", "C:\\New",
         "SET TVXHOME=C:\\OLD\r\nSET TVXHOME=C:\\New\r\n"},
        {"SET TVXHOME=C:\\APP\r\n", "TVXHOME", "c:\\app", "SET TVXHOME=C:\\APP\r\n"},
        {"SET TVXHOME=C:\\OLD\r\n\x1A", "TVXHOME", "C:\\New",
         "SET TVXHOME=C:\\OLD\r\nSET TVXHOME=C:\\New\r\n"},
        // The appended line starts on a line of its own, whatever ends the
        // last line (a trailing Ctrl-Z is dropped first).
        {"PATH C:\\DOS", "X", "1", "PATH C:\\DOS\r\nSET X=1\r\n"},
        {"PATH C:\\DOS\x1A", "X", "1", "PATH C:\\DOS\r\nSET X=1\r\n"},
        {"PATH C:\\DOS\n", "X", "1", "PATH C:\\DOS\nSET X=1\r\n"},
        {"PATH C:\\DOS\r", "X", "1", "PATH C:\\DOS\r\r\nSET X=1\r\n"},
        {"", "X", "1", "SET X=1\r\n"},
        {"\x1A", "X", "1", "SET X=1\r\n"},
        // The value is already set before a Ctrl-Z: nothing to append.
        {"SET A=1\r\n\x1Ajunk", "A", "1", "SET A=1\r\n\x1Ajunk"},
        // A value with a blank never equals what the reader finds.
        {"SET V=a b\r\n", "V", "a b", "SET V=a b\r\nSET V=a b\r\n"},
        // The name is matched as a substring of a longer one.
        {"SET MYTVXHOME=C:\\APP\r\n", "TVXHOME", "C:\\APP", "SET MYTVXHOME=C:\\APP\r\n"},
        // An empty value is never found, so it is appended.
        {"SET E=\r\n", "E", "", "SET E=\r\nSET E=\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        plat_remove(bat.c_str());
        if (c.before != nullptr) {
            ASSERT_TRUE(write_bytes(bat, c.before));
        }
        EXPECT_EQ(append(c.name, c.value), 0);
        EXPECT_EQ(read_bytes(bat), c.after);
        EXPECT_EQ(names(), std::vector<std::string>{"AUTOEXEC.BAT"});
        EXPECT_EQ(reports, std::vector<std::string>());
    }
}

TEST_F(append_fixture, LeftoversOfAStoppedRunGoAndNoOtherFile) {
    // A run stopped half-way may leave its temporary file and its lock
    // file: the next run that writes takes them away, and never takes
    // their bytes in. A file the suite did not make stays, also one of
    // the name that earlier versions used.
    const std::string gone = dir / "AUTOEXEC.BAT.tvx-999999999-1.tmp";
    ASSERT_TRUE(write_bytes(bat, "SET A=1\r\n"));
    ASSERT_TRUE(write_bytes(gone, "half a copy"));
    ASSERT_TRUE(write_bytes(bat + PLAT_LOCK_SUFFIX, "tvx lock 999999999\r\n"));
    ASSERT_TRUE(write_bytes(dir / "AUTOEXEC.TMP", "not ours"));
    EXPECT_EQ(append("B", "2"), 0);
    EXPECT_EQ(read_bytes(bat), "SET A=1\r\nSET B=2\r\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"AUTOEXEC.BAT", "AUTOEXEC.TMP"}));
    EXPECT_EQ(read_bytes(dir / "AUTOEXEC.TMP"), "not ours");
}

// The message of a failed append, as a pattern: '*' stands for the
// temporary file's name, which is the run's own, and a cause that ends
// with a blank is followed by the system's wording of `error`.
std::string failure_pattern(const std::string& bat, const std::string& why, int error) {
    std::string cause = why == " " ? "" : why;
    if (!why.empty() && why.back() == ' ')
        cause += std::strerror(error);
    std::string text = "\nFailed: the SET line could not be added to " + bat + " (" + cause +
                       "); the file was left as it was\n";
    std::string pattern;
    for (char ch : text) {
        if (ch == '*')
            pattern += "[^ ]*";
        else if (std::strchr("\\^$.|?+()[]{}", ch))
            pattern += std::string("\\") + ch;
        else
            pattern += ch;
    }
    return pattern;
}

TEST_F(append_fixture, ReadOnlyFileOrFolderIsRefused) {
    ASSERT_TRUE(write_bytes(bat, "SET A=1\r\n"));
    ASSERT_EQ(plat_chmod(bat.c_str(), PLAT_MODE_READ), 0);
    int rc = append("B", "2");
    ASSERT_EQ(plat_chmod(bat.c_str(), PLAT_MODE_READ | PLAT_MODE_WRITE), 0);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(reports,
              std::vector<std::string>{"\nFailed: the SET line could not be added to " + bat +
                                       " (it is read-only); the file was left as it "
                                       "was\n"});
    EXPECT_EQ(read_bytes(bat), "SET A=1\r\n");
    EXPECT_EQ(names(), std::vector<std::string>{"AUTOEXEC.BAT"});

    // A folder in the file's place.
    ASSERT_EQ(plat_remove(bat.c_str()), 0);
    ASSERT_EQ(plat_mkdir(bat.c_str()), 0);
    EXPECT_EQ(append("TVXHOME", "C:\\App"), -1);
    EXPECT_EQ(plat_file_kind(bat.c_str()), PLAT_DIRECTORY);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(
        std::regex_match(reports[0], std::regex(failure_pattern(bat, "it is a directory", 0))))
        << reports[0];
}

// The file that the failure cases start from: it ends without a line end
// and with a Ctrl-Z, which the append drops, so a file put back wrongly
// shows.
const char failing_before[] = "SET A=1\r\nPATH C:\\DOS\x1A";
const std::size_t failing_size = sizeof failing_before - 1;

TEST_F(append_fixture, NamedFailuresLeaveTheFileAndSayWhy) {
    // Failures of one file step, by name, and the cause the message gives
    // (as failure_pattern takes it).
    const struct {
        const char* what;
        staged_fault fault;
        const char* why;
    } cases[] = {
        {"the file held by another program", {FAULT_OPEN, "AUTOEXEC.BAT", EACCES, 0, 0}, " "},
        {"the file fails to read", {FAULT_READ, "AUTOEXEC.BAT", EIO, 1, 0}, " "},
        {"no room for the copy", {FAULT_DISK_FULL, ".tmp", ENOSPC, 0, 10}, "the disk is full"},
        {"room for the start of the line only",
         {FAULT_DISK_FULL, ".tmp", ENOSPC, 0, failing_size - 1 + 3},
         "the disk is full"},
        {"the new file is not created",
         {FAULT_OPEN, ".tmp", EROFS, 1, 0},
         "the temporary file * cannot be made: "},
        {"the new file fails to flush", {FAULT_FLUSH, ".tmp", EIO, 1, 0}, " "},
        {"the new file fails to close", {FAULT_CLOSE, ".tmp", EIO, 1, 0}, " "},
        {"the file cannot be replaced",
         {FAULT_REPLACE, "AUTOEXEC.BAT", EACCES, 1, 0},
         "the new file cannot take its place: "},
    };
    const std::string before(failing_before, failing_size);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(write_bytes(bat, before));
        int rc;
        {
            file_faults faults;
            faults.stage(c.fault);
            rc = append("TVXHOME", "C:\\App");
            EXPECT_TRUE(faults.hit());
        }
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(read_bytes(bat), before);
        EXPECT_EQ(names(), std::vector<std::string>{"AUTOEXEC.BAT"});
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_TRUE(
            std::regex_match(reports[0], std::regex(failure_pattern(bat, c.why, c.fault.error))))
            << reports[0];
    }
}

TEST_F(append_fixture, EveryFailingStepLeavesTheFileWhole) {
    // Each file operation of the append fails in turn, until a run meets
    // none: the file is always the old one or the new one, whole, -1 and
    // one message go with the old one, and the next run ends the work.
    const std::string before(failing_before, failing_size);
    const std::string after = "SET A=1\r\nPATH C:\\DOS\r\nSET TVXHOME=C:\\App\r\n";
    int step = 1;
    for (;; ++step) {
        SCOPED_TRACE("failing step " + std::to_string(step));
        ASSERT_TRUE(write_bytes(bat, before));
        int rc;
        bool hit;
        {
            file_faults faults;
            faults.fail_step(step, EIO);
            rc = append("TVXHOME", "C:\\App");
            hit = faults.hit();
        }
        EXPECT_EQ(read_bytes(bat), rc == 0 ? after : before);
        EXPECT_EQ(reports.size(), rc == 0 ? 0u : 1u);
        if (!hit)
            break;
        if (rc != 0) {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(append("TVXHOME", "C:\\App"), 0);
        }
        EXPECT_EQ(read_bytes(bat), after);
        EXPECT_EQ(names(), std::vector<std::string>{"AUTOEXEC.BAT"});
        ASSERT_LT(step, 100) << "the append does not come to an end";
    }
    EXPECT_GE(step, 8);
}

TEST_F(append_fixture, RefusedInputOrFileIsLeftAloneAndSaysWhy) {
    const std::string long_value(600, 'v');
    const struct {
        const char* before;
        const char* value;
        const char* message; // '*' stands for the file's path
    } cases[] = {
        {"SET A=1\r\n\x1A", "x\r\necho injected",
         "\nRefused: the name or value holds a carriage return, a line feed or a Ctrl-Z; "
         "nothing was added to *\n"},
        {"SET A=1\r\n\x1A", "x\x1A",
         "\nRefused: the name or value holds a carriage return, a line feed or a Ctrl-Z; "
         "nothing was added to *\n"},
        {"SET A=1\r\n\x1A", long_value.c_str(),
         "\nRefused: name and value together exceed 505 characters; nothing was added to *\n"},
        // A Ctrl-Z before the last byte: readers stop there, so a line
        // appended after it would never be read.
        {"SET A=1\r\n\x1ASET B=2\r\n", "C:\\App",
         "\nRefused: * holds a Ctrl-Z before its end; text readers stop there and would never "
         "read an appended line, so nothing was added\n"},
        {"PATH C:\\DOS\x1A\x1A", "C:\\App",
         "\nRefused: * holds a Ctrl-Z before its end; text readers stop there and would never "
         "read an appended line, so nothing was added\n"},
        {"\x1A\r\n", "C:\\App",
         "\nRefused: * holds a Ctrl-Z before its end; text readers stop there and would never "
         "read an appended line, so nothing was added\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_TRUE(write_bytes(bat, c.before));
        EXPECT_EQ(append("A", c.value), -1);
        EXPECT_EQ(read_bytes(bat), c.before); // byte for byte, Ctrl-Z included
        std::string message = c.message;
        message.replace(message.find('*'), 1, bat);
        EXPECT_EQ(reports, std::vector<std::string>{message});
    }
}

} // namespace
