// Helpers shared by the message layer's tests: reports caught from the
// three hooks, loading a text held in memory, and small base builders.
#ifndef TVX_TESTS_UNIT_MESSAGES_HELPERS_H
#define TVX_TESTS_UNIT_MESSAGES_HELPERS_H

#include "lib/messages.h"
#include "lib/tvxerr.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>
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

// Loads a text in memory as the file `origin`.
inline message_base* load_text(message_base* base, const std::string& text,
                               const char* origin = "mem.cfg") {
    message_text_source source = {text.data(), text.size(), 0};
    return load_messages_from(base, origin, read_message_text, &source);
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

} // namespace msgtest

#endif
