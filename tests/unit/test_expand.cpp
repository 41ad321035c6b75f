// Variable expansion: the reference forms and their delimiters, substitutes
// of undefined names, nested values (and values that refer back to
// themselves), room limits, the messages on their hooks, the text and copy
// entry points and path folding. Values come from the process environment
// and from a small installation file.
#include "lib/expand.h"
#include "tests/fixtures/environ_tree.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

const tree_file small_home[] = {
    {"config\\environ.cfg", "[var]\n"
                            "XFILE = from file\n"
                            "XSELF = $XSELF\n"
                            "XLOOP1 = <$(XLOOP2)>\n"
                            "XLOOP2 = ${XLOOP1}\n"
                            "XD0 = 0$XD1\n"
                            "XD1 = 1$XD2\n"
                            "XD2 = 2$XD3\n"
                            "XD3 = 3$XD4\n"
                            "XD4 = 4$XD5\n"
                            "XD5 = 5$XD6\n"
                            "XD6 = 6$XD7\n"
                            "XD7 = 7$XD8\n"
                            "XD8 = 8$XD9\n"
                            "XD9 = 9\n"
                            "[path]\n"
                            "ENV = $TVXHOME/config\n"
                            "XFP = d1;d2\n"},
};

class Expand : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(write_tree(home.path(), small_home));
        env.set("TVXHOME", home.path());
        env.set("XA", "x");
        env.set("XB", "$XC/x");
        env.set("XC", "c");
        env.set("XV", "abcde");
        env.set("XN", "$XV");
        env.set("XW", "abcdef");
        env.set("XPPATH", "p1;p2");
        env.set("XNEST", "$XA ");
        env.set("XSPACED", "x ");
        env.set("XUNC", "//srv/share/");
    }
    // Replaces the installation file; the next miss loads it.
    void write_install_file(const char* text) {
        ASSERT_TRUE(write_bytes(home / "config\\environ.cfg", crlf(text)));
        free_environ_base();
    }
    scratch_dir home;
    test_environment env;
    report_capture reports;
};

struct outcome {
    int status;
    std::string field;
};

typedef void (*field_expander)(char*, int*, int);

outcome run(field_expander expand, const std::string& input, int length) {
    std::string field = padded(input, length);
    int status = 99;
    expand(&field[0], &status, length);
    return {status, field};
}

struct expand_case {
    const char* input;
    const char* output;
    int status;
};

TEST_F(Expand, ReferenceForms) {
    const expand_case cases[] = {
        {"$$HOME", "$HOME", 0},
        {"??X", "?X", 0},
        {"$XA.b", "x.b", 0},
        {"$(XA).b", "x.b", 0},
        {"${XA}.b", "x.b", 0},
        {"$XA$XA", "xx", 0},
        {"$XA/y\\z,$XA;$XA ${XA}", "x/y\\z,x;x x", 0},
        {"$XA-b", "Undefined_XA-b", EXP_UNDEFINED},
        {"$XA:$XA", "Undefined_XA:x", EXP_UNDEFINED},
        {"$(X A)", "Undefined_X A", EXP_UNDEFINED},
        {"a$)b", "aUndefined_)b", EXP_UNDEFINED},
        {"?XP/f", "p1;p2/f", 0},
        {"?(XP)x", "p1;p2x", 0},
        {"?{XFP}", "d1;d2", 0},
        // `$` ends no `?` name and `?` no `$` name; the substitutes are
        // expanded in turn.
        {"?XP$XA", "Undefined_XPx", EXP_UNDEFINED},
        {"$XA?XP", "Undefined_XAp1;p2", EXP_UNDEFINED},
        {"$XFILE", "from file", 0},
        {"$XB", "c/x", 0},
        {"$Q $XB", "Undefined_Q c/x", EXP_UNDEFINED},
        {"$XD0", "0123456789", 0},
        // A value keeps its trailing blanks where it is put, whether it
        // holds a reference or not; only the end of the field is cut.
        {"($XNEST)", "(x )", 0},
        {"($XSPACED)", "(x )", 0},
        {"$XNEST", "x", 0},
        {"   ", "", 0},
        {"", "", 0},
    };
    for (const expand_case& c : cases) {
        outcome r = run(expchaine, c.input, 40);
        EXPECT_EQ(r.status, c.status) << c.input;
        EXPECT_EQ(r.field, padded(c.output, 40)) << c.input;
    }
}

