// The message base: sections, messages and parameters, chains of
// definitions and their resolution, origins, and the texts the program may
// and may not set.
#include "lib/malloc.h"
#include "lib/messages.h"
#include "tests/support/support.h"
#include "tests/unit/messages_helpers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace msgtest;

namespace {

class Base : public Reports {
  protected:
    void SetUp() override {
        Reports::SetUp();
        base = new_messages();
        ASSERT_NE(base, nullptr);
    }
    void TearDown() override {
        EXPECT_EQ(free_messages(base), 0);
        Reports::TearDown();
    }
    message_base* base = nullptr;
};

TEST_F(Base, SectionsAreFoundByExactNameFirstOneWins) {
    EXPECT_EQ(section_count(base), 0);
    EXPECT_EQ(add_section(base, "var"), 0);
    EXPECT_EQ(add_section(base, "path"), 1);
    EXPECT_EQ(add_section(base, "var"), 2);
    EXPECT_EQ(section_count(base), 3);
    EXPECT_EQ(find_section(base, "var"), 0);
    EXPECT_EQ(find_section(base, "path"), 1);
    EXPECT_EQ(find_section(base, "Var"), -1);
    EXPECT_EQ(find_section(base, "va"), -1);
    EXPECT_STREQ(section_name(base, 1), "path");
    EXPECT_EQ(section_name(base, 3), nullptr);
    // -1 from find_section is out of range as an unsigned index.
    EXPECT_EQ(section_name(base, static_cast<uint16_t>(find_section(base, "none"))), nullptr);
}

// A section name is stored as a header line "[name]": a name that would
// not read back as itself (a line break or an end-of-data mark would
// inject lines, a "]" would end it early, and the field holds 31
// characters) is refused with nothing changed; any other name reads back.
TEST_F(Base, SectionNamesThatCannotBeStoredAreRefused) {
    const std::string refused[] = {
        "a\nb", "a\rb", "a\x1A", "a]b", "]", "x\n[var]", std::string(32, 'n')};
    ASSERT_EQ(add_section(base, "first"), 0);
    for (const std::string& name : refused) {
        SCOPED_TRACE(testing::PrintToString(name));
        errors().clear();
        EXPECT_EQ(add_section(base, name.c_str()), -1);
        EXPECT_EQ(errors(), std::vector<std::string>{"add_section : The program is trying to add a "
                                                     "section whose name cannot be stored as it "
                                                     "is: [" +
                                                     name + "]\n"});
        EXPECT_EQ(section_count(base), 1);
    }
    errors().clear();
    const std::string accepted[] = {std::string(31, 'n'), "",    " a b ", "a#b", "[x",
                                    "a+(0000000C)",       "/if", "\ta=1"};
    for (const std::string& name : accepted) {
        int16_t index = add_section(base, name.c_str());
        ASSERT_GE(index, 0);
        EXPECT_EQ(section_name(base, static_cast<uint16_t>(index)), name);
        ASSERT_EQ(put_message(base, static_cast<uint16_t>(index), 0, "m"), 0);
    }
    EXPECT_TRUE(errors().empty());
    scratch_dir dir;
    std::string path = dir / "sections.cfg";
    ASSERT_EQ(store_messages(base, path.c_str()), 0);
    message_base* again = load_messages(nullptr, path.c_str());
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(section_count(again), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(section_name(again, static_cast<uint16_t>(i)), accepted[i]);
        EXPECT_EQ(messages_of(again, i), std::vector<std::string>{"m"});
    }
    free_messages(again);
}

TEST(BaseNone, MissingBaseAndBadIndexesGiveTheFailureValue) {
    EXPECT_EQ(free_messages(nullptr), 0);
    EXPECT_EQ(find_section(nullptr, "var"), -1);
    EXPECT_EQ(section_name(nullptr, 0), nullptr);
    EXPECT_EQ(add_section(nullptr, "var"), -1);
    EXPECT_EQ(get_message(nullptr, 0, 0), nullptr);
    EXPECT_EQ(get_parameter(nullptr, 0, "A"), nullptr);
    EXPECT_EQ(append_message(nullptr, 0, "A=1", -1, 0), -1);
    EXPECT_EQ(replace_message(nullptr, 0, 0, "A=1", -1, 0), -1);
    EXPECT_EQ(put_message(nullptr, 0, 0, "A=1"), -1);
    EXPECT_EQ(set_parameter(nullptr, 0, "A=1"), -1);
    EXPECT_EQ(remove_parameter(nullptr, 0, "A"), -1);
    EXPECT_EQ(store_messages(nullptr, "x.cfg"), -1);
    EXPECT_EQ(store_all_messages(nullptr, "x.cfg"), -1);

    message_base* base = new_messages();
    ASSERT_NE(base, nullptr);
    ASSERT_EQ(add_section(base, "s"), 0);
    EXPECT_EQ(append_message(base, 1, "A=1", -1, 0), -1);
    EXPECT_EQ(append_message(base, 0xFFFF, "A=1", -1, 0), -1);
    ASSERT_EQ(append_message(base, 0, "A=1", -1, 0), 0);
    EXPECT_EQ(get_message(base, 0, 1), nullptr);
    EXPECT_EQ(replace_message(base, 0, 1, "A=2", -1, 0), -1);
    EXPECT_EQ(get_parameter(base, 1, "A"), nullptr);
    EXPECT_EQ(set_parameter(base, 1, "A=2"), -1);
    EXPECT_EQ(remove_parameter(base, 1, "A"), -1);
    EXPECT_EQ(put_message(base, 1, 0, "x"), -1);
    EXPECT_STREQ(get_message(base, 0, 0), "A=1");
    EXPECT_EQ(free_messages(base), 0);
}

TEST_F(Base, ParameterNamesAndValues) {
    ASSERT_EQ(add_section(base, "s"), 0);
    // Names of one to twelve characters, one of them holding what a name
    // with `=` would be; the last text ends the text area.
    const char* texts[] = {"  PATH = a",       "PATH=b", "\tA B =  v  ", "=empty name",
                           "no parameter",     "C==x",   "KEY=VAL = z",  "LONG_NAME_12 = w",
                           "EIGHT_CH = eight", "D =",    "E\t=\tlast"};
    for (const char* t : texts)
        ASSERT_EQ(append_message(base, 0, t, -1, 0), 0);
    const struct {
        const char* name;
        const char* value;
    } cases[] = {
        {"PATH", "a"},
        {"A B", "v  "},
        {"", "empty name"},
        {"C", "=x"},
        {"D", ""},
        {"E", "last"},
        {"no parameter", nullptr},
        {"path", nullptr},
        {"A", nullptr},
        {"PATH ", nullptr},
        {"KEY", "VAL = z"},
        {"KEY=VAL", nullptr},
        {"KEY=", nullptr},
        {"PATH=b", nullptr},
        {"LONG_NAME_12", "w"},
        {"LONG_NAME_1", nullptr},
        {"LONG_NAME_123", nullptr},
        {"LONG_NAME_13", nullptr},
        {"EIGHT_CH", "eight"},
        {"EIGHT_CX", nullptr},
        {"E\t=\tlast, a name longer than the rest of the area", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const char* value = get_parameter(base, 0, c.name);
        if (c.value)
            EXPECT_EQ(value_or_none(value), c.value);
        else
            EXPECT_EQ(value, nullptr);
    }
    // Nothing to resolve: the value lies inside the base, leading blanks
    // of the message kept by get_message.
    EXPECT_STREQ(get_message(base, 0, 0), "  PATH = a");
    EXPECT_EQ(get_parameter(base, 0, "PATH"), get_message(base, 0, 0) + 9);
    EXPECT_TRUE(traces().empty());
}

TEST_F(Base, ChainsOfDefinitionsUnfold) {
    ASSERT_EQ(add_section(base, "s"), 0);
    ASSERT_EQ(set_parameter(base, 0, "PATH = c:\\a"), 0);
    ASSERT_EQ(set_parameter(base, 0, "PATH = +;c:\\x"), 0);
    EXPECT_EQ(value_or_none(get_parameter(base, 0, "PATH")), "c:\\a;c:\\x");
    ASSERT_EQ(set_parameter(base, 0, "PATH = d:\\y;+;++"), 0);
    EXPECT_EQ(value_or_none(get_parameter(base, 0, "PATH")), "d:\\y;c:\\a;c:\\x;+");
    // The redefinitions took the first slot's place; the chain is folded
    // into references to the replaced texts.
    EXPECT_EQ(message_count(base, 0), 1);
    std::string stored = get_message(base, 0, 0);
    EXPECT_EQ(stored.substr(0, 14), "PATH = d:\\y;+(");
    EXPECT_EQ(stored.substr(stored.size() - 4), ");++");
}

// A `+` folds into a reference in the value only: a name holding `+` is
// found again after every redefinition.
TEST_F(Base, PlusInANameIsNeverFolded) {
    ASSERT_EQ(add_section(base, "s"), 0);
    const struct {
        const char* text;
        const char* name;
        const char* value;
    } steps[] = {
        {"A+B = 1", "A+B", "1"},
        {"A+B = 2", "A+B", "2"},
        {"A+B = +3", "A+B", "23"},
        {"+ = x", "+", "x"},
        {"+ = +y", "+", "xy"},
        {"C+(0000000C) = 1", "C+(0000000C)", "1"},
        {"C+(0000000C) = 2+", "C+(0000000C)", "21"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.text);
        ASSERT_EQ(set_parameter(base, 0, s.text), 0);
        EXPECT_EQ(value_or_none(get_parameter(base, 0, s.name)), s.value);
    }
    EXPECT_EQ(message_count(base, 0), 3);
    EXPECT_EQ(std::string(get_message(base, 0, 0)).substr(0, 8), "A+B = +(");
    EXPECT_EQ(std::string(get_message(base, 0, 2)).substr(0, 16), "C+(0000000C) = 2");
}

TEST_F(Base, ResolutionTraces) {
    ASSERT_EQ(add_section(base, "s"), 0);
    ASSERT_EQ(set_parameter(base, 0, "A = 1"), 0);
    ASSERT_EQ(set_parameter(base, 0, "A = +2"), 0);
    std::string stored = get_message(base, 0, 0);
    ASSERT_EQ(stored.size(), 16u);
    std::string reference = stored.substr(6, 8);
    EXPECT_EQ(value_or_none(get_parameter(base, 0, "A")), "12");
    ASSERT_EQ(traces().size(), 2u);
    EXPECT_EQ(traces()[0], "   - " + stored + " set by program");
    EXPECT_EQ(traces()[1], "   " + reference + " -> A = 1 set by program");
}

TEST_F(Base, LongTextsInTracesAreShortened) {
    ASSERT_EQ(add_section(base, "s"), 0);
    std::string first = "A = " + std::string(100, 'a');
    ASSERT_EQ(set_parameter(base, 0, first.c_str()), 0);
    ASSERT_EQ(set_parameter(base, 0, ("A = +" + std::string(100, 'b')).c_str()), 0);
    ASSERT_NE(get_parameter(base, 0, "A"), nullptr);
    ASSERT_EQ(traces().size(), 2u);
    std::string stored = get_message(base, 0, 0);
    EXPECT_EQ(traces()[0], "   - " + stored.substr(0, 80) + "... set by program");
    EXPECT_EQ(traces()[1],
              "   " + stored.substr(6, 8) + " -> " + first.substr(0, 80) + "... set by program");
}

TEST_F(Base, PlusWithoutEarlierValue) {
    ASSERT_EQ(add_section(base, "s"), 0);
    ASSERT_EQ(append_message(base, 0, "A = x+y", -1, 0), 0);
    ASSERT_EQ(append_message(base, 0, "B = x++y", -1, 0), 0);
    ASSERT_EQ(set_parameter(base, 0, "C = +x+"), 0);
    EXPECT_EQ(value_or_none(get_parameter(base, 0, "A")), "x$(TVXNULL)y");
    EXPECT_EQ(value_or_none(get_parameter(base, 0, "B")), "x+y");
    EXPECT_EQ(value_or_none(get_parameter(base, 0, "C")), "$(TVXNULL)x$(TVXNULL)");
}

TEST_F(Base, ResolvedValueIsSetByProgramLoadedOneKeepsItsOrigin) {
    base = load_text(base, "[s]\nA = 1\nB = x+y\n", "here.cfg");
    ASSERT_NE(base, nullptr);
    const char* a = get_parameter(base, 0, "A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(origin_of(base, a), "from 'here.cfg' line 2");
    EXPECT_EQ(origin_of(base, get_message(base, 0, 1)), "from 'here.cfg' line 3");
    const char* b = get_parameter(base, 0, "B");
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b, "x$(TVXNULL)y");
    EXPECT_EQ(origin_of(base, b), "set by program");
    EXPECT_EQ(origin_of(base, b + 5), "set by program");
    ASSERT_EQ(set_parameter(base, 0, "C=3"), 0);
    EXPECT_EQ(origin_of(base, get_parameter(base, 0, "C")), "set by program");

    char out[MSG_ORIGIN_SIZE] = "junk";
    const char unrelated[] = "not in any base";
    EXPECT_EQ(message_origin(out, base, unrelated + 4), -1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(message_origin(out, nullptr, a), -1);
}

TEST_F(Base, OriginWalksBackAtMost256CharactersToAWholeHeader) {
    ASSERT_EQ(add_section(base, "s"), 0);
    std::string text(300, 'x');
    ASSERT_EQ(append_message(base, 0, text.c_str(), -1, 0), 0);
    const char* held = get_message(base, 0, 0);
    ASSERT_NE(held, nullptr);
    // The separator before the text is 256 characters back from here.
    EXPECT_EQ(origin_of(base, held + 255), "set by program");
    char out[MSG_ORIGIN_SIZE] = "junk";
    EXPECT_EQ(message_origin(out, base, held + 256), -1);
    EXPECT_STREQ(out, "");
    // Inside the first header, the zero bytes of its line number have no
    // whole header before them.
    EXPECT_EQ(message_origin(out, base, held - 2), -1);
}

TEST_F(Base, RemovedParametersAreSkippedAndComeBack) {
    ASSERT_EQ(add_section(base, "s"), 0);
    ASSERT_EQ(set_parameter(base, 0, "A = 1"), 0);
    ASSERT_EQ(set_parameter(base, 0, "A = 2"), 0);
    ASSERT_EQ(append_message(base, 0, "A = 3", -1, 0), 0);
    EXPECT_EQ(remove_parameter(base, 0, "  A = anything"), 0);
    EXPECT_STREQ(get_message(base, 0, 0), "");
    // The first message is removed, the duplicate after it is found.
    EXPECT_EQ(value_or_none(get_parameter(base, 0, "A")), "3");
    EXPECT_EQ(remove_parameter(base, 0, "B"), -2);
    EXPECT_EQ(remove_parameter(base, 5, "A"), -1);
    // Defining the name again brings the first slot back.
    ASSERT_EQ(set_parameter(base, 0, "A = +4"), 0);
    EXPECT_EQ(message_count(base, 0), 2);
    EXPECT_EQ(value_or_none(get_parameter(base, 0, "A")), "24");
}

TEST_F(Base, RemoveByNameTrimsTheName) {
    ASSERT_EQ(add_section(base, "s"), 0);
    ASSERT_EQ(set_parameter(base, 0, "A B = 1"), 0);
    EXPECT_EQ(remove_parameter(base, 0, "  A B  "), 0);
    EXPECT_EQ(get_parameter(base, 0, "A B"), nullptr);
}

TEST_F(Base, PutMessageFillsAndReplaces) {
    ASSERT_EQ(add_section(base, "s"), 0);
    ASSERT_EQ(put_message(base, 0, 3, "fourth"), 0);
    std::vector<std::string> expected = {"undefined message", "undefined message",
                                         "undefined message", "fourth"};
    EXPECT_EQ(messages_of(base, 0), expected);
    ASSERT_EQ(put_message(base, 0, 4, "fifth"), 0);
    ASSERT_EQ(put_message(base, 0, 1, "V = second"), 0);
    ASSERT_EQ(put_message(base, 0, 1, "V = +, again"), 0);
    EXPECT_EQ(message_count(base, 0), 5);
    EXPECT_EQ(value_or_none(get_parameter(base, 0, "V")), "second, again");
    EXPECT_STREQ(get_message(base, 0, 4), "fifth");
}

TEST_F(Base, PersistenceSwitch) {
    EXPECT_EQ(set_persistent(0), 1);
    EXPECT_EQ(set_persistent(7), 0);
    EXPECT_EQ(set_persistent(1), 1);
}

TEST_F(Base, ResolvedValueLongerThan255IsRefused) {
    ASSERT_EQ(add_section(base, "s"), 0);
    std::string first = "A = " + std::string(200, 'a');
    ASSERT_EQ(set_parameter(base, 0, first.c_str()), 0);
    ASSERT_EQ(set_parameter(base, 0, ("A = +" + std::string(55, 'b')).c_str()), 0);
    EXPECT_EQ(value_or_none(get_parameter(base, 0, "A")),
              std::string(200, 'a') + std::string(55, 'b'));
    EXPECT_TRUE(errors().empty());
    ASSERT_EQ(set_parameter(base, 0, "A = +c"), 0);
    EXPECT_EQ(get_parameter(base, 0, "A"), nullptr);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0], "get_parameter : The value of the parameter 'A' of section [s] is "
                           "longer than 255 characters once resolved\n");
    // The resolution record was not written past or cut: an earlier
    // definition still resolves in full.
    ASSERT_EQ(set_parameter(base, 0, "B = +x"), 0);
    EXPECT_EQ(value_or_none(get_parameter(base, 0, "B")), "$(TVXNULL)x");
}

TEST_F(Base, DoublingChainsStopAtTheLimit) {
    ASSERT_EQ(add_section(base, "s"), 0);
    ASSERT_EQ(set_parameter(base, 0, "A = ab"), 0);
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(set_parameter(base, 0, "A = +-+"), 0);
    EXPECT_EQ(get_parameter(base, 0, "A"), nullptr);
    EXPECT_EQ(errors().size(), 1u);
}

// A chain unfolds definition by definition, each value going in where its
// reference stood and the scan going on there: the values that a chain's
// definitions begin with, whatever they hold, are read as the scan reads
// them.
TEST_F(Base, ChainsUnfoldValueByValue) {
    std::string forty = "0", forty_texts[40];
    for (int i = 1; i <= 40; ++i)
        forty += ";" + std::to_string(i);
    const struct {
        std::vector<std::string> values;
        std::string resolved;
    } cases[] = {
        // A definition that is a reference alone, eleven characters long.
        {{"a", "+", "+b"}, "ab"},
        {{"a", "+", "+", "+", "+c"}, "ac"},
        // Values that begin with a literal `+`, or end with one.
        {{"x", "++y", "+z"}, "+yz"},
        {{"x+", "+y"}, "x$(TVXNULL)y"},
        {{"x", "+", "++", "+y"}, "+y"},
        // References inside a value and after it.
        {{"1", "(+)", "[+]"}, "[(1)]"},
        {{"1", "+;+", "+;+"}, "1;1;1;1"},
        // A value that is empty.
        {{"", "+", "+x+"}, "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.values));
        message_base* own = new_messages();
        ASSERT_EQ(add_section(own, "s"), 0);
        for (const std::string& v : c.values)
            ASSERT_EQ(set_parameter(own, 0, ("A = " + v).c_str()), 0);
        EXPECT_EQ(value_or_none(get_parameter(own, 0, "A")), c.resolved);
        free_messages(own);
    }
    // Forty definitions, each adding a piece.
    ASSERT_EQ(add_section(base, "s"), 0);
    ASSERT_EQ(set_parameter(base, 0, "PATH = 0"), 0);
    for (int i = 1; i <= 40; ++i)
        ASSERT_EQ(set_parameter(base, 0, ("PATH = +;" + std::to_string(i)).c_str()), 0);
    EXPECT_EQ(value_or_none(get_parameter(base, 0, "PATH")), forty);
    EXPECT_TRUE(errors().empty());
}

// The traces of a chain come in the order of the references followed.
TEST_F(Base, ChainTracesFollowTheChain) {
    ASSERT_EQ(add_section(base, "s"), 0);
    ASSERT_EQ(set_parameter(base, 0, "A = 1"), 0);
    ASSERT_EQ(set_parameter(base, 0, "A = +2"), 0);
    std::string second = get_message(base, 0, 0);
    ASSERT_EQ(set_parameter(base, 0, "A = +3"), 0);
    std::string third = get_message(base, 0, 0);
    EXPECT_EQ(value_or_none(get_parameter(base, 0, "A")), "123");
    std::vector<std::string> expected = {
        "   - " + third + " set by program",
        "   " + third.substr(6, 8) + " -> " + second + " set by program",
        "   " + second.substr(6, 8) + " -> A = 1 set by program",
    };
    EXPECT_EQ(traces(), expected);
}

// With the default trace routine, a resolution's traces are printed when
// verbose is on and nowhere otherwise; the value is the same either way.
TVX_CHILD(resolve_with_default_traces) {
    set_verbose(std::atoi(std::getenv("TVX_VERBOSE")));
    message_base* own = new_messages();
    add_section(own, "s");
    set_parameter(own, 0, "A = 1");
    set_parameter(own, 0, "A = +2");
    std::fprintf(stderr, "%s|%s", get_message(own, 0, 0), get_parameter(own, 0, "A"));
    free_messages(own);
}

TEST(DefaultTraces, PrintedOnlyWithVerboseOn) {
    for (int verbose = 0; verbose < 2; ++verbose) {
        SCOPED_TRACE("verbose " + std::to_string(verbose));
        plat_run_result r =
            run_child("resolve_with_default_traces", {"TVX_VERBOSE=" + std::to_string(verbose)});
        EXPECT_EQ(r.status, 0);
        std::size_t bar = r.err.find('|');
        ASSERT_NE(bar, std::string::npos) << r.err;
        std::string stored = r.err.substr(0, bar);
        EXPECT_EQ(r.err.substr(bar + 1), "12");
        ASSERT_EQ(stored.size(), 16u);
        std::string traced = "   - " + stored + " set by program\n   " + stored.substr(6, 8) +
                             " -> A = 1 set by program\n";
        EXPECT_EQ(r.out, verbose ? stream_text(traced.c_str()) : "");
    }
}

// Formatting a trace reads the origin of each text followed, and for a
// reference typed by hand to a place that is no record's text that reading
// is itself reported. With the default routine and verbose off nothing is
// formatted, so nothing is reported; a routine of the program's own gets
// its texts, formatted as ever.
TEST_F(Base, TracesNobodySeesAreNotFormatted) {
    ASSERT_EQ(add_section(base, "s"), 0);
    // A's record takes offsets 0 to 19 (its text "A = xy" at 12, a zero
    // after its terminator); B's header begins at 20 (0x14). Walked back
    // from there, the zero before it ends a "header" whose origin is made
    // of A's line, flags and separator: 0x00010000, beyond the text area.
    ASSERT_EQ(append_message(base, 0, "A = xy", -1, 0), 0);
    ASSERT_EQ(append_message(base, 0, "B = +(00000014)", -1, 0), 0);
    trace_report = default_trace_report;
    int verbose = set_verbose(0);
    EXPECT_EQ(value_or_none(get_parameter(base, 0, "B")), "");
    EXPECT_TRUE(errors().empty());
    trace_report = catch_trace;
    EXPECT_EQ(value_or_none(get_parameter(base, 0, "B")), "");
    ASSERT_EQ(traces().size(), 2u);
    EXPECT_EQ(traces()[0], "   - B = +(00000014) set by program");
    EXPECT_EQ(traces()[1].substr(0, 15), "   00000014 -> ");
    EXPECT_EQ(errors(),
              std::vector<std::string>{"Dynamic storage: trying to access unallocated memory\n"});
    set_verbose(verbose);
}

// The offset of the text that a redefinition replaced, from the first
// reference folded into it ("X = +(%08X)...").
unsigned replaced_offset(message_base* base, uint16_t message) {
    std::string text = get_message(base, 0, message);
    return static_cast<unsigned>(std::stoul(text.substr(text.find("+(") + 2, 8), nullptr, 16));
}

std::string hex(unsigned offset, const char* format = "%08X") {
    char text[16];
    std::snprintf(text, sizeof text, format, offset);
    return text;
}

// What a chain's definition begins with may be a reference typed by hand:
// short or in lower case, beyond the text area, or to a text no older than
// the one that holds it. Each is read as a reference of a first definition
// is read, and one beyond the text area is reported once.
TEST_F(Base, ChainsThroughReferencesTypedByHand) {
    ASSERT_EQ(add_section(base, "s"), 0);
    ASSERT_EQ(append_message(base, 0, "V = v", -1, 0), 0);
    ASSERT_EQ(set_parameter(base, 0, "V = +w"), 0);
    unsigned v = replaced_offset(base, 0);
    EXPECT_EQ(value_or_none(get_parameter(base, 0, "V")), "vw");

    // Each first definition is followed by a redefinition that refers to
    // it; both resolve.
    const struct {
        std::string first;
        std::string resolved_first, resolved;
        std::size_t reports;
    } cases[] = {
        {"+(" + hex(v, "%x") + ")", "v", "vz", 0},
        {"+(" + hex(v, "%x") + ")pppppppppp", "vpppppppppp", "vppppppppppz", 0},
        {"+(" + hex(v) + ")", "v", "vz", 0},
        {"+(" + hex(v) + ");q", "v;q", "v;qz", 0},
        {"+(7FFFFF00)tail", "$(TVXNULL)(7FFFFF00)tail", "$(TVXNULL)(7FFFFF00)tailz", 1},
        {"+(" + hex(v, "%08x") + ")", "v", "vz", 0},
        {"+(" + hex(v, "%08X") + "))", "v)", "v)z", 0},
    };
    uint16_t slot = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        std::string name = "N" + std::to_string(slot);
        ASSERT_EQ(append_message(base, 0, (name + " = " + c.first).c_str(), -1, 0), 0);
        errors().clear();
        EXPECT_EQ(value_or_none(get_parameter(base, 0, name.c_str())), c.resolved_first);
        EXPECT_EQ(errors().size(), c.reports);
        ASSERT_EQ(set_parameter(base, 0, (name + " = +z").c_str()), 0);
        errors().clear();
        EXPECT_EQ(value_or_none(get_parameter(base, 0, name.c_str())), c.resolved);
        EXPECT_EQ(errors().size(), c.reports);
        ++slot;
    }

    // A first definition that names a later text: the records lie one
    // after the other, each text after a header of 12 bytes and followed
    // by its terminator and the bytes up to a whole word, so the offset of
    // the next text is known. Neither the first definition nor its
    // redefinition follows the reference.
    auto next_text = [](unsigned offset, const std::string& text) {
        return offset + ((static_cast<unsigned>(text.size()) + 1 + 3) & ~3u) + 12;
    };
    ASSERT_EQ(append_message(base, 0, "L = first", -1, 0), 0);
    ASSERT_EQ(set_parameter(base, 0, "L = +"), 0);
    unsigned l = replaced_offset(base, slot);
    unsigned k_at = next_text(l, "L = first");
    k_at = next_text(k_at, get_message(base, 0, slot));
    // K's text has the length of "K = +(00000000)".
    unsigned later = next_text(k_at, "K = +(00000000)");
    std::string k = "K = +(" + hex(later) + ")";
    ++slot;
    ASSERT_EQ(append_message(base, 0, k.c_str(), -1, 0), 0);
    ASSERT_EQ(append_message(base, 0, "Later = later", -1, 0), 0);
    ASSERT_EQ(set_parameter(base, 0, "Later = +"), 0);
    ASSERT_EQ(replaced_offset(base, static_cast<uint16_t>(slot + 1)), later);
    EXPECT_EQ(value_or_none(get_parameter(base, 0, "K")), "$(TVXNULL)(" + hex(later) + ")");
    ASSERT_EQ(set_parameter(base, 0, "K = +k"), 0);
    EXPECT_EQ(value_or_none(get_parameter(base, 0, "K")), "$(TVXNULL)(" + hex(later) + ")k");
    EXPECT_TRUE(errors().empty());
}

TEST_F(Base, HandWrittenReferences) {
    // "mem.cfg" takes offsets 0 to 7; the first record's text is at 20.
    base = load_text(base, "[s]\nA = x\nB = +(00000014)y\nC = +(00000048)\n"
                           "D = +(7FFFFF00)\nE = +(14\n");
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(origin_of(base, get_message(base, 0, 0)), "from 'mem.cfg' line 2");
    EXPECT_EQ(value_or_none(get_parameter(base, 0, "B")), "xy");
    errors().clear();
    // A reference to its own text (or a later one) is no earlier value.
    std::string own = get_message(base, 0, 2);
    ASSERT_EQ(own, "C = +(00000048)");
    EXPECT_EQ(value_or_none(get_parameter(base, 0, "C")).substr(0, 10), "$(TVXNULL)");
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(value_or_none(get_parameter(base, 0, "D")), "$(TVXNULL)(7FFFFF00)");
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0], "Dynamic storage: trying to access unallocated memory\n");
    EXPECT_EQ(value_or_none(get_parameter(base, 0, "E")), "$(TVXNULL)(14");

    // Fewer digits and lower-case ones count; nine digits or none do not.
    // B's text is at 0x28, so 0x2a is its "= +(00000014)y".
    ASSERT_EQ(load_text(base, "[s]\nF = +(14)z\nG = +(2a)\nH = +(000000014)\nI = +()\n"), base);
    EXPECT_EQ(value_or_none(get_parameter(base, 0, "F")), "xz");
    EXPECT_EQ(value_or_none(get_parameter(base, 0, "G")), "xy");
    EXPECT_EQ(value_or_none(get_parameter(base, 0, "H")), "$(TVXNULL)(000000014)");
    EXPECT_EQ(value_or_none(get_parameter(base, 0, "I")), "$(TVXNULL)()");
}

