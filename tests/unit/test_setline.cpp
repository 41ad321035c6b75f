// setuservar's fallback: the SET line appended to AUTOEXEC.BAT, the input
// it refuses (line breaks, Ctrl-Z, lines too long) and when it appends
// nothing.
// links: tvx_setter_core
#include "setter/setline.h"
#include "tests/support/support.h"

#include <cstdlib>
#include <gtest/gtest.h>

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
    }
}

TEST_F(append_fixture, UnopenableFileIsNoError) {
    ASSERT_EQ(plat_mkdir(bat.c_str()), 0); // a folder in the file's place
    EXPECT_EQ(append("X", "1"), 0);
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
