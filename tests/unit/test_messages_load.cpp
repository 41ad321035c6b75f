// The message file loader: both modes, line reduction, section headers,
// conditional blocks and their skipping, lines read in pieces, and every
// report of a broken file (fatal ones in child processes).
#include "lib/environ.h"
#include "lib/malloc.h"
#include "lib/messages.h"
#include "tests/fixtures/refused_new.h"
#include "tests/support/capture.h"
#include "tests/support/support.h"
#include "tests/unit/messages_helpers.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

using namespace msgtest;

namespace {

// These loads run as the programs' do: their conditions ask the environment
// layer's get_variable, as those of load_messages do. The layer looks for what the process
// lacks in the configuration of the installation named by TVXHOME; this
// gives it a scratch installation whose configuration defines nothing, so
// that a variable missing from the process is simply not found. Child
// processes inherit the setting.
void use_scratch_home() {
    static scratch_dir home("tvxhome");
    static bool made = false;
    if (!made) {
        plat_mkdir((home / "config").c_str());
        // Its list of further configuration directories names only itself.
        write_bytes(home / "config\\environ.cfg",
                    "[var]\r\n[path]\r\nENV = " + (home / "config") + "\r\n");
        plat_setenv("TVXHOME", home.path().c_str());
        made = true;
    }
}

// A text in memory loaded as load_messages loads a file: the conditions
// ask get_variable.
message_base* load_as_programs(message_base* base, const std::string& text,
                               const char* origin = "mem.cfg") {
    return load_text(base, text, origin, get_variable);
}

class Load : public Reports {
  protected:
    void SetUp() override {
        Reports::SetUp();
        use_scratch_home();
        plat_setenv("TVXT_ON", "1");
        plat_setenv("TVXT_WORDS", "two words");
    }
    void TearDown() override {
        free_messages(base);
        Reports::TearDown();
    }
    // Loads the text into a new base and gives the messages of section 0.
    std::vector<std::string> loaded(const std::string& text) {
        free_messages(base);
        base = load_as_programs(nullptr, text);
        EXPECT_NE(base, nullptr);
        return messages_of(base, 0);
    }
    message_base* base = nullptr;
};

typedef std::vector<std::string> texts;

TEST_F(Load, MissingFileGivesBackWhatWasPassed) {
    scratch_dir dir;
    std::string missing = dir / "missing.cfg";
    EXPECT_EQ(load_messages(nullptr, missing.c_str()), nullptr);
    base = load_as_programs(nullptr, "[s]\nA=1\n");
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(load_messages(base, missing.c_str()), base);
    EXPECT_EQ(messages_of(base, 0), texts{"A=1"});
    EXPECT_TRUE(errors().empty());
    EXPECT_TRUE(fatals().empty());
}

TEST_F(Load, FileOnDiskIsReadAsText) {
    scratch_dir dir;
    std::string path = dir / "environ.cfg";
    ASSERT_TRUE(write_bytes(path, "# head\r\n[var]\r\nA = 1\r\n\r\nB=2 \r\n\x1A"
                                  "C=3\r\n"));
    base = load_messages(nullptr, path.c_str());
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(messages_of(base, 0), (texts{"A = 1", "B=2"}));
    EXPECT_EQ(origin_of(base, get_message(base, 0, 1)), "from '" + path + "' line 5");
}

TEST_F(Load, NewBaseModeKeepsEveryHeaderAndLine) {
    base = load_as_programs(nullptr, "A = 0\n[var]\nA = 1\nA = 2\nnote\n[var]\nB = 3\n");
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(section_count(base), 2);
    EXPECT_EQ(find_section(base, "var"), 0);
    EXPECT_EQ(messages_of(base, 0), (texts{"A = 1", "A = 2", "note"}));
    EXPECT_EQ(messages_of(base, 1), texts{"B = 3"});
    EXPECT_EQ(value_or_none(get_parameter(base, 0, "A")), "1");

    // Merging redefines the first A in its place and adds what is new.
    EXPECT_EQ(load_as_programs(base, "[var]\nA = 3\nC = +4\n[path]\nP = x\n", "second.cfg"), base);
    EXPECT_EQ(section_count(base), 3);
    EXPECT_EQ(value_or_none(get_parameter(base, 0, "A")), "3");
    EXPECT_EQ(message_count(base, 0), 4);
    EXPECT_EQ(value_or_none(get_parameter(base, 0, "C")), "$(TVXNULL)4");
    EXPECT_EQ(origin_of(base, get_message(base, 0, 0)), "from 'second.cfg' line 2");
    EXPECT_EQ(find_section(base, "path"), 2);
    EXPECT_TRUE(fatals().empty());
}

// The areas of a base grow by half their size at a time, so a large file
// moves them a few times only: by steps of 1024 and 80 bytes, the text and
// section areas of these 5,000 lines would move some 480 times, which a
// heap that copies at each growth pays for in the square of the size. The
// merge of a second file that redefines every line grows them again the
// same way.
TEST_F(Load, ALargeFileMovesItsAreasAFewTimesOnly) {
    std::string first = "[s]\n", second = "[s]\n";
    for (int i = 0; i < 5000; ++i) {
        first += "P" + std::to_string(i) + " = C:\\Tavrix\\data\\first.dat\n";
        second += "P" + std::to_string(i) + " = C:\\Tavrix\\data\\second.dat\n";
    }
    std::uint32_t limit = Wgetlimit();
    Wsetlimit(64u * 1024u * 1024u);
    {
        test_heap heap;
        base = load_as_programs(nullptr, first);
        ASSERT_NE(base, nullptr);
        EXPECT_LE(heap.resizes, 40);
        int loaded = heap.resizes;
        ASSERT_EQ(load_as_programs(base, second, "second.cfg"), base);
        EXPECT_LE(heap.resizes - loaded, 40);
        EXPECT_EQ(message_count(base, 0), 5000);
        EXPECT_EQ(value_or_none(get_parameter(base, 0, "P4999")), "C:\\Tavrix\\data\\second.dat");
        // Its blocks go back to the heap that gave them.
        free_messages(base);
        base = nullptr;
    }
    Wsetlimit(limit);
}

// Room that the areas make ahead never takes the room the data needs: every
// file that fitted the starting quota of 1 MiB while the areas grew by
// their steps alone still loads under it. The sizes run up to the largest
// that loaded so: about 18,700 lines of one section (730 KB), 18,500 in
// sections of 100 lines.
TEST_F(Load, FilesThatFittedTheQuotaByStepsStillLoad) {
    const struct {
        int lines;
        int per_section; // lines of a section, its header included; 0: one section
    } cases[] = {{1000, 0},  {10000, 0},   {16000, 0},   {18000, 0},
                 {18600, 0}, {10000, 100}, {18000, 100}, {18400, 100}};
    scratch_dir dir;
    std::string path = dir / "quota.cfg";
    std::uint32_t limit = Wgetlimit();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.lines) + " lines, sections of " +
                     std::to_string(c.per_section));
        std::string text = "[var]\r\n";
        char line[64];
        for (int i = 1; i < c.lines; ++i) {
            if (c.per_section && i % c.per_section == 0)
                std::snprintf(line, sizeof line, "[s%05d]\r\n", i);
            else
                std::snprintf(line, sizeof line, "P%05d = C:\\Tavrix\\data\\file%05d.dat\r\n", i,
                              i);
            text += line;
        }
        ASSERT_TRUE(write_bytes(path, text));
        free_messages(base);
        // The starting quota of a fresh process, over what this one holds.
        Wsetlimit(Wmemused() + 1048576u);
        base = load_messages(nullptr, path.c_str());
        Wsetlimit(limit);
        ASSERT_NE(base, nullptr);
        EXPECT_EQ(section_count(base), c.per_section ? (c.lines - 1) / c.per_section + 1 : 1);
        EXPECT_TRUE(errors().empty());
        EXPECT_TRUE(fatals().empty());
    }
}

