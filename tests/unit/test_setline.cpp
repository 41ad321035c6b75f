// setuservar's fallback: the SET line appended to AUTOEXEC.BAT, the input
// it refuses (line breaks, Ctrl-Z, lines too long), when it appends
// nothing, and that whichever file step fails (a full disk, a file held or
// read-only, a failing close or replace, each step in turn) the file stays
// byte for byte as it was and the failure is printed.
// links: tvx_setter_core
#include "setter/setline.h"
#include "tests/support/file_faults.h"
#include "tests/support/support.h"

#include <cerrno>
#include <cstdlib>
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

struct append_fixture : ::testing::Test {
    scratch_dir dir;
    std::string bat = dir / "AUTOEXEC.BAT";
    int append(const char* name, const char* value) {
        return append_autoexec_set_at(bat.c_str(), name, value);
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
        plat_remove(bat.c_str());
        if (c.before != nullptr) {
            ASSERT_TRUE(write_bytes(bat, c.before));
        }
        EXPECT_EQ(append(c.name, c.value), 0) << c.name << "=" << c.value;
        EXPECT_EQ(read_bytes(bat), c.after) << c.name << "=" << c.value;
        EXPECT_EQ(list_names(dir.path()), std::vector<std::string>{"AUTOEXEC.BAT"})
            << c.name << "=" << c.value;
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
    EXPECT_EQ(list_names(dir.path()), (std::vector<std::string>{"AUTOEXEC.BAT", "AUTOEXEC.TMP"}));
    EXPECT_EQ(read_bytes(dir / "AUTOEXEC.TMP"), "not ours");
}

TEST_F(append_fixture, ReadOnlyFileIsRefused) {
    ASSERT_TRUE(write_bytes(bat, "SET A=1\r\n"));
    ASSERT_EQ(plat_chmod(bat.c_str(), PLAT_MODE_READ), 0);
    testing::internal::CaptureStdout();
    int rc = append("B", "2");
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(plat_chmod(bat.c_str(), PLAT_MODE_READ | PLAT_MODE_WRITE), 0);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(out, "\nFailed: the SET line could not be added to " + bat +
                       " (it is read-only); the file was left as it was\n");
    EXPECT_EQ(read_bytes(bat), "SET A=1\r\n");
    EXPECT_EQ(list_names(dir.path()), std::vector<std::string>{"AUTOEXEC.BAT"});
}

// The file that the failure cases start from: it ends without a line end
// and with a Ctrl-Z, which the append drops, so a file put back wrongly
// shows.
const char failing_before[] = "SET A=1\r\nPATH C:\\DOS\x1A";
const std::size_t failing_size = sizeof failing_before - 1;

// Failures of one file step, by name, and the cause the message gives
// ('*' stands for the temporary file's name; a cause that ends with a
// blank is followed by the system's wording of the error).
const struct {
    const char* what;
    staged_fault fault;
    const char* why;
} failing_steps[] = {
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

// The message of a failed append, as a pattern: the temporary file's name
// is the run's own.
std::string failure_pattern(const std::string& bat, const std::string& why, int error) {
    std::string cause = why == " " ? "" : why;
    if (!why.empty() && why.back() == ' ')
        cause += std::strerror(error);
    std::string text = stream_text("\nFailed: the SET line could not be added to " + bat + " (" +
                                   cause + "); the file was left as it was\n");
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

// Each named failure: -1, the file byte for byte as it was, no temporary
// left; the messages are on standard output.
TVX_CHILD(append_failures) {
    std::string dir = plat_getenv("TVXT_DIR");
    std::string bat = dir + "\\AUTOEXEC.BAT";
    const std::string before(failing_before, failing_size);
    for (const auto& c : failing_steps) {
        if (!write_bytes(bat, before))
            std::exit(10);
        int rc;
        bool hit;
        {
            file_faults faults;
            faults.stage(c.fault);
            rc = append_autoexec_set_at(bat.c_str(), "TVXHOME", "C:\\App");
            hit = faults.hit();
        }
        std::fflush(stdout);
        if (!hit)
            std::exit(11);
        if (rc != -1)
            std::exit(12);
        if (read_bytes(bat) != before)
            std::exit(13);
        if (list_names(dir) != std::vector<std::string>{"AUTOEXEC.BAT"})
            std::exit(14);
    }
    // A folder in the file's place.
    plat_remove(bat.c_str());
    if (plat_mkdir(bat.c_str()) != 0)
        std::exit(15);
    if (append_autoexec_set_at(bat.c_str(), "TVXHOME", "C:\\App") != -1)
        std::exit(16);
    if (plat_file_kind(bat.c_str()) != PLAT_DIRECTORY)
        std::exit(17);
}

TEST(SetLineFailure, FileLeftAsItWasAndTheFailureNamed) {
    scratch_dir dir;
    plat_run_result r = run_child("append_failures", {"TVXT_DIR=" + dir.path()});
    EXPECT_EQ(r.status, 0);
    std::string bat = dir / "AUTOEXEC.BAT";
    std::string expected;
    for (const auto& c : failing_steps)
        expected += failure_pattern(bat, c.why, c.fault.error);
    expected += failure_pattern(bat, "it is a directory", 0);
    EXPECT_TRUE(std::regex_match(r.out, std::regex(expected))) << r.out;
}

// Each file operation of the append fails in turn, until a run meets none:
// the file is always the old one or the new one, whole, and -1 goes with
// the old one.
TVX_CHILD(append_every_step) {
    std::string dir = plat_getenv("TVXT_DIR");
    std::string bat = dir + "\\AUTOEXEC.BAT";
    const std::string before(failing_before, failing_size);
    const std::string after = "SET A=1\r\nPATH C:\\DOS\r\nSET TVXHOME=C:\\App\r\n";
    int step = 1;
    for (;; ++step) {
        if (!write_bytes(bat, before))
            std::exit(10);
        int rc;
        bool hit;
        {
            file_faults faults;
            faults.fail_step(step, EIO);
            rc = append_autoexec_set_at(bat.c_str(), "TVXHOME", "C:\\App");
            hit = faults.hit();
        }
        std::string now = read_bytes(bat);
        if (now != (rc == 0 ? after : before))
            std::exit(11);
        if (!hit)
            break;
        // The next run ends the work and leaves nothing behind.
        if (rc != 0 && append_autoexec_set_at(bat.c_str(), "TVXHOME", "C:\\App") != 0)
            std::exit(12);
        if (read_bytes(bat) != after || list_names(dir) != std::vector<std::string>{"AUTOEXEC.BAT"})
            std::exit(13);
        if (step > 100)
            std::exit(14);
    }
    if (step < 8)
        std::exit(15);
    std::printf("steps: %d\n", step - 1);
}

TEST(SetLineFailure, EveryFailingStepLeavesTheFileWhole) {
    scratch_dir dir;
    plat_run_result r = run_child("append_every_step", {"TVXT_DIR=" + dir.path()});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("steps: "), std::string::npos) << r.out;
}

TVX_CHILD(append_refused) {
    scratch_dir dir;
    std::string bat = dir / "AUTOEXEC.BAT";
    const char* before = "SET A=1\r\n\x1A";
    if (!write_bytes(bat, before))
        std::exit(10);
    std::string long_value(600, 'v');
    const char* values[] = {"x\r\necho injected", "x\x1A", long_value.c_str()};
    for (const char* v : values) {
        if (append_autoexec_set_at(bat.c_str(), "A", v) != -1)
            std::exit(11);
        if (read_bytes(bat) != before) // byte-identical, Ctrl-Z included
            std::exit(12);
    }
}

// A Ctrl-Z before the last byte: readers stop there, so a line appended
// after it would never be read.
TVX_CHILD(append_after_ctrl_z) {
    std::string bat = plat_getenv("TVXT_PATH");
    const char* files[] = {"SET A=1\r\n\x1ASET B=2\r\n", "PATH C:\\DOS\x1A\x1A", "\x1A\r\n"};
    for (const char* before : files) {
        if (!write_bytes(bat, before))
            std::exit(10);
        if (append_autoexec_set_at(bat.c_str(), "TVXHOME", "C:\\App") != -1)
            std::exit(11);
        if (read_bytes(bat) != before)
            std::exit(12);
    }
}

TEST(SetLineRefusal, CtrlZBeforeTheEnd) {
    scratch_dir dir;
    std::string bat = dir / "AUTOEXEC.BAT";
    plat_run_result r = run_child("append_after_ctrl_z", {"TVXT_PATH=" + bat});
    EXPECT_EQ(r.status, 0);
    std::string why = stream_text("\nRefused: " + bat +
                                  " holds a Ctrl-Z before its end; text readers stop there and "
                                  "would never read an appended line, so nothing was added\n");
    EXPECT_EQ(r.out, why + why + why);
}

TEST(SetLineRefusal, PrintsWhyAndLeavesTheFileAlone) {
    plat_run_result r = run_child("append_refused");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(stream_text("\nRefused: the name or value holds a carriage return, a "
                                     "line feed or a Ctrl-Z; nothing was added to ")),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(stream_text("\nRefused: name and value together exceed 505 "
                                     "characters; nothing was added to ")),
              std::string::npos)
        << r.out;
}

} // namespace