// A base of hand-typed references that fan out: Z holds nothing, and each
// of F1 to F<levels> names the one below it twice, so that F<levels>
// stands for 2^levels references to Z. Records lie one after the other,
// each text after a header of 12 bytes and followed by its terminator and
// the bytes up to a whole word, so the offset of each is known once Z's is.
void add_fan_out(message_base* base, int levels) {
    ASSERT_EQ(add_section(base, "s"), 0);
    ASSERT_EQ(append_message(base, 0, "Z =", -1, 0), 0);
    ASSERT_EQ(set_parameter(base, 0, "Z = +"), 0);
    unsigned below = replaced_offset(base, 0);
    unsigned at = below + 16; // after "Z =": 4 bytes and a header
    at += ((static_cast<unsigned>(std::strlen(get_message(base, 0, 0))) + 1 + 3) & ~3u) + 12;
    for (int level = 1; level <= levels; ++level) {
        std::string text =
            "F" + std::to_string(level) + " = +(" + hex(below) + ")+(" + hex(below) + ")";
        ASSERT_EQ(append_message(base, 0, text.c_str(), -1, 0), 0);
        ASSERT_EQ(std::string(get_message(base, 0, static_cast<uint16_t>(level))), text);
        below = at;
        at += ((static_cast<unsigned>(text.size()) + 1 + 3) & ~3u) + 12;
    }
}