TEST_F(Load, MergedPlusExtendsTheEarlierValue) {
    base = load_as_programs(nullptr, "[path]\nPATH = c:\\a\n");
    ASSERT_NE(base, nullptr);
    ASSERT_EQ(load_as_programs(base, "[path]\nPATH = +;c:\\x\n"), base);
    ASSERT_EQ(load_as_programs(base, "[path]\nPATH = d:\\y;+\n"), base);
    EXPECT_EQ(value_or_none(get_parameter(base, 0, "PATH")), "d:\\y;c:\\a;c:\\x");
}

TEST_F(Load, LinesAreReduced) {
    EXPECT_EQ(loaded("[s]\nA = b##c # note\n   \n\t# only a comment\n\n//x\n  lead  \nt#\n"
                     "D = ## #\n"),
              (texts{"A = b#c ", "//x", "  lead", "t", "D = # "}));
}

TEST_F(Load, SectionHeaders) {
    std::string long_name(40, 'n');
    base = load_as_programs(nullptr, "[ a b ]rest\nA=1\n  [open\n[" + long_name + "]\n[]\n");
    ASSERT_NE(base, nullptr);
    ASSERT_EQ(section_count(base), 4);
    EXPECT_STREQ(section_name(base, 0), " a b ");
    EXPECT_STREQ(section_name(base, 1), "open");
    EXPECT_EQ(std::string(section_name(base, 2)), std::string(31, 'n'));
    EXPECT_STREQ(section_name(base, 3), "");
    // The merge finds the cut name again.
    ASSERT_EQ(load_as_programs(base, "[" + long_name + "]\nB=2\n"), base);
    EXPECT_EQ(section_count(base), 4);
    EXPECT_EQ(messages_of(base, 2), texts{"B=2"});
}

