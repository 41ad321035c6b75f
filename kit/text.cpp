// Command-line splitting of the kit's program entry and the row splitting
// of its message window; see kit/text.h.
#include "kit/text.h"

namespace {

bool is_blank_or_control(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u != 0 && u <= ' ';
}

bool is_separator(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

const char* kit_skip_program_name(const char* command_line) {
    const char* p = command_line;
    if (*p == '"') {
        ++p;
        while (*p != '\0' && *p != '"')
            ++p;
        if (*p == '"')
            ++p;
    } else {
        while (*p != '\0' && !is_blank_or_control(*p))
            ++p;
    }
    while (is_blank_or_control(*p))
        ++p;
    return p;
}

void kit_split_arguments(const char* text, std::vector<std::string>* args) {
    const char* p = text;
    for (;;) {
        while (is_separator(*p))
            ++p;
        if (*p == '\0')
            return;
        const char* start;
        if (*p == '"') {
            start = ++p;
            while (*p != '\0' && *p != '"')
                ++p;
            args->emplace_back(start, p);
            if (*p == '"')
                ++p;
        } else {
            start = p;
            while (*p != '\0' && !is_separator(*p) && *p != '"')
                ++p;
            args->emplace_back(start, p);
        }
    }
}

void kit_split_rows(const char* text, std::vector<std::string>* rows) {
    const char* start = text;
    const char* p = text;
    for (; *p != '\0'; ++p) {
        if (*p == '\n') {
            rows->emplace_back(start, p);
            start = p + 1;
        }
    }
    if (p != start)
        rows->emplace_back(start, p);
}