TEST_F(Base, HandWrittenReferencesThatFanOutAreBoundedByTheirWork) {
    // Two levels resolve to nothing, each reference followed and traced.
    add_fan_out(base, 2);
    EXPECT_EQ(value_or_none(get_parameter(base, 0, "F2")), "");
    EXPECT_EQ(traces().size(), 1u + 2 + 4) << "the text, then each reference it leads to";
    EXPECT_TRUE(errors().empty());
    // Twenty levels stand for a million references: the resolution stops
    // at its work bound with the refusal of a value too long, traced or
    // not, after work in proportion to the longest value.
    free_messages(base);
    base = new_messages();
    add_fan_out(base, 20);
    for (bool traced : {true, false}) {
        SCOPED_TRACE(traced ? "traced" : "not traced");
        trace_report = traced ? catch_trace : default_trace_report;
        traces().clear();
        errors().clear();
        EXPECT_EQ(get_parameter(base, 0, "F20"), nullptr);
        EXPECT_LT(traces().size(), 64u * 256);
        EXPECT_EQ(errors(), std::vector<std::string>{
                                "get_parameter : The value of the parameter 'F20' of section [s] "
                                "is longer than 255 characters once resolved\n"});
    }
    trace_report = catch_trace;
    // A chain of redefinitions that add nothing is no fan-out: its work
    // grows with its length, and a long one resolves in full.
    ASSERT_EQ(append_message(base, 0, "L = v", -1, 0), 0);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(set_parameter(base, 0, "L = +"), 0);
    ASSERT_EQ(set_parameter(base, 0, "L = +w"), 0);
    trace_report = default_trace_report;
    EXPECT_EQ(value_or_none(get_parameter(base, 0, "L")), "vw");
    trace_report = catch_trace;
}