TEST_F(Load, Conditions) {
    const struct {
        const char* text;
        texts kept;
    } cases[] = {
        {"/if TVXT_ON == 1\nA=1\n/endif\nZ=9", {"A=1", "Z=9"}},
        {"/if TVXT_ON != 1\nA=1\n/else\nB=2\n/endif", {"B=2"}},
        {"/if (TVXT_ON == 1)  \nA=1\n/endif", {"A=1"}},
        {"/if {TVXT_ON}\nA=1\n/else\nB=2\n/endif", {"A=1"}},
        {"/if NOSUCH_TVXT\nA=1\n/endif\nB=2", {"B=2"}},
        {"/if TVXT_WORDS == two words\nA=1\n/endif", {"A=1"}},
        {"/if TVXT_WORDS == two\nA=1\n/endif", {}},
        {"/if TVXT_ON\nA=1\n/else\nB=2\n/else\nC=3\n/endif", {"A=1", "C=3"}},
        {"  /if TVXT_ON # comment\nA=1\n  /endif", {"A=1"}},
        // Blanks inside the bracket.
        {"/if ( TVXT_ON == 1 )\nA=1\n/endif", {"A=1"}},
        {"/if {  TVXT_ON }\nA=1\n/else\nB=2\n/endif", {"A=1"}},
        {"/if (\tTVXT_WORDS == two words\t)\nA=1\n/endif", {"A=1"}},
        {"/if ( TVXT_ON != 1 )\nA=1\n/else\nB=2\n/endif", {"B=2"}},
        {"/if { NOSUCH_TVXT }\nA=1\n/endif\nB=2", {"B=2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(loaded(std::string("[s]\n") + c.text), c.kept);
    }
    EXPECT_TRUE(errors().empty());
    EXPECT_TRUE(fatals().empty());
}

TEST_F(Load, UnknownVariableWithComparisonIsReported) {
    EXPECT_EQ(loaded("[s]\n/if NOSUCH_TVXT == 1 )}\nA=1\n/endif\nB=2\n"), texts{"B=2"});
    EXPECT_EQ(
        errors(),
        texts{"load_messages: file 'mem.cfg' line 2, unknown variable : /if NOSUCH_TVXT == 1\n"});
    errors().clear();
    // "/ifdef X" is a condition on "def X".
    EXPECT_EQ(loaded("[s]\n/ifdef TVXT_ON\nA=1\n/endif\n"), texts{});
    EXPECT_EQ(errors(),
              texts{"load_messages: file 'mem.cfg' line 2, unknown variable : /ifdef TVXT_ON\n"});
}

TEST_F(Load, InactiveBlocksAreSkippedByCounting) {
    base = load_as_programs(nullptr, "[s]\n"
                                     "/if NOSUCH_TVXT\n"
                                     "/if ANY == 1\n"
                                     "/else\n"
                                     "B = inner\n"
                                     "/endif\n"
                                     "A = x # /endif\n"
                                     "# /endif\n"
                                     "/bogus keyword, not looked at\n"
                                     "/else\n"
                                     "C = 3\n"
                                     "/endif\n"
                                     "D = 4\n");
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(messages_of(base, 0), (texts{"C = 3", "D = 4"}));
    EXPECT_EQ(origin_of(base, get_message(base, 0, 0)), "from 'mem.cfg' line 11");
    EXPECT_EQ(origin_of(base, get_message(base, 0, 1)), "from 'mem.cfg' line 13");
    EXPECT_TRUE(errors().empty());
    EXPECT_TRUE(fatals().empty());
}

TEST_F(Load, LastLineEndifWithoutLineEnd) {
    EXPECT_EQ(loaded("[s]\nB=0\n/if NOSUCH_TVXT\nA=1\n/endif"), texts{"B=0"});
    EXPECT_EQ(loaded("[s]\n/if TVXT_ON\nA=1\n/endif"), texts{"A=1"});
    EXPECT_TRUE(fatals().empty());
}

TEST_F(Load, SevenNestedBlocksAreAccepted) {
    std::string text = "[s]\n";
    for (int i = 0; i < 7; ++i)
        text += "/if TVXT_ON\n";
    text += "A=1\n";
    for (int i = 0; i < 7; ++i)
        text += "/endif\n";
    EXPECT_EQ(loaded(text), texts{"A=1"});
    EXPECT_TRUE(fatals().empty());
}

TEST_F(Load, LongLinesAreReadInPiecesOf254) {
    scratch_dir dir;
    std::string path = dir / "long.cfg";
    std::string line300 = "A=" + std::string(298, 'x');
    std::string line254 = "B=" + std::string(252, 'y');
    ASSERT_TRUE(write_bytes(path, "[s]\r\n" + line300 + "\r\n" + line254 + "\r\nC=1\r\n"));
    base = load_messages(nullptr, path.c_str());
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(messages_of(base, 0),
              (texts{line300.substr(0, 254), line300.substr(254), line254, "C=1"}));
    std::string from = "from '" + path + "' line ";
    EXPECT_EQ(origin_of(base, get_message(base, 0, 0)), from + "2");
    EXPECT_EQ(origin_of(base, get_message(base, 0, 1)), from + "3");
    EXPECT_EQ(origin_of(base, get_message(base, 0, 2)), from + "4");
    // The line end of the 254-character line came as a line of its own.
    EXPECT_EQ(origin_of(base, get_message(base, 0, 3)), from + "6");
}

// The rest of a comment line is comment however long it is: only message
// lines are read as pieces of their own. Each piece still counts as a line.
TEST_F(Load, LongCommentLinesStayComments) {
    const std::string c253(253, 'c');
    const struct {
        std::string text;
        texts kept;
        int last_line; // line of the last message kept
    } cases[] = {
        {"# " + std::string(298, 'c') + "\nA=1\n", {"A=1"}, 4},
        {"#" + std::string(600, 'c') + "\nA=1\n", {"A=1"}, 5},
        {"A=1 #" + std::string(300, 'c') + "\nB=2\n", {"A=1 ", "B=2"}, 4},
        {"#" + c253 + "[x]\nA=1\n", {"A=1"}, 4},
        {"#" + c253 + "B=1\nA=1\n", {"A=1"}, 4},
        {"/if NOSUCH_TVXT\n#" + c253 + "/endif\nA=1\n/endif\nB=2\n", {"B=2"}, 7},
        {"/if NOSUCH_TVXT\nA=1\n/else\n#" + c253 + "/endif\nB=2\n/endif\nC=3\n", {"B=2", "C=3"}, 9},
        // A message line is read in pieces; a comment in its second piece
        // takes the rest.
        {"A=" + std::string(300, 'x') + " #" + std::string(300, 'c') + "\nB=2\n",
         {"A=" + std::string(252, 'x'), std::string(48, 'x') + " ", "B=2"},
         5},
        // A piece that ends just before the line end.
        {"#" + c253 + "\nA=1\n", {"A=1"}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20));
        EXPECT_EQ(loaded("[s]\n" + c.text), c.kept);
        EXPECT_EQ(section_count(base), 1);
        int count = message_count(base, 0);
        ASSERT_GT(count, 0);
        EXPECT_EQ(origin_of(base, get_message(base, 0, static_cast<uint16_t>(count - 1))),
                  "from 'mem.cfg' line " + std::to_string(c.last_line));
    }
    EXPECT_TRUE(errors().empty());
    EXPECT_TRUE(fatals().empty());

    // Merged, such a file is no longer refused for a line without "=".
    free_messages(base);
    base = load_as_programs(nullptr, "[s]\nA=0\n", "first.cfg");
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(load_as_programs(base, "[s]\n# " + std::string(400, 'c') + "\nA=1\n"), base);
    EXPECT_EQ(messages_of(base, 0), texts{"A=1"});
    EXPECT_TRUE(fatals().empty());
}

// A zero byte ends the text of its piece of the line and nothing more:
// after a comment, inside a message, in an active or a skipped block, the
// lines that follow are read as ever, from memory and from a file.
TEST_F(Load, AZeroByteEndsOnlyItsPieceOfTheLine) {
    const std::string zero(1, '\0');
    const struct {
        std::string text;
        texts kept;
    } cases[] = {
        {"A = 1 # note" + zero + "x\nB = 2\n", {"A = 1 ", "B = 2"}},
        {"A = 1" + zero + "# x\nB = 2\n", {"A = 1", "B = 2"}},
        {"/if NOSUCH_TVXT\nA = 1 # note" + zero + "x\n/endif\nB = 2\n", {"B = 2"}},
        {"/if TVXT_ON\nA = 1 # note" + zero + "x\n/else\nC = 3\n/endif\nB = 2\n",
         {"A = 1 ", "B = 2"}},
        // A long comment line whose first piece holds the zero byte.
        {"A = 1 # " + std::string(100, 'c') + zero + std::string(300, 'c') + "\nB = 2\n",
         {"A = 1 ", "B = 2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20));
        EXPECT_EQ(loaded("[s]\n" + c.text), c.kept);

        scratch_dir dir;
        std::string path = dir / "zero.cfg";
        ASSERT_TRUE(write_bytes(path, "[s]\r\n" + c.text));
        free_messages(base);
        base = load_messages(nullptr, path.c_str());
        ASSERT_NE(base, nullptr);
        EXPECT_EQ(messages_of(base, 0), c.kept);
    }
    EXPECT_TRUE(errors().empty());
    EXPECT_TRUE(fatals().empty());
}

// The text form of a file's bytes, as the Windows run time reads them: a
// carriage return before a line feed goes, a Ctrl-Z ends the data.
std::string text_form(const std::string& bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size() && bytes[i] != '\x1A'; ++i)
        if (bytes[i] != '\r' || i + 1 == bytes.size() || bytes[i + 1] != '\n')
            text += bytes[i];
    return text;
}

// Every message of the base, each with where it came from.
texts listed(message_base* base) {
    texts all;
    for (int s = 0; s < section_count(base); ++s)
        for (int i = 0; i < message_count(base, static_cast<uint16_t>(s)); ++i) {
            const char* m = get_message(base, static_cast<uint16_t>(s), static_cast<uint16_t>(i));
            all.push_back(std::string(m) + " " + origin_of(base, m));
        }
    return all;
}

// A file is read in large blocks and split into lines by the loader: its
// line ends, lone carriage returns, a Ctrl-Z, zero bytes and the pieces of
// long lines read as the run time's text form has them, wherever they fall
// against a block (the cases start at every place near 64 KiB into the
// file).
TEST_F(Load, AFileReadsAsItsTextFormWhereverItsBlocksEnd) {
    const std::string cases[] = {
        "A=x\ry\r\nB=2\r\n",
        "A=1\r\r\nB=2\r\n",
        "A=1\rB=2\r\n",
        "A=1\r\n\x1A"
        "B=2\r\n",
        "A=" + std::string(251, 'x') + "\r\nB=2\r\n",
        "A=" + std::string(252, 'x') + "\r\nB=2\r\n",
        "A=" + std::string(253, 'x') + "\r\r\nB=2\r\n",
        "A=1\r",
        std::string("A=1\0x\r\nB=2\r\n", 12),
        // The text of a piece ends at its zero byte: no comment begins
        // behind it, and the line's next piece is read as a line.
        std::string("A=1\0#", 5) + std::string(300, 'x') + "\r\nB=2\r\n",
    };
    scratch_dir dir;
    std::string path = dir / "form.cfg";
    const std::size_t block = 65536;
    for (const std::string& c : cases) {
        for (std::size_t d = 1; d <= c.size() + 1; ++d) {
            SCOPED_TRACE(c.substr(0, 12) + " at " + std::to_string(block - d));
            std::string head = "[s]\r\n#";
            std::string bytes = head + std::string(block - d - head.size() - 2, 'f') + "\r\n" + c;
            ASSERT_TRUE(write_bytes(path, bytes));
            free_messages(base);
            base = load_messages(nullptr, path.c_str());
            ASSERT_NE(base, nullptr);
            message_base* expected = load_text(nullptr, text_form(bytes), path.c_str());
            ASSERT_NE(expected, nullptr);
            EXPECT_EQ(listed(base), listed(expected));
            free_messages(expected);
        }
    }
    EXPECT_TRUE(errors().empty());
    EXPECT_TRUE(fatals().empty());
}

int failing_reader(char* buffer, int size, void* context) {
    int* lines = static_cast<int*>(context);
    if ((*lines)-- <= 0)
        return -1;
    std::snprintf(buffer, static_cast<std::size_t>(size), "[s]\n");
    return 1;
}

TEST_F(Load, ReadFailureFailsTheLoad) {
    int lines = 2;
    EXPECT_EQ(load_messages_from(nullptr, "r.cfg", failing_reader, &lines, nullptr), nullptr);
    EXPECT_EQ(fatals(), texts{"fatal error loading file r.cfg\n"});
}

TEST_F(Load, AfterAFatalReportThatReturnsTheLoadGivesNone) {
    EXPECT_EQ(load_as_programs(nullptr, "[s]\nA=1\n/x\nB=2\n"), nullptr);
    EXPECT_EQ(fatals(), texts{"load_messages: file 'mem.cfg', line 3: Unknown keyword : '/x'\n"});
}

// --- Broken files end the program -------------------------------------------------

struct broken_case {
    const char* text;
    const char* reports; // what the child writes on standard error
};

const broken_case broken_cases[] = {
    {"[s]\n/x\n", "load_messages: file 'f.cfg', line 2: Unknown keyword : '/x'\n\n"},
    {"[s]\nA=1\n  /elsewhere\n", "load_messages: file 'f.cfg', line 3: '/else' without '/if'\n\n"},
    {"/endif # c\n", "load_messages: file 'f.cfg', line 1: '/endif' without '/if'\n\n"},
    {"/if TVXT_ON\n/if TVXT_ON\n/if TVXT_ON\n/if TVXT_ON\n/if TVXT_ON\n/if TVXT_ON\n"
     "/if TVXT_ON\n /if TVXT_ON == 1 # eight\n",
     "load_messages: file 'f.cfg' line 8, too many nested conditions:  /if TVXT_ON == 1 \n\n"},
    {"[s]\n/if TVXT_ON <> 1 ) \n",
     "load_messages: file 'f.cfg' line 2, invalid condition: /if TVXT_ON <> 1\n\n"},
    {"[s]\n/if\n", "load_messages: file 'f.cfg' line 2, invalid condition: /if\n\n"},
    {"[s]\n/if NOSUCH_TVXT\nA=1\n",
     "load_messages: file 'f.cfg', line 4 '/if' without '/endif'\n\n"},
    {"[s]\n/if TVXT_ON\nA=1\n",
     "load_messages: file 'f.cfg': '/if' without '/endif' at end of file.\n\n"},
};

TVX_CHILD(broken_file) {
    const broken_case& c = broken_cases[std::atoi(plat_getenv("TVXT_CASE"))];
    load_as_programs(nullptr, c.text, "f.cfg");
    std::printf("loaded");
}

// Counts the reports without taking memory: the heap may be refusing when
// they come.
int heard_errors = 0, heard_fatals = 0;
void count_error(const char*) {
    ++heard_errors;
}
void count_fatal(const char*) {
    ++heard_fatals;
}

TEST_F(Load, AStandardHeapThatRunsOutIsMemoryRunOut) {
    // The work texts of a load, of a merge and of a resolution come from
    // the standard heap, the path's conversion by the platform too when it
    // is long: whichever request is refused, a load gives a whole base or
    // none, a merge gives its
    // base or none, a resolution the value or none; never an exception.
    // A load that stops says so once: memory ran out before it read, or
    // the fatal report of its failure.
    scratch_dir d("tvxheap");
    const std::string deep = d / "a_directory_name_longer_than_any_text_kept_without_a_heap_block";
    ASSERT_EQ(plat_mkdir(deep.c_str()), 0);
    const std::string first = deep + "\\first.cfg", second = deep + "\\second.cfg";
    ASSERT_TRUE(write_bytes(first, "[var]\r\nA = 1\r\n/if TVXT_ON == 1\r\nB = on\r\n/endif\r\n"));
    ASSERT_TRUE(write_bytes(second, "[var]\r\nA = +;2\r\n[more]\r\nC = 3\r\n"));
    error_report = count_error;
    fatal_report = count_fatal;
    message_base* loaded = nullptr;
    refused_new::each_refusal([&] { heard_errors = heard_fatals = 0; },
                              [&] { loaded = load_messages(nullptr, first.c_str()); },
                              [&](bool refused) {
                                  if (!loaded) {
                                      // Said as it stops: memory ran out before or while it
                                      // read.
                                      EXPECT_TRUE(refused);
                                      EXPECT_EQ(heard_errors + heard_fatals, 1);
                                      return;
                                  }
                                  EXPECT_EQ(messages_of(loaded, 0), (texts{"A = 1", "B = on"}));
                                  EXPECT_EQ(heard_fatals, 0);
                                  free_messages(loaded);
                              });
    message_base* merged = nullptr;
    refused_new::each_refusal(
        [&] {
            free_messages(base);
            base = load_messages(nullptr, first.c_str());
        },
        [&] { merged = load_messages(base, second.c_str()); },
        [&](bool refused) {
            if (!merged) {
                EXPECT_TRUE(refused);
                base = nullptr; // released by the failed load
                return;
            }
            EXPECT_EQ(merged, base);
            if (!refused) {
                EXPECT_EQ(section_count(base), 2);
            }
        });
    ASSERT_NE(base, nullptr);
    ASSERT_EQ(section_count(base), 2);
    const char* value = nullptr;
    refused_new::each_refusal([&] { value = get_parameter(base, 0, "A"); },
                              [&](bool refused) {
                                  if (refused && !value)
                                      return;
                                  ASSERT_NE(value, nullptr);
                                  EXPECT_STREQ(value, "1;2");
                              });
}

TEST(LoadFatal, BrokenFilesEndTheProgramWithTheirReport) {
    use_scratch_home();
    for (std::size_t i = 0; i < sizeof broken_cases / sizeof broken_cases[0]; ++i) {
        SCOPED_TRACE(broken_cases[i].text);
        plat_run_result r =
            run_child("broken_file", {"TVXT_CASE=" + std::to_string(i), "TVXT_ON=1"});
        EXPECT_EQ(r.status, -1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, stream_text(broken_cases[i].reports));
    }
}

TVX_CHILD(merge_non_parameter) {
    message_base* base = load_as_programs(nullptr, "[s]\nA=1\n", "first.cfg");
    load_as_programs(base, "[s]\nA=2\n  no equal sign\n", "f.cfg");
    std::printf("loaded");
}

TEST(LoadFatal, MergedLineWithoutEqualSignEndsTheProgram) {
    plat_run_result r = run_child("merge_non_parameter");
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, stream_text("load_messages: file 'f.cfg', trying to modify a non-parameter "
                                 "message: [s] no equal sign\n\n"
                                 "fatal error loading file f.cfg\n\n"));
}

} // namespace

namespace {

TVX_CHILD(load_directory) {
    load_messages(nullptr, plat_getenv("TVXT_PATH"));
    std::printf("loaded");
}

TEST(LoadFatal, PathThatExistsButCannotBeRead) {
    // A directory does not open as a file, on either platform: the loader
    // reports it as a file in use.
    scratch_dir dir;
    std::string path = dir / "environ.cfg";
    ASSERT_EQ(plat_mkdir(path.c_str()), 0);
    plat_run_result r = run_child("load_directory", {"TVXT_PATH=" + path});
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              stream_text("load_messages: Error opening file '" + path + "', currently used ?\n"));
}

} // namespace
