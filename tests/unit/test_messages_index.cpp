// The name indexes against the scan that they stand for. Random bases are
// built through every kind of change (sections added, also under names
// already there; messages appended, defined, redefined under other names,
// put and removed; files merged in; the base stored and loaded again), each
// twice: one base searched through its indexes, its twin with the indexes
// switched off by set_name_index, so that it answers by scanning from the
// first section and slot. After every change the two must agree on all that
// a caller sees, and every search of the indexed base must give the very
// text that a scan of that same base gives, also where the base gives a
// value that it kept from an earlier lookup.
//
// The scan to compare with is the library's own rather than one written
// here: it is the code that the indexes replace and that stays their
// fallback, so the indexes are held to the answers of that code (values,
// resolutions, reports and origins included), not to a second reading of
// the rules.
#include "lib/messages.h"
#include "tests/support/support.h"
#include "tests/unit/messages_helpers.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace msgtest;

namespace {

// What one call gave: its result and the reports it made.
struct outcome {
    std::string result;
    std::vector<std::string> errors, traces, fatals;
    bool operator==(const outcome& o) const {
        return result == o.result && errors == o.errors && traces == o.traces && fatals == o.fatals;
    }
};

std::ostream& operator<<(std::ostream& out, const outcome& o) {
    return out << testing::PrintToString(o.result) << " errors " << testing::PrintToString(o.errors)
               << " traces " << testing::PrintToString(o.traces) << " fatals "
               << testing::PrintToString(o.fatals);
}

// Runs a call with the switch as given and keeps what it gave.
outcome run(bool indexed, const std::function<std::string()>& call) {
    errors().clear();
    traces().clear();
    fatals().clear();
    int before = set_name_index(indexed ? 1 : 0);
    outcome o;
    o.result = call();
    set_name_index(before);
    o.errors = errors();
    o.traces = traces();
    o.fatals = fatals();
    return o;
}

std::string file_bytes(const std::string& path) {
    std::string bytes;
    FILE* f = plat_fopen(path.c_str(), "rb");
    if (!f)
        return "<no file>";
    for (int c; (c = std::fgetc(f)) != EOF;)
        bytes += static_cast<char>(c);
    std::fclose(f);
    return bytes;
}

// Names looked up after every change: those the texts use, and some that
// no parameter can have.
std::vector<std::string> looked_up_names() {
    std::vector<std::string> names = text_maker::names();
    for (const char* n : {"A ", " A", "a", "A=", "absent", "E  F", "A+B=x", "A+B =", "//G=x",
                          "C+(0000000C)=", "C+(0000000C"})
        names.push_back(n);
    return names;
}

std::vector<std::string> looked_up_sections() {
    std::vector<std::string> names = text_maker::section_names();
    for (const char* n : {"VAR", "absent", "var "})
        names.push_back(n);
    // Longer than a name field: a header cuts it to 31 characters, a
    // search never finds it.
    names.push_back(std::string(40, 'n'));
    return names;
}

class Twins : public Reports {
  protected:
    void TearDown() override {
        free_messages(indexed);
        free_messages(scanned);
        set_name_index(1);
        Reports::TearDown();
    }

    // Makes the same change to both bases, the indexed one now and then
    // with the switch off (its indexes are then kept up to date without
    // being searched); the results and reports must be the same. `change`
    // may replace the base it is given.
    void change(const std::string& what,
                const std::function<std::string(message_base**, bool indexed)>& call) {
        SCOPED_TRACE(what);
        bool switched_off = make->below(4) == 0;
        outcome a = run(!switched_off, [&] { return call(&indexed, true); });
        outcome b = run(false, [&] { return call(&scanned, false); });
        EXPECT_EQ(a, b);
        if (!indexed || !scanned) {
            // A merge that failed released both; go on with new bases.
            ASSERT_EQ(indexed, nullptr);
            ASSERT_EQ(scanned, nullptr);
            indexed = new_messages();
            scanned = new_messages();
        }
    }

