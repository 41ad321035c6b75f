// A program that names nothing of the library but the message layer, as a
// tool built against it might: load_messages still answers its `/if`
// conditions through get_variable, the process environment first, then
// the installation's configuration (which defines WINDOWS), since a static
// link brings the lookup in with the loader. This file must name no other
// function of the library: that is what it tests.
#include "lib/messages.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>
#include <string>

namespace {

TEST(MessagesAlone, LoadMessagesAsksTheEnvironmentForItsConditions) {
    scratch_dir home("tvxalone");
    ASSERT_EQ(plat_mkdir((home / "config").c_str()), 0);
    ASSERT_TRUE(write_bytes(home / "config\\environ.cfg",
                            "[var]\r\n[path]\r\nENV = " + (home / "config") + "\r\n"));
    ASSERT_EQ(plat_setenv("TVXHOME", home.path().c_str()), 0);
    ASSERT_EQ(plat_setenv("TVXALONE_MODE", "two words"), 0);
    const std::string path = home / "tool.cfg";
    ASSERT_TRUE(write_bytes(path,
                            "[s]\r\n"
                            "/if WINDOWS == 1\r\nA = windows\r\n/else\r\nA = other\r\n/endif\r\n"
                            "/if TVXHOME\r\nB = home\r\n/endif\r\n"
                            "/if TVXALONE_MODE == two words\r\nC = mode\r\n/endif\r\n"
                            "/if TVXALONE_MODE != two words\r\nD = not\r\n/endif\r\n"));
    message_base* base = load_messages(nullptr, path.c_str());
    ASSERT_NE(base, nullptr);
    ASSERT_EQ(message_count(base, 0), 3);
    EXPECT_STREQ(get_message(base, 0, 0), "A = windows");
    EXPECT_STREQ(get_message(base, 0, 1), "B = home");
    EXPECT_STREQ(get_message(base, 0, 2), "C = mode");
    free_messages(base);
}

} // namespace
