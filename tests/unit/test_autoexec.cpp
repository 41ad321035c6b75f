// The AUTOEXEC.BAT reader that instassist and setuservar share: the line
// grammar of set mode and path mode on whole files, text-mode reading and
// the case helpers.
// links: tvx_autoexec
#include "assistant/autoexec.h"
#include "tests/support/file_faults.h"
#include "tests/support/support.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

struct read_result {
    int rc;
    std::string value;
};

read_result read_file(const std::string& path, const char* name, int mode) {
    char value[AUTOEXEC_LINE_SIZE];
    std::memset(value, 'x', sizeof value);
    int rc = read_autoexec_file(path.c_str(), name, value, mode);
    return {rc, value};
}

TEST(AutoexecReader, GrammarTable) {
    const struct {
        int mode;
        const char* content;
        int rc;
        const char* value;
    } cases[] = {
        {AUTOEXEC_SET_MODE, "REM SET TVXHOME=C:\\OLD\r\n", -3, ""},
        {AUTOEXEC_SET_MODE, "SET TVXHOME=C:\\NEW REM OLD\r\n", 0, "C:\\NEW"},
        {AUTOEXEC_SET_MODE, "set tvxhome = c:\\app\r\n", 0, "C:\\APP"},
        {AUTOEXEC_SET_MODE, "SET TVXHOME=C:\\APP\r\nSET PATH=%TVXHOME%\\PROCDOS;%PATH%\r\n", -3,
         ""},
        {AUTOEXEC_PATH_MODE, "PATH C:\\DOS;C:\\WIN\r\n", 0, "C:\\DOS;C:\\WIN"},
        {AUTOEXEC_PATH_MODE, "SET PATH=C:\\DOS\r\n", 0, "C:\\DOS"},
        {AUTOEXEC_PATH_MODE, "PATH = C:\\DOS\r\n", 0, "C:\\DOS"},
        {AUTOEXEC_PATH_MODE, "PATH C:\\DOS; C:\\WIN\r\n", 0, "C:\\DOS;"},
        {AUTOEXEC_PATH_MODE, "PATH C:\\ONE\r\nPATH C:\\TWO\r\n", 0, "C:\\TWO"},
        {AUTOEXEC_SET_MODE, "", -3, ""},
        {AUTOEXEC_PATH_MODE, "", -3, ""},
        // Substrings: the keyword inside a longer word, "rem" inside a word.
        {AUTOEXEC_SET_MODE, "OFFSET TVXHOME=C:\\X\r\n", 0, "C:\\X"},
        {AUTOEXEC_SET_MODE, "SET TVXHOME=C:\\PREMIER\r\n", 0, "C:\\PREMIER"},
        {AUTOEXEC_SET_MODE, "PREMIUM SET TVXHOME=C:\\X\r\n", -3, ""},
        {AUTOEXEC_PATH_MODE, "REM PATH C:\\X\r\n", -3, ""},
        {AUTOEXEC_PATH_MODE, "PATH C:\\REMOTE\r\n", 0, "C:\\REMOTE"},
        // No "=" after the name: an empty value, which the last line gives.
        {AUTOEXEC_SET_MODE, "SET TVXHOME=C:\\A\r\nSET TVXHOME\r\n", -3, ""},
        // A tab does not end a value; a Ctrl-Z ends the data.
        {AUTOEXEC_SET_MODE, "SET TVXHOME=C:\\A\tB\r\n", 0, "C:\\A\tB"},
        {AUTOEXEC_SET_MODE, "SET TVXHOME=C:\\A\r\n\x1ASET TVXHOME=C:\\B\r\n", 0, "C:\\A"},
        // Lines ending in a bare line feed read the same.
        {AUTOEXEC_PATH_MODE, "PATH C:\\DOS\n", 0, "C:\\DOS"},
        // Only A to Z change case.
        {AUTOEXEC_SET_MODE, "SET TVXHOME=c:\\\xe9t\xe9\r\n", 0, "C:\\\xe9T\xe9"},
    };
    scratch_dir d;
    std::string p = d / "AUTOEXEC.BAT";
    for (const auto& c : cases) {
        ASSERT_TRUE(write_bytes(p, c.content));
        const char* name = c.mode == AUTOEXEC_PATH_MODE ? "path" : "TVXHOME";
        read_result r = read_file(p, name, c.mode);
        EXPECT_EQ(r.rc, c.rc) << c.content;
        EXPECT_EQ(r.value, c.value) << c.content;
    }
}