// Texts the program may not set: each would be stored as a line that
// reads back as something else.
const char* const refused_texts[] = {
    "A=1\r", "A=1\nB=2", "A=1\x1A!", "  [A]=1", "/A=1", " /if X=1", "\t[x=1",
};

TEST_F(Base, ProgramTextsThatWouldNotReadBackAreRefused) {
    ASSERT_EQ(add_section(base, "s"), 0);
    ASSERT_EQ(set_parameter(base, 0, "A = old"), 0);
    std::vector<std::string> texts(std::begin(refused_texts), std::end(refused_texts));
    texts.push_back("A=" + std::string(254, 'x'));
    texts.push_back("A=" + std::string(200, '#'));
    // One character over the longest line that reads back in one piece.
    texts.push_back("A=" + std::string(252, 'x'));
    texts.push_back("A=" + std::string(126, '#'));
    texts.push_back("A=xy" + std::string(125, '#'));
    for (const std::string& t : texts) {
        SCOPED_TRACE(t);
        errors().clear();
        EXPECT_EQ(set_parameter(base, 0, t.c_str()), -1);
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_EQ(errors()[0], "set_parameter : The program is trying to set a message that "
                               "cannot be stored as it is: [s] " +
                                   t.substr(t.find_first_not_of(" \t")) + "\n");
        errors().clear();
        EXPECT_EQ(put_message(base, 0, 0, t.c_str()), -1);
        EXPECT_EQ(put_message(base, 0, 5, t.c_str()), -1);
        ASSERT_EQ(errors().size(), 2u);
        EXPECT_EQ(errors()[0], "put_message : The program is trying to put a message that cannot "
                               "be stored as it is: [s] " +
                                   t + "\n");
        EXPECT_EQ(message_count(base, 0), 1);
        EXPECT_STREQ(get_message(base, 0, 0), "A = old");
    }
}