TEST_F(Expand, UnclosedBracketsLeaveTheFieldAndTraceASyntaxError) {
    for (const char* input : {"$(XA", "${XA", "?(XP", "?{XP", "ab ${XA)"}) {
        report_capture::lines().clear();
        outcome r = run(expchaine, input, 20);
        EXPECT_EQ(r.status, EXP_SYNTAX) << input;
        EXPECT_EQ(r.field, padded(input, 20)) << input;
        EXPECT_EQ(report_capture::lines(), std::vector<std::string>{std::string("T: expchaine(") +
                                                                    input + ") : syntax error !"});
    }
    // Brackets do not nest: the name is "XA$(XB", whose substitute holds an
    // unclosed bracket in turn.
    outcome r = run(expchaine, "$(XA$(XB))", 30);
    EXPECT_EQ(r.status, EXP_SYNTAX);
    EXPECT_EQ(r.field, padded("$(XA$(XB))", 30));
}

TEST_F(Expand, UndefinedNamesAreReportedAndSubstituted) {
    outcome r = run(expchaine, "<$Q/ab$", 30);
    EXPECT_EQ(r.status, EXP_UNDEFINED);
    EXPECT_EQ(r.field, padded("<Undefined_Q/abUndefined_", 30));
    EXPECT_EQ(report_capture::with("E:"), (std::vector<std::string>{"E:Undefined variable : '$Q'",
                                                                    "E:Undefined variable : '$'"}));
    report_capture::lines().clear();
    r = run(expchaine, "?NOSUCH", 30);
    EXPECT_EQ(r.field, padded("Undefined_NOSUCH", 30));
    EXPECT_EQ(report_capture::with("E:"), std::vector<std::string>{"E:Undefined path : '?NOSUCH'"});

    env.set("TVXNULL", "[$]");
    EXPECT_EQ(run(expchaine, "a$Q.b", 30).field, padded("a[Q].b", 30));
    env.set("TVXNULL", "none");
    EXPECT_EQ(run(expchaine, "a$Q", 30).field, padded("anone", 30));
}

TEST_F(Expand, AnEmptyTvxnullMakesUndefinedReferencesVanish) {
    // An empty value can only be written in a file on every platform.
    write_install_file("[var]\nTVXNULL =\n[path]\nENV = $TVXHOME/config\n");
    outcome r = run(expchaine, "a$Q/b?Z", 30);
    EXPECT_EQ(r.status, EXP_UNDEFINED);
    EXPECT_EQ(r.field, padded("a/b", 30));
}

TEST_F(Expand, DefinedReferencesAreTracedWithTheirOrigin) {
    ASSERT_NE(get_variable("XFILE"), nullptr); // the files are loaded
    report_capture::lines().clear();
    run(expchaine, "$XA ?XP $XFILE ?XFP", 60);
    std::string file = home / "config\\environ.cfg";
    EXPECT_EQ(report_capture::lines(), (std::vector<std::string>{
                                           "T:  - XA = 'x' from environment",
                                           "T:  - XP = 'p1;p2' from environment 'XPPATH'",
                                           "T:  - XFILE = 'from file' from '" + file + "' line 2",
                                           "T:  - XFP = 'd1;d2' from '" + file + "' line 18",
                                       }));
    report_capture::lines().clear();
    std::string long_value(100, 'v');
    env.set("XLONG", long_value);
    outcome r = run(expchaine, "$XLONG", 120);
    EXPECT_EQ(r.field, padded(long_value, 120));
    EXPECT_EQ(report_capture::lines(),
              std::vector<std::string>{"T:  - XLONG = '" + std::string(80, 'v') +
                                       "...' from environment"});
}

