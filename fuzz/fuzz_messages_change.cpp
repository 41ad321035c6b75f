// The program's changes to a base, followed by stores and reloads.
//
// Input: part 0 is a message file, loaded from disk into a new base; every
// further part is one operation: its first byte chooses it, the second a
// section (a digit, or any byte modulo 8), the third a message index (the
// same), the rest is its text.
//   s  set_parameter      r  remove_parameter     p  put_message
//   a  add_section        P  set_persistent(second byte odd)
//   S  store_messages into the file, then a new load of it
//   A  store_all_messages into a second file, then a new load of it
// Any other first byte chooses one of these by its value. Without an S or
// an A, the script ends with an S.
//
// A model of the base (each message's chain of definitions with who set
// them, persistence and removal) follows the changes. After each operation
// the base shows the model's newest texts; what a change refused left the
// base as it was; a change that must fail failed; remove_parameter gives
// what the model gives; get_parameter finds the model's value. A store
// writes what the model says it writes, and a new load of the file gives
// exactly that; definitions written take the origin and line the model
// gives.
#include "fuzz/message_dump.h"
#include "fuzz/support.h"
#include "lib/messages.h"
#include "tests/support/support.h"

#include <cstring>

namespace {

struct model_definition {
    std::string text;
    bool by_program;
    bool persistent;
    bool removed;
    int line; // in the file it came from or was last written to
};

struct model_message {
    std::vector<model_definition> chain; // oldest first
    const model_definition& newest() const {
        return chain.back();
    }
};

struct model_section {
    std::string name;
    std::vector<model_message> messages;
};

struct model {
    std::vector<model_section> sections;
    bool persistent = true;
};

std::string file_path;
std::string all_path;

// The text of a part as the library sees it: up to its first zero byte.
std::string c_text(const std::string& text) {
    return std::string(text.c_str());
}

unsigned small_number(unsigned byte) {
    return byte >= '0' && byte <= '9' ? byte - '0' : byte % 8;
}

std::string skip_blanks(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && fuzz_is_blank(text[i]))
        ++i;
    return text.substr(i);
}

// The value of a parameter text: after the first `=` and its blanks.
std::string value_of(const std::string& text) {
    return skip_blanks(text.substr(text.find('=') + 1));
}

bool has_name(const std::string& text, const std::string& name) {
    std::string own;
    return fuzz_parameter_name(text, &own) && own == name;
}

// The first message whose newest text has the name; -1 when none.
int find_parameter(const model_section& section, const std::string& name) {
    for (std::size_t i = 0; i < section.messages.size(); ++i)
        if (has_name(section.messages[i].newest().text, name))
            return static_cast<int>(i);
    return -1;
}

// What the base's newest texts must read: get_message gives the empty text
// for a removed message.
std::string model_dump(const model& m) {
    std::vector<fuzz_section> out;
    for (const model_section& s : m.sections) {
        fuzz_section f{s.name, {}};
        for (const model_message& msg : s.messages)
            f.texts.push_back(msg.newest().removed ? std::string() : msg.newest().text);
        out.push_back(f);
    }
    return fuzz_dump(out);
}

// The base's texts with their folded references turned back into `+`.
// Given the model, only a definition that replaced another holds folded
// references; a first definition's `+(XXXXXXXX)` is the text as written.
std::string base_dump(message_base* base, const model* m = nullptr) {
    std::vector<fuzz_section> sections = fuzz_sections_of(base);
    for (std::size_t s = 0; s < sections.size(); ++s)
        for (std::size_t i = 0; i < sections[s].texts.size(); ++i) {
            bool first = m && s < m->sections.size() && i < m->sections[s].messages.size() &&
                         m->sections[s].messages[i].chain.size() == 1;
            if (!first)
                sections[s].texts[i] = fuzz_unfolded(sections[s].texts[i]);
        }
    return fuzz_dump(sections);
}

void expect_model(const char* what, message_base* base, const model& m) {
    fuzz_expect_equal(what, base_dump(base, &m), model_dump(m));
}

// get_parameter of every name of the section against the model: the first
// message that is not removed, its value in place when it holds no `+`.
void expect_parameters(message_base* base, const model& m, unsigned section) {
    if (section >= m.sections.size())
        return;
    const model_section& s = m.sections[section];
    for (const model_message& msg : s.messages) {
        std::string name;
        if (!fuzz_parameter_name(msg.newest().text, &name))
            continue;
        const model_message* first = nullptr;
        for (const model_message& other : s.messages) {
            if (!other.newest().removed && has_name(other.newest().text, name)) {
                first = &other;
                break;
            }
        }
        const char* got = get_parameter(base, static_cast<uint16_t>(section), name.c_str());
        if (!first) {
            if (got)
                fuzz_fail("get_parameter finds a removed parameter", fuzz_escaped(name));
            continue;
        }
        std::string value = value_of(first->newest().text);
        if (value.find('+') != std::string::npos)
            continue;
        if (!got)
            fuzz_fail("get_parameter does not find a parameter", fuzz_escaped(name));
        fuzz_expect_equal("get_parameter gives the value last set", got, value);
    }
}