TEST(AutoexecReader, ClosesTheFileThroughTheTable) {
    scratch_dir dir;
    std::string bat = dir / "AUTOEXEC.BAT";
    ASSERT_TRUE(write_bytes(bat, "SET TVXHOME=C:\\APP\r\n"));
    char value[AUTOEXEC_LINE_SIZE];
    file_faults counted;
    EXPECT_EQ(read_autoexec_file(bat.c_str(), "TVXHOME", value, AUTOEXEC_SET_MODE), 0);
    EXPECT_EQ(counted.count(FAULT_OPEN), 1);
    EXPECT_EQ(counted.count(FAULT_CLOSE), 1);
}

TEST(AutoexecReader, MissingFileIsNotFound) {
    scratch_dir d;
    read_result r = read_file(d / "none.bat", "TVXHOME", AUTOEXEC_SET_MODE);
    EXPECT_EQ(r.rc, AUTOEXEC_NOT_FOUND);
    EXPECT_EQ(r.value, "");
}

TEST(AutoexecReader, LongLinesArriveInPiecesOfAtMost511) {
    // A line of 600 characters: the second piece begins with its 512th
    // character and is tested as a line of its own.
    std::string head = "SET TVXHOME=C:\\FIRST ";
    std::string line = head + std::string(511 - head.size(), 'x') + "SET TVXHOME=C:\\PIECE\r\n";
    scratch_dir d;
    std::string p = d / "AUTOEXEC.BAT";
    ASSERT_TRUE(write_bytes(p, line));
    EXPECT_EQ(read_file(p, "TVXHOME", AUTOEXEC_SET_MODE).value, "C:\\PIECE");
}

TEST(AutoexecReader, AnyOtherModeIsSetMode) {
    scratch_dir d;
    std::string p = d / "AUTOEXEC.BAT";
    ASSERT_TRUE(write_bytes(p, "SET TVXHOME=C:\\APP\r\nPATH C:\\DOS\r\n"));
    EXPECT_EQ(read_file(p, "TVXHOME", 7).value, "C:\\APP");
    EXPECT_EQ(read_file(p, "path", 7).rc, AUTOEXEC_NOT_FOUND); // no SET line for PATH
}

TEST(AutoexecLine, TakenLinesKeepTheirCase) {
    char value[AUTOEXEC_LINE_SIZE] = "before";
    EXPECT_EQ(autoexec_take_line("Set TvxHome=c:\\App\n", "tvxhome", AUTOEXEC_SET_MODE, value,
                                 sizeof value),
              1);
    EXPECT_STREQ(value, "c:\\App");
    std::strcpy(value, "before");
    EXPECT_EQ(autoexec_take_line("echo hello\n", "tvxhome", AUTOEXEC_SET_MODE, value, sizeof value),
              0);
    EXPECT_STREQ(value, "before");
}

TEST(AutoexecCase, OnlyLettersAToZFold) {
    char text[] = "AbZ@[`{\xc9\xe9";
    autoexec_to_lower(text);
    EXPECT_STREQ(text, "abz@[`{\xc9\xe9");
    autoexec_to_upper(text);
    EXPECT_STREQ(text, "ABZ@[`{\xc9\xe9");
    EXPECT_EQ(autoexec_equal_nocase("C:\\App", "c:\\APP"), 1);
    EXPECT_EQ(autoexec_equal_nocase("C:\\App", "c:\\APP\\"), 0);
    EXPECT_EQ(autoexec_equal_nocase("\xc9", "\xe9"), 0);
    EXPECT_EQ(autoexec_equal_nocase("", ""), 1);
}

} // namespace