TEST_F(Expand, ResultsUpToOneBelowTheFieldLengthFit) {
    // Field of 6: at most 5 characters.
    EXPECT_EQ(run(expchaine, "$XV", 6).field, "abcde ");
    EXPECT_EQ(run(expchaine, "$XN", 6).field, "abcde ");
    EXPECT_EQ(run(expchaine, "abcde", 6).field, "abcde ");

    const struct {
        const char* input;
        int length;
        const char* report;
    } too_long[] = {
        {"abcdef", 6, nullptr},
        {"$XV", 5, "T: expchaine($XV) : buffer is too small !"},
        {"$XV$$", 6, "E: expchaine($XV$$) : buffer too small !"},
        {"${XW}??", 7, "E: expchaine(${XW}?\?) : buffer too small !"},
        {"a?XP", 6, "E: expchaine(a?XP) : buffer too small !"},
        // The nested expansion fails, with its own input in the message.
        {"$XN", 5, "T: expchaine($XV) : buffer is too small !"},
    };
    for (const auto& c : too_long) {
        report_capture::lines().clear();
        outcome r = run(expchaine, c.input, c.length);
        EXPECT_EQ(r.status, EXP_NO_ROOM) << c.input;
        EXPECT_EQ(r.field, padded(c.input, c.length)) << c.input;
        std::vector<std::string> failures;
        for (const std::string& l : report_capture::lines())
            if (l.find("expchaine") != std::string::npos)
                failures.push_back(l);
        EXPECT_EQ(failures,
                  c.report ? std::vector<std::string>{c.report} : std::vector<std::string>{})
            << c.input;
    }
}

TEST_F(Expand, LongInputsAreShownAsTheirFirst80Characters) {
    std::string input = "$(" + std::string(88, 'n');
    outcome r = run(expchaine, input, 100);
    EXPECT_EQ(r.status, EXP_SYNTAX);
    EXPECT_EQ(
        report_capture::lines(),
        std::vector<std::string>{"T: expchaine(" + input.substr(0, 80) + "...) : syntax error !"});
}

TEST_F(Expand, ValuesReferringBackToThemselvesFailWithTheFieldKept) {
    for (const char* input : {"$XSELF", "a $XLOOP1 b", "?{XFP}$XLOOP2"}) {
        report_capture::lines().clear();
        outcome r = run(expchaine, input, 300);
        EXPECT_EQ(r.status, EXP_TOO_DEEP) << input;
        EXPECT_EQ(r.field, padded(input, 300)) << input;
        std::vector<std::string> errors = report_capture::with("E:");
        ASSERT_EQ(errors.size(), 1u) << input;
        EXPECT_NE(errors[0].find("too many nested references !"), std::string::npos);
    }
    std::string text = "$XSELF";
    text.resize(20, '\0');
    EXPECT_EQ(expand_text(&text[0], 20), EXP_TOO_DEEP);
    EXPECT_STREQ(text.c_str(), "$XSELF");
}

// Installation file text: variables F1 to F<levels>, each of F1 to
// F<levels - 1> referring `fan` times to the next, the last one `leaf`.
std::string fan_out_file(int fan, int levels, const std::string& leaf) {
    std::string text = "[var]\nTVXNULL =\n";
    for (int level = 1; level <= levels; ++level) {
        text += "F" + std::to_string(level) + " = ";
        if (level == levels)
            text += leaf;
        for (int k = 0; level < levels && k < fan; ++k)
            text += "$F" + std::to_string(level + 1);
        text += "\n";
    }
    return text + "[path]\nENV = $TVXHOME/config\n";
}

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

TEST_F(Expand, ValuesThatFanOutAreBoundedByTheRoomAndTheWork) {
    // 2^23 or 8^23 references at the deepest level: the expansion stops
    // when the result outgrows the field, or when the references expand to
    // nothing, once its work passes its bound; the field is kept.
    const struct {
        int fan, levels;
        const char* leaf; // the value of the last level
        int status;
        std::string result;
    } cases[] = {
        {2, 24, "x", EXP_NO_ROOM, "$F1"},
        {8, 24, "x", EXP_NO_ROOM, "$F1"},
        {2, 24, "", EXP_TOO_DEEP, "$F1"},
        {8, 24, "", EXP_TOO_DEEP, "$F1"},
        {2, 24, "$NOSUCH", EXP_TOO_DEEP, "$F1"}, // undefined, with an empty substitute
        {8, 24, "$NOSUCH", EXP_TOO_DEEP, "$F1"},
        // Well within the bound: 2^7 and 8^2 leaves, in full.
        {2, 8, "x", 0, repeated("x", 128)},
        {8, 3, "ab", 0, repeated("ab", 64)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("fan " + std::to_string(c.fan) + ", levels " + std::to_string(c.levels) +
                     ", leaf '" + c.leaf + "'");
        write_install_file(fan_out_file(c.fan, c.levels, c.leaf).c_str());
        report_capture::lines().clear();
        outcome r = run(expchaine, "$F1", 384);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.field, padded(c.result, 384));
        int bound_reports = 0;
        for (const std::string& l : report_capture::lines())
            bound_reports += l.find(") : too many nested references !") != std::string::npos;
        EXPECT_EQ(bound_reports, c.status == EXP_TOO_DEEP ? 1 : 0);
    }
}

