// The conditions of message files without any installation tree: this
// binary links the message layer alone; a load without a lookup counts
// every variable as undefined, and a lookup handed to a load answers its
// conditions by itself.
#include "lib/messages.h"
#include "tests/support/support.h"
#include "tests/unit/messages_helpers.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace msgtest;

namespace {

typedef std::vector<std::string> texts;

// Every name the test lookups were asked for, in order.
texts asked;

// A few variables in a table: ON is 1, WORDS holds a blank, EMPTY is
// defined with an empty value.
const char* table_lookup(const char* name) {
    asked.push_back(name);
    static const struct {
        const char* name;
        const char* value;
    } table[] = {{"ON", "1"}, {"WORDS", "two words"}, {"EMPTY", ""}};
    for (const auto& v : table)
        if (std::strcmp(v.name, name) == 0)
            return v.value;
    return nullptr;
}

class Conditions : public Reports {
  protected:
    void SetUp() override {
        Reports::SetUp();
        asked.clear();
    }
    void TearDown() override {
        free_messages(base);
        Reports::TearDown();
    }
    // Loads the text into a new base, its conditions asked of `lookup`,
    // and gives the messages of section 0.
    texts loaded(const std::string& text, message_variable_lookup lookup) {
        free_messages(base);
        message_text_source source = {text.data(), text.size(), 0};
        base = load_messages_from(nullptr, "mem.cfg", read_message_text, &source, lookup);
        EXPECT_NE(base, nullptr);
        return messages_of(base, 0);
    }
    message_base* base = nullptr;
};

TEST_F(Conditions, WithoutALookupEveryVariableIsUndefined) {
    // PATH is in the process environment, and still undefined here.
    base = load_text(nullptr, "[s]\n/if PATH\nA=1\n/else\nB=2\n/endif\n"
                              "/if PATH == x\nC=3\n/endif\nD=4\n");
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(messages_of(base, 0), (texts{"B=2", "D=4"}));
    EXPECT_EQ(errors(), texts{"load_messages: file 'mem.cfg' line 7, unknown variable : "
                              "/if PATH == x\n"});
    EXPECT_TRUE(fatals().empty());
    // A lookup handed to the load is asked; a null one is no lookup.
    EXPECT_EQ(loaded("[s]\n/if ON\nA=1\n/endif\n", table_lookup), texts{"A=1"});
    EXPECT_EQ(loaded("[s]\n/if ON\nA=1\n/endif\n", nullptr), texts{});
}

TEST_F(Conditions, AHandedLookupAnswersEveryCondition) {
    const struct {
        const char* text;
        texts kept;
        texts asked; // only the conditions of active lines are evaluated
    } cases[] = {
        {"/if ON\nA=1\n/endif\nZ=9", {"A=1", "Z=9"}, {"ON"}},
        {"/if ON == 1\nA=1\n/else\nB=2\n/endif", {"A=1"}, {"ON"}},
        {"/if ON != 1\nA=1\n/else\nB=2\n/endif", {"B=2"}, {"ON"}},
        {"/if ( WORDS == two words )\nA=1\n/endif", {"A=1"}, {"WORDS"}},
        {"/if {WORDS != two}\nA=1\n/endif", {"A=1"}, {"WORDS"}},
        {"/if EMPTY\nA=1\n/endif", {"A=1"}, {"EMPTY"}},
        {"/if EMPTY ==\nA=1\n/endif", {"A=1"}, {"EMPTY"}},
        {"/if NOSUCH\nA=1\n/else\nB=2\n/endif", {"B=2"}, {"NOSUCH"}},
        {"/if ON\n/if WORDS == two words\nA=1\n/else\nB=2\n/endif\n/endif",
         {"A=1"},
         {"ON", "WORDS"}},
        {"/if NOSUCH\n/if ON\nA=1\n/endif\n/else\n/if EMPTY\nB=2\n/endif\n/endif",
         {"B=2"},
         {"NOSUCH", "EMPTY"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        asked.clear();
        EXPECT_EQ(loaded(std::string("[s]\n") + c.text, table_lookup), c.kept);
        EXPECT_EQ(asked, c.asked);
    }
    EXPECT_TRUE(errors().empty());
    EXPECT_TRUE(fatals().empty());

    EXPECT_EQ(loaded("[s]\n/if NOSUCH == 1 )\nA=1\n/endif\nB=2\n", table_lookup), texts{"B=2"});
    EXPECT_EQ(errors(), texts{"load_messages: file 'mem.cfg' line 2, unknown variable : "
                              "/if NOSUCH == 1\n"});
}

TEST_F(Conditions, TheFileLoaderAsksItsLookupInBothModes) {
    scratch_dir dir;
    std::string path = dir / "environ.cfg", second = dir / "second.cfg";
    ASSERT_TRUE(write_bytes(path, "[var]\r\n/if ON == 1\r\nA = 1\r\n/else\r\nA = 0\r\n/endif\r\n"));
    ASSERT_TRUE(write_bytes(second, "[var]\r\n/if WORDS\r\nA = 2\r\n/endif\r\n"));
    base = load_message_file(nullptr, path.c_str(), table_lookup);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(messages_of(base, 0), texts{"A = 1"});
    EXPECT_EQ(load_message_file(base, second.c_str(), table_lookup), base);
    EXPECT_EQ(value_or_none(get_parameter(base, 0, "A")), "2");
    EXPECT_EQ(asked, (texts{"ON", "WORDS"}));
    // Without a lookup nothing is asked, and the block is skipped.
    std::string third = dir / "third.cfg";
    ASSERT_TRUE(write_bytes(third, "[var]\r\n/if ON\r\nA = 3\r\n/endif\r\n"));
    EXPECT_EQ(load_message_file(base, third.c_str(), nullptr), base);
    EXPECT_EQ(value_or_none(get_parameter(base, 0, "A")), "2");
    EXPECT_EQ(asked, (texts{"ON", "WORDS"}));
}

// A lookup that loads a file of its own on its first call, as the
// environment layer loads its configuration on its first miss, and then
// answers from it before the table.
message_base* inner = nullptr;
const char* loading_lookup(const char* name) {
    if (!inner) {
        std::string text = "[var]\n# inner\n/if ON\nX = inner\n/endif\n/if NOSUCH\nY = 1\n/endif\n";
        message_text_source source = {text.data(), text.size(), 0};
        inner = load_messages_from(nullptr, "inner.cfg", read_message_text, &source, table_lookup);
    }
    if (const char* value = get_parameter(inner, 0, name))
        return value;
    return table_lookup(name);
}

TEST_F(Conditions, ALookupMayLoadAnotherFileWhileTheLoadRuns) {
    EXPECT_EQ(
        loaded("[s]\nA=1\n/if X == inner\nB=2\n/if ON\nC=3\n/endif\n/endif\nD=4\n", loading_lookup),
        (texts{"A=1", "B=2", "C=3", "D=4"}));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(messages_of(inner, 0), texts{"X = inner"});
    EXPECT_EQ(origin_of(inner, get_message(inner, 0, 0)), "from 'inner.cfg' line 4");
    EXPECT_EQ(origin_of(base, get_message(base, 0, 3)), "from 'mem.cfg' line 9");
    EXPECT_EQ(asked, (texts{"ON", "NOSUCH", "ON"}));
    EXPECT_TRUE(errors().empty());
    EXPECT_TRUE(fatals().empty());
    free_messages(inner);
    inner = nullptr;
}

} // namespace