// A text whose stored line the loader reads back as the text itself,
// without doubt: the change must be accepted.
bool plain(const std::string& text) {
    if (text.size() > 100 || text.empty())
        return false;
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == ' ' || c == '=' || c == '.' || c == '_'))
            return false;
    return text[0] != ' ' && text.back() != ' ';
}

// A text as a new load of its stored line gives it. The format's own rule:
// a line's text ends at its last character that is not a blank, so blanks
// that end a text (before a comment of its line, or a program's) are
// stored with it but are not part of it when the file is read back.
std::string read_back(const std::string& text) {
    return fuzz_trim_end(text);
}

// The definition that store_messages writes for a message, or null.
model_definition* to_store(model_message& msg) {
    model_definition& newest = msg.chain.back();
    if (newest.by_program)
        return newest.persistent && !newest.removed ? &newest : nullptr;
    for (std::size_t i = msg.chain.size(); i-- > 0;) {
        model_definition& d = msg.chain[i];
        if (!d.by_program && !d.removed)
            return &d;
    }
    return nullptr;
}

std::string origin_of(message_base* base, const char* text) {
    char origin[MSG_ORIGIN_SIZE];
    message_origin(origin, base, text);
    return origin;
}

// The store, the new load of what it wrote, and the origins it gave.
void store_and_reload(message_base* base, model& m, bool all) {
    const std::string& path = all ? all_path : file_path;
    int result = all ? store_all_messages(base, path.c_str()) : store_messages(base, path.c_str());
    if (result != 0)
        fuzz_fail(all ? "store_all_messages failed" : "store_messages failed");

    std::vector<fuzz_section> expected;
    int line = 1;
    for (model_section& s : m.sections) {
        fuzz_section written{s.name, {}};
        bool header = all;
        if (all)
            ++line;
        for (model_message& msg : s.messages) {
            model_definition* d = all ? &msg.chain.back() : to_store(msg);
            if (!d)
                continue;
            if (!header) {
                header = true;
                ++line;
            }
            written.texts.push_back(read_back(d->text));
            d->line = line++;
            if (!all)
                d->by_program = false; // it now comes from the file
        }
        if (header)
            expected.push_back(written);
    }

    fuzz_reported().clear();
    message_base* again = load_messages(nullptr, path.c_str());
    if (!again || !fuzz_reported().fatals.empty())
        fuzz_fail("a stored file does not load again", fuzz_escaped(read_bytes(path)));
    fuzz_expect_equal(all ? "what store_all_messages wrote reads back as the model says"
                          : "what store_messages wrote reads back as the model says",
                      fuzz_dump(again, false), fuzz_dump(expected));
    free_messages(again);

    // The newest definitions that were written now tell their new line.
    for (std::size_t s = 0; s < m.sections.size(); ++s) {
        for (std::size_t i = 0; i < m.sections[s].messages.size(); ++i) {
            model_message& msg = m.sections[s].messages[i];
            const model_definition& d = msg.newest();
            if (d.removed || (!all && to_store(msg) != &d))
                continue;
            const char* text =
                get_message(base, static_cast<uint16_t>(s), static_cast<uint16_t>(i));
            std::string expected_origin =
                d.by_program ? std::string("set by program")
                             : "from '" + file_path + "' line " + std::to_string(d.line);
            fuzz_expect_equal("a written definition tells where it now stands",
                              origin_of(base, text), expected_origin);
        }
    }
    expect_model("a store leaves the base as it was", base, m);
}

void define(message_base* base, model& m, unsigned section, const std::string& given) {
    std::string text = c_text(given);
    std::string before = base_dump(base);
    int result = set_parameter(base, static_cast<uint16_t>(section), text.c_str());
    std::string stored = skip_blanks(text);
    std::string name;
    bool parameter = fuzz_parameter_name(stored, &name);
    if (section >= m.sections.size() || !parameter) {
        if (result != -1)
            fuzz_fail("set_parameter accepted a bad section or a text without '='",
                      fuzz_escaped(text));
    } else if (result == 0) {
        model_section& s = m.sections[section];
        model_definition d{stored, true, m.persistent, false, 0};
        int slot = find_parameter(s, name);
        if (slot >= 0)
            s.messages[static_cast<std::size_t>(slot)].chain.push_back(d);
        else
            s.messages.push_back(model_message{{d}});
        expect_model("set_parameter defines in the model's place", base, m);
        return;
    } else if (plain(stored)) {
        fuzz_fail("set_parameter refused a plain text", fuzz_escaped(text));
    }
    fuzz_expect_equal("a refused set_parameter leaves the base as it was", base_dump(base), before);
}