TEST_F(Base, ProgramTextsThatReadBackAreAccepted) {
    ASSERT_EQ(add_section(base, "s"), 0);
    const std::string texts[] = {
        "//A=1",
        "  A = [x] /y",
        "A=é\t1",
        // The longest lines that read back in one piece.
        "A=" + std::string(251, 'x'),
        "A=" + std::string(125, '#'),
        "A=x" + std::string(125, '#'),
    };
    for (const std::string& t : texts) {
        SCOPED_TRACE(t);
        EXPECT_EQ(set_parameter(base, 0, t.c_str()), 0);
        EXPECT_EQ(put_message(base, 0, 1, t.c_str()), 0);
    }
    EXPECT_TRUE(errors().empty());
    // The loader's own form takes what a file gives.
    EXPECT_EQ(set_parameter(base, 0, "[odd]=1", -1, 3), 0);
}

// An empty or all-blank text would be stored as a line that the loader
// skips, moving every later message of the section down one index.
TEST_F(Base, EmptyAndBlankTextsAreRefused) {
    ASSERT_EQ(add_section(base, "s"), 0);
    ASSERT_EQ(put_message(base, 0, 0, "first"), 0);
    const char* blank[] = {"", " ", "\t \t", "\x01\x1F "};
    for (const char* t : blank) {
        SCOPED_TRACE(testing::PrintToString(t));
        errors().clear();
        EXPECT_EQ(put_message(base, 0, 1, t), -1);
        EXPECT_EQ(put_message(base, 0, 0, t), -1);
        EXPECT_EQ(put_message(base, 0, 3, t), -1);
        EXPECT_EQ(set_parameter(base, 0, t), -1);
        ASSERT_EQ(errors().size(), 4u);
        EXPECT_EQ(errors()[0], "put_message : The program is trying to put a message that cannot "
                               "be stored as it is: [s] " +
                                   std::string(t) + "\n");
        EXPECT_EQ(errors()[3], "set_parameter : The program is trying to modify a non-parameter "
                               "message: [s] \n");
        EXPECT_EQ(messages_of(base, 0), std::vector<std::string>{"first"});
    }
    // Trailing blanks, which the loader cuts, are taken as before.
    EXPECT_EQ(put_message(base, 0, 1, "second  "), 0);
}