    // Everything a caller can see of both bases, and every search by name.
    void agree() {
        int16_t count = section_count(indexed);
        ASSERT_EQ(count, section_count(scanned));
        for (uint16_t s = 0; s < static_cast<uint16_t>(count); ++s) {
            ASSERT_STREQ(section_name(indexed, s), section_name(scanned, s));
            int messages = message_count(indexed, s);
            ASSERT_EQ(messages, message_count(scanned, s));
            for (uint16_t m = 0; m < static_cast<uint16_t>(messages); ++m) {
                const char* a = get_message(indexed, s, m);
                const char* b = get_message(scanned, s, m);
                ASSERT_EQ(value_or_none(a), value_or_none(b)) << "message " << m;
                EXPECT_EQ(origin_of(indexed, a), origin_of(scanned, b)) << "message " << m;
            }
        }
        for (const std::string& name : looked_up_sections()) {
            SCOPED_TRACE("section " + testing::PrintToString(name));
            auto find = [&](message_base* base) {
                return std::to_string(find_section(base, name.c_str()));
            };
            outcome a = run(true, [&] { return find(indexed); });
            EXPECT_EQ(a, run(false, [&] { return find(indexed); }));
            EXPECT_EQ(a, run(false, [&] { return find(scanned); }));
            ++searches;
        }
        // Every section, and one past the last.
        for (uint16_t s = 0; s <= static_cast<uint16_t>(count); ++s) {
            for (const std::string& name : looked_up_names()) {
                SCOPED_TRACE("[" + std::to_string(s) + "] " + testing::PrintToString(name));
                const char *by_index = nullptr, *by_scan = nullptr;
                std::string origin_by_index, origin_by_scan;
                auto look = [&](message_base* base, const char** where, std::string* origin) {
                    const char* value = get_parameter(base, s, name.c_str());
                    *where = value;
                    *origin = origin_of(base, value);
                    return value_or_none(value);
                };
                outcome a = run(true, [&] { return look(indexed, &by_index, &origin_by_index); });
                std::string origin;
                outcome scan = run(false, [&] { return look(indexed, &by_scan, &origin); });
                // The same text of the same base, not just an equal one.
                EXPECT_EQ(by_index, by_scan);
                EXPECT_EQ(a, scan);
                EXPECT_EQ(origin_by_index, origin);
                const char* in_twin;
                outcome b = run(false, [&] { return look(scanned, &in_twin, &origin_by_scan); });
                EXPECT_EQ(a, b);
                EXPECT_EQ(origin_by_index, origin_by_scan);
                // With nobody reading traces, a lookup may give a value
                // that the base kept from an earlier one: it must be the
                // value, and make the reports, of the traced lookup, which
                // resolves afresh.
                outcome quiet = run(true, [&] {
                    trace_report = default_trace_report;
                    std::string value = value_or_none(get_parameter(indexed, s, name.c_str()));
                    trace_report = catch_trace;
                    return value;
                });
                EXPECT_EQ(quiet.result, a.result);
                EXPECT_EQ(quiet.errors, a.errors);
                if (a.result != "<none>")
                    ++found;
                ++parameter_searches;
            }
        }
    }

    // A message file to merge: headers and parameter lines, each `#`
    // doubled so that it stays in the text.
    std::string file_text() {
        std::string text;
        int lines = static_cast<int>(make->below(12));
        for (int i = 0; i < lines; ++i) {
            std::string line;
            if (i == 0 || make->below(4) == 0) {
                static const std::vector<std::string> headers = {"var", "path", "s##1",
                                                                 "",    " sp ", "new"};
                line = "[" + make->pick(headers) + "]";
            } else {
                for (char c : make->name() + " = " + make->pieces(5)) {
                    if (c == '\r' || c == '\n' || c == '\x1A')
                        continue;
                    line += c;
                    if (c == '#')
                        line += '#';
                }
            }
            text += line + "\n";
        }
        return text;
    }

