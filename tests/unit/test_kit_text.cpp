// The kit's text rules: how the program entry splits a command line and
// how a message window splits its text into rows.
// links: tvx_kit_text
#include "kit/text.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::string> split(const char* text) {
    std::vector<std::string> args;
    kit_split_arguments(text, &args);
    return args;
}

TEST(KitCommandLine, SkipsTheProgramName) {
    const struct {
        const char* line;
        const char* rest;
    } cases[] = {
        {"instassist.exe C:\\app", "C:\\app"},
        {"\"C:\\Program Files\\instassist.exe\" C:\\app", "C:\\app"},
        {"\"C:\\a b\\x.exe\"C:\\app", "C:\\app"}, // nothing needed after the quote
        {"x.exe \t  \"a b\"", "\"a b\""},
        {"x.exe\x01\x02 rest", "rest"}, // control characters end the name and are skipped
        {"\"unterminated name", ""},
        {"x.exe", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(kit_skip_program_name(c.line), c.rest) << c.line;
}

TEST(KitCommandLine, SplitsArguments) {
    using v = std::vector<std::string>;
    const struct {
        const char* text;
        v args;
    } cases[] = {
        {"", v{}},
        {"  \t ", v{}},
        {"C:\\app", v{"C:\\app"}},
        {"a  b\tc", v{"a", "b", "c"}},
        {"\"C:\\Program Files\\Tavrix\" next", v{"C:\\Program Files\\Tavrix", "next"}},
        {"\"\"", v{""}},          // two quotes: an empty argument
        {"\"\" \"\"", v{"", ""}}, // two empty arguments
        {"\"open to the end", v{"open to the end"}},
        {"word\"quoted text\"", v{"word", "quoted text"}}, // the quote starts the next one
        {"\"a\"\"b\"", v{"a", "b"}},
        {"\"a\"b", v{"a", "b"}},
        {"C:\\dir\\ \\\"x", v{"C:\\dir\\", "\\", "x"}}, // backslashes are plain characters
        {"\"tab\tinside\"", v{"tab\tinside"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(split(c.text), c.args) << c.text;
}

TEST(KitRows, OneRowPerLineFeed) {
    using v = std::vector<std::string>;
    const struct {
        const char* text;
        v rows;
    } cases[] = {
        {"", v{}},
        {"one\n", v{"one"}},
        {"one", v{"one"}},
        {"a\n \nb\n", v{"a", " ", "b"}},
        {"a\n\nb", v{"a", "", "b"}},
        {"\n", v{""}},
        {"%s 100%\n", v{"%s 100%"}}, // shown verbatim, no formatting
    };
    for (const auto& c : cases) {
        v rows;
        kit_split_rows(c.text, &rows);
        EXPECT_EQ(rows, c.rows) << c.text;
    }
}

TEST(KitWide, TheSameRulesOnWideText) {
    // The Windows entry splits the wide command line: characters beyond
    // any code page are ordinary text, and the rules are those of bytes.
    using v = std::vector<std::wstring>;
    v args;
    const wchar_t* rest = kit_skip_program_name(
        L"\"C:\\\u0414\u043c\\x.exe\" \"C:\\Users\\\u0414\u043c\u0438\" \u65e5\"\u672c\" /S");
    kit_split_arguments(rest, &args);
    EXPECT_EQ(args, (v{L"C:\\Users\\\u0414\u043c\u0438", L"\u65e5", L"\u672c", L"/S"}));
    v rows;
    kit_split_rows(L"\u0414\n\n \u65e5", &rows);
    EXPECT_EQ(rows, (v{L"\u0414", L"", L" \u65e5"}));
}

} // namespace