TEST_F(Base, NonParameterTextIsRefused) {
    ASSERT_EQ(add_section(base, "var"), 0);
    EXPECT_EQ(set_parameter(base, 0, "  just text"), -1);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0], "set_parameter : The program is trying to modify a non-parameter "
                           "message: [var] just text\n");
    EXPECT_EQ(message_count(base, 0), 0);
}

TEST_F(Base, SetParameterReplacesInPlaceOrAppends) {
    ASSERT_EQ(add_section(base, "s"), 0);
    for (const char* t : {"W = 9", "X = 0", "Y = 1"})
        ASSERT_EQ(append_message(base, 0, t, -1, 0), 0);
    ASSERT_EQ(set_parameter(base, 0, "   X=1"), 0);
    ASSERT_EQ(set_parameter(base, 0, "Z = 2"), 0);
    std::vector<std::string> expected = {"W = 9", "X=1", "Y = 1", "Z = 2"};
    EXPECT_EQ(messages_of(base, 0), expected);
}

// --- Values kept from one resolution to the next ---------------------------

// Lookups with nobody reading traces, where a base may give a value that
// it resolved before; beside them the same lookup traced, which resolves
// afresh every time.
class Kept : public Base {
  protected:
    void SetUp() override {
        Base::SetUp();
        trace_report = default_trace_report;
        verbose = set_verbose(0);
    }
    void TearDown() override {
        set_verbose(verbose);
        Base::TearDown();
    }
    // The value as an untraced lookup gives it, and its reports.
    std::string kept(uint16_t section, const char* name) {
        return value_or_none(get_parameter(base, section, name));
    }
    // The value resolved afresh.
    std::string fresh(uint16_t section, const char* name) {
        trace_report = catch_trace;
        std::string value = value_or_none(get_parameter(base, section, name));
        trace_report = default_trace_report;
        traces().clear();
        return value;
    }
    int verbose = 0;
};