    // One random change.
    void random_change() {
        int16_t sections = section_count(indexed);
        uint16_t s = static_cast<uint16_t>(make->below(static_cast<std::uint32_t>(sections) + 1));
        int messages = message_count(indexed, s);
        uint16_t m = static_cast<uint16_t>(make->below(messages > 0 ? messages + 2 : 2));
        std::uint32_t what = sections == 0 ? 0 : make->below(20);
        if (what == 0 || what == 1) {
            std::string name = make->section_name();
            change("add_section " + name, [&](message_base** base, bool) {
                return std::to_string(add_section(*base, name.c_str()));
            });
        } else if (what <= 4) {
            std::string text = make->below(3) == 0 ? make->pieces(8) : make->parameter();
            change("append_message " + text, [&](message_base** base, bool) {
                return std::to_string(append_message(*base, s, text.c_str(), -1, 0));
            });
        } else if (what <= 9) {
            std::string text = make->parameter();
            change("set_parameter " + text, [&](message_base** base, bool) {
                return std::to_string(set_parameter(*base, s, text.c_str()));
            });
        } else if (what <= 11) {
            std::string text = make->below(3) == 0 ? make->pieces(8) : make->parameter();
            change("replace_message " + text, [&](message_base** base, bool) {
                return std::to_string(replace_message(*base, s, m, text.c_str(), -1, 0));
            });
        } else if (what <= 12) {
            std::string text = make->parameter();
            change("put_message " + text, [&](message_base** base, bool) {
                return std::to_string(put_message(*base, s, m, text.c_str()));
            });
        } else if (what <= 14) {
            std::string text = make->name() + (make->below(2) ? " = x" : "");
            change("remove_parameter " + text, [&](message_base** base, bool) {
                return std::to_string(remove_parameter(*base, s, text.c_str()));
            });
        } else if (what <= 17) {
            std::string text = file_text();
            // Named as the stores below name their files, so that a store
            // writes what a merge brought.
            std::string origin = dir / ("merge" + std::to_string(make->below(3)) + ".cfg");
            change("merge " + text, [&](message_base** base, bool) {
                *base = load_text(*base, text, origin.c_str());
                return std::string(*base ? "merged" : "failed");
            });
        } else {
            // Stored (the file that a base loaded, or one it never held)
            // and loaded again into a new base; both must write the same
            // bytes.
            std::string path = dir / (make->below(2) ? "merge0.cfg" : "stored.cfg");
            bool all = make->below(3) == 0;
            change(std::string(all ? "store_all_messages " : "store_messages ") + path,
                   [&](message_base** base, bool) {
                       int stored = all ? store_all_messages(*base, path.c_str())
                                        : store_messages(*base, path.c_str());
                       std::string bytes = file_bytes(path);
                       message_base* again = load_messages(nullptr, path.c_str());
                       free_messages(*base);
                       *base = again ? again : new_messages();
                       return std::to_string(stored) + " " + bytes;
                   });
        }
    }

    message_base* indexed = nullptr;
    message_base* scanned = nullptr;
    text_maker* make = nullptr;
    scratch_dir dir{"tvxindex"};
    long searches = 0, parameter_searches = 0, found = 0;
};

TEST_F(Twins, IndexedSearchesGiveTheAnswersOfTheScan) {
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        text_maker maker(seed);
        make = &maker;
        free_messages(indexed);
        free_messages(scanned);
        indexed = new_messages();
        scanned = new_messages();
        ASSERT_NE(indexed, nullptr);
        ASSERT_NE(scanned, nullptr);
        // Some bases are searched after every change, others only now and
        // then, so that indexes are also built late over many changes.
        std::uint32_t every = seed % 3 == 0 ? 9 : 1;
        for (int step = 0; step < 120; ++step) {
            random_change();
            if (step % every == 0)
                agree();
            if (HasFatalFailure())
                return;
        }
        agree();
    }
    // The bases were searched, and many a name was found.
    EXPECT_GT(searches, 10000);
    EXPECT_GT(parameter_searches, 100000);
    EXPECT_GT(found, parameter_searches / 20);
}

} // namespace