void remove(message_base* base, model& m, unsigned section, const std::string& given) {
    std::string text = c_text(given);
    int result = remove_parameter(base, static_cast<uint16_t>(section), text.c_str());
    int expected = -1;
    if (section < m.sections.size()) {
        std::string name;
        if (!fuzz_parameter_name(text, &name))
            name = fuzz_trim_end(skip_blanks(text));
        model_section& s = m.sections[section];
        int slot = find_parameter(s, name);
        expected = slot < 0 ? -2 : 0;
        if (slot >= 0)
            for (model_definition& d : s.messages[static_cast<std::size_t>(slot)].chain)
                d.removed = true;
    }
    if (result != expected)
        fuzz_fail("remove_parameter gives another result than the model",
                  fuzz_escaped(text) + " got " + std::to_string(result));
    expect_model("remove_parameter removes the model's message", base, m);
}

void put(message_base* base, model& m, unsigned section, unsigned index, const std::string& given) {
    std::string text = c_text(given);
    std::string before = base_dump(base);
    int result = put_message(base, static_cast<uint16_t>(section), static_cast<uint16_t>(index),
                             text.c_str());
    if (section >= m.sections.size()) {
        if (result != -1)
            fuzz_fail("put_message accepted a bad section");
    } else if (result == 0) {
        model_section& s = m.sections[section];
        model_definition filler{"undefined message", true, m.persistent, false, 0};
        while (index > s.messages.size())
            s.messages.push_back(model_message{{filler}});
        model_definition d{text, true, m.persistent, false, 0};
        if (index == s.messages.size())
            s.messages.push_back(model_message{{d}});
        else
            s.messages[index].chain.push_back(d);
        expect_model("put_message puts the text in the model's place", base, m);
        return;
    } else if (plain(text)) {
        fuzz_fail("put_message refused a plain text", fuzz_escaped(text));
    }
    fuzz_expect_equal("a refused put_message leaves the base as it was", base_dump(base), before);
}

void add(message_base* base, model& m, const std::string& given) {
    std::string name = c_text(given);
    std::string before = base_dump(base);
    int result = add_section(base, name.c_str());
    if (result >= 0) {
        if (result != static_cast<int>(m.sections.size()))
            fuzz_fail("add_section gives another index than the section count");
        if (name.size() > MSG_SECTION_NAME_MAX)
            fuzz_fail("add_section accepted a name longer than its field", fuzz_escaped(name));
        m.sections.push_back(model_section{name, {}});
        expect_model("add_section adds an empty section at the end", base, m);
        return;
    }
    // A name longer than the section-name field cannot be stored as it is.
    if (plain(name) && name.size() <= MSG_SECTION_NAME_MAX)
        fuzz_fail("add_section refused a plain name", fuzz_escaped(name));
    fuzz_expect_equal("a refused add_section leaves the base as it was", base_dump(base), before);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string& scratch = fuzz_setup();
    file_path = scratch + "\\environ.cfg";
    all_path = scratch + "\\all.cfg";
    fuzz_parts input = fuzz_split(data, size);
    if (!write_bytes(file_path, input.at(0)))
        fuzz_fail("cannot write the input file");
    set_persistent(1);
    fuzz_reported().clear();
    message_base* base = load_messages(nullptr, file_path.c_str());
    if (!base)
        return 0;

    model m;
    for (const fuzz_section& s : fuzz_sections_of(base)) {
        model_section section{s.name, {}};
        int line = 0; // not looked at before the first store
        for (const std::string& t : s.texts)
            section.messages.push_back(model_message{{{t, false, true, false, line}}});
        m.sections.push_back(section);
    }

    static const char codes[] = "srpaPSA";
    bool stored = false;
    for (std::size_t i = 1; i < input.parts.size(); ++i) {
        const std::string& part = input.parts[i];
        if (part.empty())
            continue;
        char code =
            std::strchr(codes, part[0]) ? part[0] : codes[static_cast<unsigned char>(part[0]) % 7];
        unsigned section = part.size() > 1 ? small_number(static_cast<unsigned char>(part[1])) : 0;
        unsigned index = part.size() > 2 ? small_number(static_cast<unsigned char>(part[2])) : 0;
        std::string text = part.size() > 3 ? part.substr(3) : std::string();
        switch (code) {
        case 's':
            define(base, m, section, text);
            break;
        case 'r':
            remove(base, m, section, text);
            break;
        case 'p':
            put(base, m, section, index, text);
            break;
        case 'a':
            add(base, m, part.substr(1));
            break;
        case 'P':
            m.persistent = section % 2 == 1;
            set_persistent(m.persistent);
            break;
        default:
            store_and_reload(base, m, code == 'A');
            stored = true;
            break;
        }
        expect_parameters(base, m, section);
    }
    if (!stored)
        store_and_reload(base, m, false);
    free_messages(base);
    set_persistent(1);
    return 0;
}