// A chain looked up before and after each kind of change gives what a
// resolution afresh gives: a kept value never outlives what it was
// resolved from.
TEST_F(Kept, ChainValuesFollowEveryChange) {
    const struct {
        const char* what;
        std::function<void(message_base**)> change;
        const char* value; // of P after the change
    } changes[] = {
        {"set_parameter", [](message_base** b) { set_parameter(*b, 0, "P = +;c"); }, "a;b;c"},
        {"set_parameter plain", [](message_base** b) { set_parameter(*b, 0, "P = plain"); },
         "plain"},
        {"put_message", [](message_base** b) { put_message(*b, 0, 0, "P = +;d"); }, "a;b;d"},
        {"replace_message", [](message_base** b) { replace_message(*b, 0, 0, "P = x+y", -1, 0); },
         "xa;by"},
        {"remove_parameter", [](message_base** b) { remove_parameter(*b, 0, "P"); }, "<none>"},
        {"another parameter", [](message_base** b) { set_parameter(*b, 0, "Q = +;q"); }, "a;b"},
        {"merge", [](message_base** b) { *b = load_text(*b, "[var]\nP = +;m\n"); }, "a;b;m"},
        {"merge of another section",
         [](message_base** b) { *b = load_text(*b, "[other]\nP = +;o\n"); }, "a;b"},
        {"store and load",
         [](message_base** b) {
             scratch_dir dir;
             std::string path = dir / "kept.cfg";
             store_all_messages(*b, path.c_str());
             free_messages(*b);
             *b = load_messages(nullptr, path.c_str());
             set_parameter(*b, 0, "P = +;s");
         },
         "$(TVXNULL);b;s"},
        // A new base whose texts lie where the freed one's did.
        {"free and new",
         [](message_base** b) {
             free_messages(*b);
             *b = new_messages();
             add_section(*b, "var");
             set_parameter(*b, 0, "P = z");
             set_parameter(*b, 0, "P = +;w");
         },
         "z;w"},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        free_messages(base);
        base = new_messages();
        ASSERT_EQ(add_section(base, "var"), 0);
        ASSERT_EQ(set_parameter(base, 0, "P = a"), 0);
        ASSERT_EQ(set_parameter(base, 0, "P = +;b"), 0);
        ASSERT_EQ(kept(0, "P"), "a;b");
        ASSERT_EQ(kept(0, "P"), "a;b");
        c.change(&base);
        ASSERT_NE(base, nullptr);
        EXPECT_EQ(kept(0, "P"), c.value);
        EXPECT_EQ(kept(0, "P"), fresh(0, "P"));
        EXPECT_TRUE(errors().empty());
    }
}

// The value of a newest definition may be shortened in place by its
// caller; a reference typed by hand to it gives the shortened text, kept
// before or not.
TEST_F(Kept, ReferencesTypedByHandAreResolvedEveryTime) {
    ASSERT_EQ(add_section(base, "s"), 0);
    // The first record's text lies at 12 (0xC).
    ASSERT_EQ(append_message(base, 0, "A = abc", -1, 0), 0);
    ASSERT_EQ(append_message(base, 0, "B = x+(0000000C)", -1, 0), 0);
    ASSERT_EQ(set_parameter(base, 0, "B = +;y"), 0);
    EXPECT_EQ(kept(0, "B"), "xabc;y");
    EXPECT_EQ(kept(0, "B"), "xabc;y");
    char* a = get_parameter(base, 0, "A");
    ASSERT_STREQ(a, "abc");
    a[1] = '\0';
    EXPECT_EQ(kept(0, "B"), "xa;y");
    EXPECT_EQ(fresh(0, "B"), "xa;y");
}

