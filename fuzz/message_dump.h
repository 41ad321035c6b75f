// Helpers of the two message-file targets: a base written out as a text
// that two bases can be compared by, the stored form of a text, and the
// parameter name of a text as the message layer reads it.
#ifndef TVX_FUZZ_MESSAGE_DUMP_H
#define TVX_FUZZ_MESSAGE_DUMP_H

#include "lib/messages.h"

#include <string>
#include <vector>

// One section as plain data: its name and the newest text of each message.
struct fuzz_section {
    std::string name;
    std::vector<std::string> texts;
};

// The sections and newest texts of a base.
std::vector<fuzz_section> fuzz_sections_of(message_base* base);

// The base as a text: each section with its name, and each message with
// its newest text; with `origins`, also where message_origin says each
// text came from and the resolved value of each parameter name of the
// section.
std::string fuzz_dump(message_base* base, bool origins);
std::string fuzz_dump(const std::vector<fuzz_section>& sections);

// A text as the store writes it and the loader reads it back: each folded
// reference "+(XXXXXXXX)" is a single `+` again.
std::string fuzz_unfolded(const std::string& text);
// The sections of a base with each text as the store writes it: only a
// definition that replaced another (its record's `previous` is set) holds
// folded references, which become a single `+` again; any other text's
// "+(XXXXXXXX)" is the text as written.
std::vector<fuzz_section> fuzz_sections_as_written(message_base* base);

// The parameter name of a text (from its first non-blank character to the
// last non-blank one before the first `=`); false for a text without `=`.
bool fuzz_parameter_name(const std::string& text, std::string* name);

// Whether a character is a blank of the message layer (codes 1 to 32).
bool fuzz_is_blank(char c);

// A text without its trailing blanks.
std::string fuzz_trim_end(const std::string& text);

#endif