TEST_F(Expand, TheWorkBoundDoesNotShrinkWithTheField) {
    // F1 fans out into 2^7 references that expand to nothing, about nine
    // hundred characters of work for each of its two references: small
    // work, which a small field completes as a large one does.
    write_install_file(fan_out_file(2, 8, "").c_str());
    for (int length : {10, 11, 384}) {
        SCOPED_TRACE(length);
        report_capture::lines().clear();
        outcome r = run(expchaine, "x$F1$(F1)y", length);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.field, padded("xy", length));
        for (const std::string& l : report_capture::lines())
            EXPECT_EQ(l.find("too many nested references"), std::string::npos) << l;
    }
    // The bound is the same in every field: the work that passes it fails
    // in a large field too.
    write_install_file(fan_out_file(2, 24, "").c_str());
    EXPECT_EQ(run(expchaine, "$F1", 4096).status, EXP_TOO_DEEP);
}

// The input is read from the field itself: a field filled to its last
// character, without blank or terminator, ends the input there. Each field
// is a heap block of exactly its length, so that the sanitizers catch a
// read past it.
TEST_F(Expand, AFieldFilledToItsEndIsReadNoFurther) {
    env.set("TVXNULL", "-");
    const expand_case cases[] = {
        {"$$$", "$-", EXP_UNDEFINED},
        {"$$x$", "$x-", EXP_UNDEFINED},
        {"??$$", "?$", 0},
        {"$$$XA", "$x", 0},
        {"$$$(", "$$$(", EXP_SYNTAX},
        {"$$${XA", "$$${XA", EXP_SYNTAX},
    };
    for (const expand_case& c : cases) {
        std::size_t length = std::strlen(c.input);
        std::vector<char> field(c.input, c.input + length);
        int status = 99;
        expchaine(field.data(), &status, static_cast<int>(length));
        EXPECT_EQ(status, c.status) << c.input;
        EXPECT_EQ(std::string(field.begin(), field.end()),
                  padded(c.output, static_cast<int>(length)))
            << c.input;
    }
}

// Long fields and long names take their scratch room from the heap, short
// ones do not: both give the same results.
TEST_F(Expand, LongFieldsAndNamesExpandAsShortOnes) {
    std::string name(200, 'N');
    env.set(name, "v");
    for (int length : {250, 600}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(run(expchaine, "($XB)", length).field, padded("(c/x)", length));
        outcome r = run(expchaine, "($" + name + ")", length);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.field, padded("(v)", length));
    }
    std::string long_input = std::string(550, 'a') + "$XA";
    EXPECT_EQ(run(expchaine, long_input, 600).field, padded(std::string(550, 'a') + "x", 600));
}

TEST_F(Expand, PathFolding) {
    const expand_case cases[] = {
        {"a//b", "a\\b", 0},
        {"a/./b", "a\\b", 0},
        {"a/././b", "a\\.\\b", 0},
        {"a/../b", "a\\..\\b", 0},
        {"./a", ".\\a", 0},
        {"\\\\a", "\\a", 0},
        {"a\\/\\b/", "a\\b\\", 0},
        {"C:/A//B/./c.cfg", "C:\\A\\B\\c.cfg", 0},
        {"$XB", "c\\x", 0},
        {"$Q//a", "Undefined_Q\\a", EXP_UNDEFINED},
        // A network name keeps its two leading separators, whichever they
        // are; three, or a server without a share, fold as before.
        {"\\\\srv\\share\\x", "\\\\srv\\share\\x", 0},
        {"//srv/share//x/./y", "\\\\srv\\share\\x\\y", 0},
        {"\\/srv/\\share", "\\\\srv\\share", 0},
        {"$XUNC/Tavrix", "\\\\srv\\share\\Tavrix", 0},
        {"\\\\\\srv\\share", "\\srv\\share", 0},
        {"\\\\srv", "\\srv", 0},
        {"\\\\srv\\", "\\srv\\", 0},
        {"a\\\\srv\\share", "a\\srv\\share", 0},
        // So does every element of a directory list.
        {"$XUNC/a;$XUNC//b", "\\\\srv\\share\\a;\\\\srv\\share\\b", 0},
        {"c:/x, //srv/share ;\\\\srv", "c:\\x, \\\\srv\\share ;\\srv", 0},
        // An element that names a server without a share ends at its list
        // separator: what follows is another element, not its share.
        {"//a;b/c", "\\a;b\\c", 0},
        {"//srv x/y", "\\srv x\\y", 0},
        {"d:/x;//srv,share/y", "d:\\x;\\srv,share\\y", 0},
        {"//srv;//srv/share", "\\srv;\\\\srv\\share", 0},
    };
    for (const expand_case& c : cases) {
        outcome r = run(expand_path, c.input, 40);
        EXPECT_EQ(r.status, c.status) << c.input;
        EXPECT_EQ(r.field, padded(c.output, 40)) << c.input;
    }
    outcome r = run(expand_path, "a//$(b", 30);
    EXPECT_EQ(r.status, EXP_SYNTAX);
    EXPECT_EQ(r.field, padded("a//$(b", 30));
}