// What a resolution reports, it reports each time; what it traces is
// traced each time, a value kept before or not.
TEST_F(Kept, ReportsAndTracesAreMadeEveryTime) {
    ASSERT_EQ(add_section(base, "s"), 0);
    ASSERT_EQ(set_parameter(base, 0, "A = 1"), 0);
    ASSERT_EQ(set_parameter(base, 0, "A = +2"), 0);
    ASSERT_EQ(append_message(base, 0, "D = +(7FFFFF00)", -1, 0), 0);
    ASSERT_EQ(set_parameter(base, 0, "D = +d"), 0);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(kept(0, "A"), "12");
        errors().clear();
        EXPECT_EQ(kept(0, "D"), "$(TVXNULL)(7FFFFF00)d");
        EXPECT_EQ(errors(), std::vector<std::string>{
                                "Dynamic storage: trying to access unallocated memory\n"});
        errors().clear();
    }
    trace_report = catch_trace;
    EXPECT_EQ(value_or_none(get_parameter(base, 0, "A")), "12");
    EXPECT_EQ(traces().size(), 2u);
    traces().clear();
    trace_report = default_trace_report;
    int was = set_verbose(1);
    trace_report = catch_trace;
    EXPECT_EQ(value_or_none(get_parameter(base, 0, "A")), "12");
    EXPECT_EQ(traces().size(), 2u);
    set_verbose(was);
}

// More chains than a base keeps values for: each gives its own value,
// however the values take each other's places.
TEST_F(Kept, ManyChainsEachGiveTheirOwnValue) {
    ASSERT_EQ(add_section(base, "s"), 0);
    const int chains = 300;
    for (int i = 0; i < chains; ++i) {
        std::string name = "C" + std::to_string(i);
        ASSERT_EQ(set_parameter(base, 0, (name + " = " + std::to_string(i)).c_str()), 0);
        ASSERT_EQ(set_parameter(base, 0, (name + " = +;" + name).c_str()), 0);
    }
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < chains; ++i) {
            std::string name = "C" + std::to_string(i);
            ASSERT_EQ(kept(0, name.c_str()), std::to_string(i) + ";" + name) << round;
        }
}

} // namespace

namespace {

// Lowers the allocator's quota for one test and puts it back after.
class QuotaBase : public Base {
  protected:
    void SetUp() override {
        Base::SetUp();
        saved_limit = Wgetlimit();
    }
    void TearDown() override {
        Wsetlimit(saved_limit);
        Base::TearDown();
    }
    std::uint32_t saved_limit = 0;
};

TEST_F(QuotaBase, RefusedGrowthLeavesTheBaseReadable) {
    ASSERT_EQ(add_section(base, "s"), 0);
    // The text area starts with 1024 bytes; 100 more are left, which room
    // made ahead by half or by a step would exceed: the area grows by
    // exactly what a fifth text needs, and no further.
    Wsetlimit(Wmemused() + 100);
    std::string text = "A = " + std::string(200, 'a');
    int added = 0;
    while (append_message(base, 0, text.c_str(), -1, 0) == 0)
        ASSERT_LT(++added, 10);
    EXPECT_EQ(added, 5);
    EXPECT_EQ(message_count(base, 0), added);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0],
              "Dynamic storage: no more memory, could not expand from 1100 to 2124 bytes\n");
    EXPECT_EQ(set_parameter(base, 0, ("B = +" + std::string(200, 'b')).c_str()), -1);
    EXPECT_EQ(value_or_none(get_parameter(base, 0, "A")), std::string(200, 'a'));
    EXPECT_EQ(get_parameter(base, 0, "B"), nullptr);
}

TEST_F(QuotaBase, AMergeThatRunsOutBeforeReadingKeepsItsBase) {
    // The loaded base is shrunk to its size, its text area past the 1024
    // bytes that the quota never refuses: the origin name of a second file
    // needs room that the quota refuses.
    ASSERT_EQ(free_messages(base), 0);
    std::vector<std::string> first = {"A = 1"};
    std::string text = "[s]\nA = 1\n";
    for (int i = 0; i < 6; ++i) {
        first.push_back("L" + std::to_string(i) + " = " + std::string(200, 'x'));
        text += first.back() + "\n";
    }
    base = load_text(nullptr, text, "first.cfg");
    ASSERT_NE(base, nullptr);
    std::uint32_t used = Wmemused();
    Wsetlimit(used + 8);
    EXPECT_EQ(load_text(base, "[s]\nA = 2\nB = 3\n", "second.cfg"), base);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0].rfind("Dynamic storage: no more memory", 0), 0u) << errors()[0];
    EXPECT_TRUE(fatals().empty());
    EXPECT_EQ(Wmemused(), used);
    Wsetlimit(saved_limit);
    EXPECT_EQ(messages_of(base, 0), first);
    EXPECT_EQ(value_or_none(get_parameter(base, 0, "A")), "1");
    // A new base that cannot take the name goes, and the load gives none.
    Wsetlimit(Wmemused() + 300);
    std::uint32_t before = Wmemused();
    EXPECT_EQ(load_text(nullptr, "[s]\nA = 1\n", std::string(2000, 'n').c_str()), nullptr);
    EXPECT_EQ(Wmemused(), before);
}

TEST_F(QuotaBase, LoadThatRunsOutOfMemoryFails) {
    Wsetlimit(Wmemused() + 100);
    std::string text = "[s]\n";
    for (int i = 0; i < 20; ++i)
        text += "A" + std::to_string(i) + " = " + std::string(100, 'v') + "\n";
    EXPECT_EQ(load_text(nullptr, text, "big.cfg"), nullptr);
    EXPECT_EQ(fatals(), std::vector<std::string>{"fatal error loading file big.cfg\n"});
}

} // namespace
