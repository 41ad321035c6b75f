// Helpers shared by the message layer's tests: reports caught from the
// three hooks, loading a text held in memory, small base builders, and
// random texts full of the characters the format reads in its own way.
#ifndef TVX_TESTS_UNIT_MESSAGES_HELPERS_H
#define TVX_TESTS_UNIT_MESSAGES_HELPERS_H

#include "lib/messages.h"
#include "lib/tvxerr.h"
#include "tests/support/support.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace msgtest {

inline std::vector<std::string>& errors() {
    static std::vector<std::string> texts;
    return texts;
}
inline std::vector<std::string>& traces() {
    static std::vector<std::string> texts;
    return texts;
}
inline std::vector<std::string>& fatals() {
    static std::vector<std::string> texts;
    return texts;
}

inline void catch_error(const char* text) {
    errors().push_back(text);
}
inline void catch_trace(const char* text) {
    traces().push_back(text);
}
// A fatal routine that returns, so that the library's behaviour after it
// can be seen in the test process.
inline void catch_fatal(const char* text) {
    fatals().push_back(text);
}

// Catches every report while a test runs and puts the hooks back after.
class Reports : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_error = error_report;
        saved_fatal = fatal_report;
        saved_trace = trace_report;
        error_report = catch_error;
        fatal_report = catch_fatal;
        trace_report = catch_trace;
        errors().clear();
        traces().clear();
        fatals().clear();
        set_persistent(1);
    }
    void TearDown() override {
        error_report = saved_error;
        fatal_report = saved_fatal;
        trace_report = saved_trace;
        set_persistent(1);
    }

  private:
    report_hook saved_error = nullptr, saved_fatal = nullptr, saved_trace = nullptr;
};

// Loads a text in memory as the file `origin`, its conditions asked of
// `lookup` (null: every variable undefined).
inline message_base* load_text(message_base* base, const std::string& text,
                               const char* origin = "mem.cfg",
                               message_variable_lookup lookup = nullptr) {
    message_text_source source = {text.data(), text.size(), 0};
    return load_messages_from(base, origin, read_message_text, &source, lookup);
}

// The messages of a section, as get_message gives them.
inline std::vector<std::string> messages_of(message_base* base, int section) {
    std::vector<std::string> texts;
    int count = message_count(base, static_cast<uint16_t>(section));
    for (int i = 0; i < count; ++i) {
        const char* text =
            get_message(base, static_cast<uint16_t>(section), static_cast<uint16_t>(i));
        texts.push_back(text ? text : "<none>");
    }
    return texts;
}

inline std::string origin_of(message_base* base, const char* position) {
    char text[MSG_ORIGIN_SIZE];
    message_origin(text, base, position);
    return text;
}

inline std::string value_or_none(const char* value) {
    return value ? value : "<none>";
}

// Texts built from pieces that the format reads in its own way.
class text_maker {
  public:
    explicit text_maker(std::uint32_t seed) : random_(seed) {}
    std::uint32_t below(std::uint32_t n) {
        return static_cast<std::uint32_t>(random_() % n);
    }
    std::string pick(const std::vector<std::string>& from) {
        return from[below(static_cast<std::uint32_t>(from.size()))];
    }
    std::string pieces(int most) {
        static const std::vector<std::string> kinds = {
            "x",  "v",  "+",    "++", "+(0000000C)", "+(DEADBEEF)", "++(0000000C)",
            "(",  ")",  "#",    "##", " ",           "\t",          "=",
            "/",  "//", "[",    "]",  "$A",          "\xE9",        "0123456789ABCDEF",
            "\r", "\n", "\x1A",
        };
        std::string text;
        int count = static_cast<int>(below(static_cast<std::uint32_t>(most) + 1));
        for (int i = 0; i < count; ++i)
            text += pick(kinds);
        // Now and then a text near the longest line the loader reads whole.
        if (below(8) == 0)
            text += std::string(below(70) + 200, 'L');
        return text;
    }
    // The parameter names that the texts use.
    static const std::vector<std::string>& names() {
        static const std::vector<std::string> all = {
            "A", "B", "A+B", "C+(0000000C)", "+", "D#", "E F", "F(1)", "//G", "",
        };
        return all;
    }
    std::string name() {
        return pick(names());
    }
    std::string parameter() {
        static const std::vector<std::string> gaps = {"", " ", "  ", "\t"};
        return pick(gaps) + name() + pick(gaps) + "=" + pick(gaps) + pieces(6);
    }
    // Section names, those that a stored header would not give back among
    // them.
    static const std::vector<std::string>& section_names() {
        static const std::vector<std::string> all = {
            "var",
            "path",
            "s#1",
            "",
            " sp ",
            "x]y",
            "a\nb",
            "[",
            "c\r",
            "z\x1A",
            "/if",
            "+(0000000C)",
            std::string(31, 'n'),
            std::string(32, 'n'),
        };
        return all;
    }
    std::string section_name() {
        return pick(section_names());
    }

  private:
    std::mt19937 random_;
};

} // namespace msgtest

#endif
