// Round trip of random bases: built through the public calls (add_section,
// set_parameter, remove_parameter, put_message) from texts full of the
// characters the format gives a meaning to, stored and loaded again, they
// give the sections, indexes, parameters and origins that the accepted
// calls made, trailing blanks aside. The test keeps its own record of what
// each accepted call made and holds both bases against it.
#include "lib/messages.h"
#include "tests/support/support.h"
#include "tests/unit/messages_helpers.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace msgtest;

namespace {

bool blank(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 1 && u <= 32;
}

std::string without_trailing_blanks(std::string text) {
    while (!text.empty() && blank(text.back()))
        text.pop_back();
    return text;
}

std::string without_leading_blanks(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && blank(text[i]))
        ++i;
    return text.substr(i);
}

// The parameter name of a text: from its first non-blank character to the
// last non-blank one before the first "="; false without "=".
bool name_of(const std::string& text, std::string* name) {
    std::string from = without_leading_blanks(text);
    std::size_t equal = from.find('=');
    if (equal == std::string::npos)
        return false;
    *name = without_trailing_blanks(from.substr(0, equal));
    return true;
}

std::string value_of(const std::string& text) {
    return without_leading_blanks(text.substr(text.find('=') + 1));
}

// What a first definition's value resolves to: "++" is one "+", any other
// "+" the reference to TVXNULL. False when a "+" is followed by "(": that
// reads as a reference by hand, whose target depends on the base's layout.
bool first_resolution(const std::string& value, std::string* resolved) {
    resolved->clear();
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '+') {
            *resolved += value[i];
        } else if (i + 1 < value.size() && value[i + 1] == '+') {
            *resolved += '+';
            ++i;
        } else if (i + 1 < value.size() && value[i + 1] == '(') {
            return false;
        } else {
            *resolved += "$(TVXNULL)";
        }
    }
    return true;
}

// What the accepted calls made.
struct model_message {
    std::string text;
    bool removed;
};
struct model_section {
    std::string name;
    std::vector<model_message> messages;
};

// The first message whose text has the parameter name, removed or not, as
// set_parameter and remove_parameter look for it; -1 when none has.
int find_in_model(const model_section& section, const std::string& name) {
    for (std::size_t i = 0; i < section.messages.size(); ++i) {
        std::string own;
        if (name_of(section.messages[i].text, &own) && own == name)
            return static_cast<int>(i);
    }
    return -1;
}

class RoundTrip : public Reports {
  protected:
    // Runs random calls on the base, recording in `model` what each one
    // that was accepted made.
    void build(text_maker& make, message_base* base, std::vector<model_section>& model) {
        for (int step = 0; step < 40; ++step) {
            std::uint32_t what = model.empty() ? 0 : make.below(10);
            // Now and then a section that does not exist.
            std::uint32_t sections = static_cast<std::uint32_t>(model.size());
            uint16_t index = static_cast<uint16_t>(make.below(sections + (sections ? 0 : 1)));
            if (make.below(20) == 0)
                index = static_cast<uint16_t>(sections + make.below(3));
            bool exists = index < model.size();
            if (what == 0) {
                std::string name = make.section_name();
                int16_t added = add_section(base, name.c_str());
                if (added >= 0) {
                    ASSERT_EQ(added, static_cast<int16_t>(model.size()));
                    model.push_back({name, {}});
                }
            } else if (what <= 5) {
                std::string text = make.parameter();
                if (set_parameter(base, index, text.c_str()) == 0) {
                    ASSERT_TRUE(exists);
                    std::string stored = without_leading_blanks(text), name;
                    ASSERT_TRUE(name_of(stored, &name));
                    int found = find_in_model(model[index], name);
                    if (found < 0)
                        model[index].messages.push_back({stored, false});
                    else
                        model[index].messages[static_cast<std::size_t>(found)] = {stored, false};
                }
            } else if (what <= 7) {
                std::string text = make.below(3) == 0 ? make.pieces(8) : make.parameter();
                uint16_t at = static_cast<uint16_t>(make.below(
                    exists ? static_cast<std::uint32_t>(model[index].messages.size()) + 3 : 3));
                if (put_message(base, index, at, text.c_str()) == 0) {
                    ASSERT_TRUE(exists);
                    auto& messages = model[index].messages;
                    while (messages.size() < at)
                        messages.push_back({"undefined message", false});
                    if (messages.size() == at)
                        messages.push_back({text, false});
                    else
                        messages[at] = {text, false};
                }
            } else {
                std::string text = make.name();
                if (make.below(2) == 0)
                    text += " = anything";
                int result = remove_parameter(base, index, text.c_str());
                if (!exists) {
                    EXPECT_EQ(result, -1);
                    continue;
                }
                std::string name;
                if (!name_of(text, &name))
                    name = without_trailing_blanks(without_leading_blanks(text));
                int found = find_in_model(model[index], name);
                EXPECT_EQ(result, found < 0 ? -2 : 0) << "remove " << text;
                if (found >= 0)
                    model[index].messages[static_cast<std::size_t>(found)].removed = true;
            }
        }
    }