TEST_F(Expand, TextEntryPoints) {
    char buffer[16];
    std::memcpy(buffer, "$XA/y\0garbage!!", 16);
    EXPECT_EQ(expand_text(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "x/y");
    std::memcpy(buffer, "$XA//y  \0zzzzzzz", 16);
    EXPECT_EQ(expand_path_text(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "x\\y");

    // A failure leaves the text as it was, trailing blanks included.
    std::memcpy(buffer, "ab $(XA \0zzzzzzz", 16);
    EXPECT_EQ(expand_text(buffer, sizeof buffer), EXP_SYNTAX);
    EXPECT_STREQ(buffer, "ab $(XA ");

    char small[6] = "$XV";
    EXPECT_EQ(expand_text(small, sizeof small), 0);
    EXPECT_STREQ(small, "abcde");
    env.set("XV", "abcdef");
    std::memcpy(small, "$XV", 4);
    EXPECT_EQ(expand_text(small, sizeof small), EXP_NO_ROOM);
    EXPECT_STREQ(small, "$XV");
}

TEST_F(Expand, PathTextRefusesTextsOfSizeMinusOne) {
    std::string fits = "a//" + std::string(606, 'b');
    ASSERT_EQ(fits.size(), 609u);
    std::vector<char> buffer(611, '\0');
    std::memcpy(buffer.data(), fits.data(), fits.size());
    EXPECT_EQ(expand_path_text(buffer.data(), 611), 0);
    EXPECT_EQ(std::string(buffer.data()), "a\\" + std::string(606, 'b'));

    std::string too_long = "a//" + std::string(607, 'b');
    std::fill(buffer.begin(), buffer.end(), '\0');
    std::memcpy(buffer.data(), too_long.data(), too_long.size());
    EXPECT_EQ(expand_path_text(buffer.data(), 611), EXP_TOO_LONG);
    EXPECT_EQ(std::string(buffer.data()), too_long);
}

TEST_F(Expand, CopyEntryPoints) {
    char dest[8];
    int status = 99;
    expand_copy("$XA/y   ", 8, dest, 5, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(std::string(dest, 5), "x/y  ");
    expand_path_copy("$XA//y", 6, dest, 8, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(std::string(dest, 8), "x\\y     ");

    std::memcpy(dest, "########", 8);
    expand_copy("abcdef", 6, dest, 5, &status);
    EXPECT_EQ(status, EXP_NO_ROOM);
    EXPECT_EQ(std::string(dest, 8), "########");
    expand_path_copy("abc/ef  ", 8, dest, 5, &status);
    EXPECT_EQ(status, EXP_NO_ROOM);
    EXPECT_EQ(std::string(dest, 8), "########");
    // The source fits but leaves no blank: the expansion finds no room.
    expand_copy("abcde", 5, dest, 5, &status);
    EXPECT_EQ(status, EXP_NO_ROOM);
    EXPECT_EQ(std::string(dest, 5), "abcde");
}

TEST(FieldHelpers, SignificantLengthStopsAtTerminatorAndBlanks) {
    EXPECT_EQ(field_length("ab  ", 4), 2);
    EXPECT_EQ(field_length("ab\0cd", 5), 2);
    EXPECT_EQ(field_length("a\t\x01 ", 4), 1);
    EXPECT_EQ(field_length("\x80 ", 2), 1);
    EXPECT_EQ(field_length("abc", 2), 2);
    char text[] = "v \t ";
    field_trim_end(text);
    EXPECT_STREQ(text, "v");
}

} // namespace
