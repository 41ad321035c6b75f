// Command-line splitting of the kit's program entry and the row splitting
// of its message window; see kit/text.h. One template serves the byte and
// the wide texts: the rules look only at blanks, tabs, control characters,
// double quotes and line feeds, which are the same in both.
#include "kit/text.h"

namespace {

bool is_blank_or_control(wchar_t c) {
    return c > 0 && c <= L' ';
}

// Bytes from 128 up are ordinary text, never control characters.
bool is_blank_or_control(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u != 0 && u <= ' ';
}

template <typename Ch>
bool is_separator(Ch c) {
    return c == ' ' || c == '\t';
}

template <typename Ch>
const Ch* skip_program_name(const Ch* command_line) {
    const Ch* p = command_line;
    if (*p == '"') {
        ++p;
        while (*p != 0 && *p != '"')
            ++p;
        if (*p == '"')
            ++p;
    } else {
        while (*p != 0 && !is_blank_or_control(*p))
            ++p;
    }
    while (is_blank_or_control(*p))
        ++p;
    return p;
}

template <typename Ch>
void split_arguments(const Ch* text, std::vector<std::basic_string<Ch>>* args) {
    const Ch* p = text;
    for (;;) {
        while (is_separator(*p))
            ++p;
        if (*p == 0)
            return;
        const Ch* start;
        if (*p == '"') {
            start = ++p;
            while (*p != 0 && *p != '"')
                ++p;
            args->emplace_back(start, p);
            if (*p == '"')
                ++p;
        } else {
            start = p;
            while (*p != 0 && !is_separator(*p) && *p != '"')
                ++p;
            args->emplace_back(start, p);
        }
    }
}

template <typename Ch>
void split_rows(const Ch* text, std::vector<std::basic_string<Ch>>* rows) {
    const Ch* start = text;
    const Ch* p = text;
    for (; *p != 0; ++p) {
        if (*p == '\n') {
            rows->emplace_back(start, p);
            start = p + 1;
        }
    }
    if (p != start)
        rows->emplace_back(start, p);
}

} // namespace

const char* kit_skip_program_name(const char* command_line) {
    return skip_program_name(command_line);
}

const wchar_t* kit_skip_program_name(const wchar_t* command_line) {
    return skip_program_name(command_line);
}

void kit_split_arguments(const char* text, std::vector<std::string>* args) {
    split_arguments(text, args);
}

void kit_split_arguments(const wchar_t* text, std::vector<std::wstring>* args) {
    split_arguments(text, args);
}

void kit_split_rows(const char* text, std::vector<std::string>* rows) {
    split_rows(text, rows);
}

void kit_split_rows(const wchar_t* text, std::vector<std::wstring>* rows) {
    split_rows(text, rows);
}
