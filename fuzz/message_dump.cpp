// Helpers of the message-file targets; see fuzz/message_dump.h.
#include "fuzz/message_dump.h"

#include "fuzz/support.h"

#include <cstring>
#include <set>

bool fuzz_is_blank(char c) {
    // Where char is signed, a byte from 128 up would be negative; read as unsigned it lies above
    // 32 and is ordinary text. A zero byte is no blank either.
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 1 && u <= 32;
}

std::string fuzz_trim_end(const std::string& text) {
    std::size_t n = text.size();
    // A text of blanks only brings n down to 0 and gives the empty text; "ab" with two blanks
    // after it goes from 4 to 2.
    while (n > 0 && fuzz_is_blank(text[n - 1]))
        --n;
    return text.substr(0, n);
}

bool fuzz_parameter_name(const std::string& text, std::string* name) {
    std::size_t start = 0;
    while (start < text.size() && fuzz_is_blank(text[start]))
        ++start;
    // A `=` is no blank, so skipping the leading blanks cannot pass it. A text such as " =x" still
    // counts as having a name, the empty one; without a `=`, *name keeps what it held.
    std::size_t equal = text.find('=', start);
    if (equal == std::string::npos)
        return false;
    *name = fuzz_trim_end(text.substr(start, equal - start));
    return true;
}

std::string fuzz_unfolded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A doubled plus is taken as a unit, so its second `+` cannot begin a reference:
        // "++(0000000A)" comes out unchanged.
        if (text[i] == '+' && i + 1 < text.size() && text[i + 1] == '+') {
            out += "++";
            ++i;
            continue;
        }
        out += text[i];
        // A reference is 11 characters long: the plus, two parentheses and eight digits between
        // them. The length is tested first, so that i + 10 is inside the text when it is read.
        if (text[i] != '+' || text.size() - i < 11 || text[i + 1] != '(' || text[i + 10] != ')')
            continue;
        bool hex = true;
        for (std::size_t k = i + 2; k < i + 10; ++k)
            hex = hex && ((text[k] >= '0' && text[k] <= '9') || (text[k] >= 'A' && text[k] <= 'F'));
        // Together with the loop's own step this passes all 11 characters: "a+(0000001F)b" gives
        // "a+b". Lower-case digits do not count, and such a text is copied whole.
        if (hex)
            i += 10;
    }
    return out;
}

std::vector<fuzz_section> fuzz_sections_as_written(message_base* base) {
    std::vector<fuzz_section> out = fuzz_sections_of(base);
    for (std::size_t s = 0; s < out.size(); ++s)
        for (std::size_t m = 0; m < out[s].texts.size(); ++m) {
            // The indexes s and m come from fuzz_sections_of, which has already failed the run if
            // one of these messages could not be read.
            const char* text =
                get_message(base, static_cast<uint16_t>(s), static_cast<uint16_t>(m));
            message_record record;
            // The record starts MSG_RECORD_HEADER bytes before its text. It is copied out, so that
            // nothing depends on how it is aligned.
            std::memcpy(&record, text - MSG_RECORD_HEADER, sizeof record);
            if (record.previous != -1)
                out[s].texts[m] = fuzz_unfolded(out[s].texts[m]);
        }
    return out;
}

std::vector<fuzz_section> fuzz_sections_of(message_base* base) {
    std::vector<fuzz_section> out;
    int sections = section_count(base);
    for (int s = 0; s < sections; ++s) {
        uint16_t index = static_cast<uint16_t>(s);
        const char* name = section_name(base, index);
        // fuzz_fail does not return, so the name is not null from here on.
        if (!name)
            fuzz_fail("a section of the base has no name");
        fuzz_section section{name, {}};
        int count = message_count(base, index);
        for (int m = 0; m < count; ++m) {
            const char* text = get_message(base, index, static_cast<uint16_t>(m));
            if (!text)
                fuzz_fail("a message of the base cannot be read");
            section.texts.push_back(text);
        }
        out.push_back(section);
    }
    return out;
}

std::string fuzz_dump(const std::vector<fuzz_section>& sections) {
    std::string out;
    for (const fuzz_section& s : sections) {
        out += "[" + fuzz_escaped(s.name) + "]\n";
        // Escaping turns a line feed inside a text into \x0A, so each text stays on one line of
        // the dump.
        for (const std::string& t : s.texts)
            out += "  " + fuzz_escaped(t) + "\n";
    }
    return out;
}

std::string fuzz_dump(message_base* base, bool origins) {
    if (!base)
        return "(no base)\n";
    if (!origins)
        return fuzz_dump(fuzz_sections_of(base));
    std::string out;
    int sections = section_count(base);
    for (int s = 0; s < sections; ++s) {
        uint16_t index = static_cast<uint16_t>(s);
        out += "[" + fuzz_escaped(section_name(base, index)) + "]\n";
        int count = message_count(base, index);
        // Several messages can define the same name; the set resolves it once and lists the names
        // in sorted order, whatever the order of the messages.
        std::set<std::string> names;
        for (int m = 0; m < count; ++m) {
            const char* text = get_message(base, index, static_cast<uint16_t>(m));
            char origin[MSG_ORIGIN_SIZE];
            message_origin(origin, base, text);
            out += "  " + fuzz_escaped(text) + "  <" + fuzz_escaped(origin) + ">\n";
            std::string name;
            if (fuzz_parameter_name(text, &name))
                names.insert(name);
        }
        for (const std::string& name : names) {
            const char* value = get_parameter(base, index, name.c_str());
            // The quotes tell an empty value ('') from a name without a value (none).
            out += "  " + fuzz_escaped(name) + " -> " +
                   (value ? "'" + fuzz_escaped(value) + "'" : std::string("none")) + "\n";
        }
    }
    return out;
}