    scratch_dir dir{"tvxround"};
};

TEST_F(RoundTrip, StoredRandomBasesReadBackAsTheyWereMade) {
    const std::string path = dir / "round.cfg";
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        text_maker make(seed);
        message_base* base = new_messages();
        ASSERT_NE(base, nullptr);
        std::vector<model_section> model;
        build(make, base, model);

        // The base holds what the accepted calls made, nothing more.
        ASSERT_EQ(section_count(base), static_cast<int16_t>(model.size()));
        for (std::size_t s = 0; s < model.size(); ++s) {
            uint16_t index = static_cast<uint16_t>(s);
            EXPECT_EQ(section_name(base, index), model[s].name);
            ASSERT_EQ(message_count(base, index), static_cast<int>(model[s].messages.size()));
        }

        ASSERT_EQ(store_messages(base, path.c_str()), 0);
        message_base* again = load_messages(nullptr, path.c_str());
        ASSERT_NE(again, nullptr);

        // A section appears when it holds a message that is not removed;
        // messages keep their order, and their lines count from the top.
        int line = 1;
        uint16_t loaded = 0;
        for (std::size_t s = 0; s < model.size(); ++s) {
            std::vector<std::size_t> live;
            for (std::size_t m = 0; m < model[s].messages.size(); ++m)
                if (!model[s].messages[m].removed)
                    live.push_back(m);
            if (live.empty())
                continue;
            SCOPED_TRACE("section [" + model[s].name + "]");
            ASSERT_LT(loaded, section_count(again));
            EXPECT_EQ(section_name(again, loaded), model[s].name);
            ASSERT_EQ(message_count(again, loaded), static_cast<int>(live.size()));
            ++line;
            for (std::size_t k = 0; k < live.size(); ++k, ++line) {
                const model_message& made = model[s].messages[live[k]];
                SCOPED_TRACE("message " + testing::PrintToString(made.text));
                const char* text = get_message(again, loaded, static_cast<uint16_t>(k));
                ASSERT_NE(text, nullptr);
                EXPECT_EQ(text, without_trailing_blanks(made.text));
                std::string origin = "from '" + path + "' line " + std::to_string(line);
                EXPECT_EQ(origin_of(again, text), origin);
                EXPECT_EQ(origin_of(base, get_message(base, static_cast<uint16_t>(s),
                                                      static_cast<uint16_t>(live[k]))),
                          origin);
            }
            // Parameters: the first message of each name that is not
            // removed gives the value, in both bases.
            for (std::size_t k = 0; k < live.size(); ++k) {
                const model_message& made = model[s].messages[live[k]];
                std::string name, resolved;
                if (!name_of(made.text, &name))
                    continue;
                bool first = true;
                for (std::size_t j = 0; j < k; ++j) {
                    std::string other;
                    if (name_of(model[s].messages[live[j]].text, &other) && other == name)
                        first = false;
                }
                if (!first)
                    continue;
                SCOPED_TRACE("parameter " + testing::PrintToString(name));
                std::string value = value_of(made.text);
                if (!first_resolution(value, &resolved))
                    continue;
                resolved = without_trailing_blanks(resolved);
                const char* read = get_parameter(again, loaded, name.c_str());
                if (resolved.size() > MSG_TEXT_MAX) {
                    EXPECT_EQ(read, nullptr);
                } else {
                    ASSERT_NE(read, nullptr);
                    EXPECT_EQ(without_trailing_blanks(read), resolved);
                }
                // Without "+", nothing is resolved: the base that was
                // built gives the same value.
                if (value.find('+') == std::string::npos) {
                    const char* own = get_parameter(base, static_cast<uint16_t>(s), name.c_str());
                    ASSERT_NE(own, nullptr);
                    EXPECT_EQ(without_trailing_blanks(own), resolved);
                }
            }
            ++loaded;
        }
        EXPECT_EQ(section_count(again), loaded);
        free_messages(again);
        free_messages(base);
        if (HasFatalFailure())
            return;
    }
    EXPECT_TRUE(fatals().empty());
}

} // namespace
