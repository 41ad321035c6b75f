// The C:\AUTOEXEC.BAT line grammar and reader; see assistant/autoexec.h.
// All tests are plain substring searches on a lower-cased copy of the line,
// so a keyword inside a longer word counts, and "rem" anywhere before the
// keyword makes the line a remark. The command interpreter reads the file
// in the OEM code page, so the folding steps over the second bytes of its
// double-byte characters.
#include "assistant/autoexec.h"

#include "lib/chartext.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstring>

namespace {

// Copies the value that starts at `p` (after the blanks there) up to the
// first blank, line feed or the end of the line.
void copy_value(const char* p, char* value, std::size_t size) {
    while (*p == ' ')
        ++p;
    std::size_t n = 0;
    while (p[n] != '\0' && p[n] != ' ' && p[n] != '\n')
        ++n;
    if (n >= size)
        n = size - 1;
    std::memcpy(value, p, n);
    value[n] = '\0';
}

} // namespace

void autoexec_to_lower(char* text) {
    text_fold_lower(text, std::strlen(text), PLAT_CP_OEM);
}

void autoexec_lower_bytes(char* text, std::size_t length) {
    text_fold_lower(text, length, PLAT_CP_OEM);
}

void autoexec_to_upper(char* text) {
    text_fold_upper(text, std::strlen(text), PLAT_CP_OEM);
}

int autoexec_equal_nocase(const char* a, const char* b) {
    return text_compare_folded(a, b, PLAT_CP_OEM) == 0 ? 1 : 0;
}

int autoexec_take_line(const char* line, const char* lower_name, int mode, char* value,
                       std::size_t size) {
    char lower[AUTOEXEC_LINE_SIZE];
    std::size_t len = std::strlen(line);
    if (len >= sizeof lower)
        len = sizeof lower - 1; // the reader never hands over more
    std::memcpy(lower, line, len);
    lower[len] = '\0';
    autoexec_to_lower(lower);

    const char* keyword = mode == AUTOEXEC_PATH_MODE ? "path" : "set";
    const char* name_at = std::strstr(lower, lower_name);
    const char* keyword_at = std::strstr(lower, keyword);
    const char* rem_at = std::strstr(lower, "rem");
    if (name_at == nullptr || keyword_at == nullptr)
        return 0;
    if (rem_at != nullptr && rem_at < keyword_at)
        return 0;

    const char* p;
    if (mode == AUTOEXEC_PATH_MODE) {
        p = keyword_at + 4;
        while (*p == ' ')
            ++p;
        if (*p == '=')
            ++p;
    } else {
        p = std::strchr(name_at, '=');
        if (p == nullptr) {
            value[0] = '\0';
            return 1;
        }
        ++p;
    }
    // Positions in the copy are positions in the line: take the line's own
    // characters.
    copy_value(line + (p - lower), value, size);
    return 1;
}

int read_autoexec_file(const char* path, const char* name, char* value, int mode) {
    char lower_name[AUTOEXEC_LINE_SIZE];
    std::snprintf(lower_name, sizeof lower_name, "%s", name);
    autoexec_to_lower(lower_name);
    value[0] = '\0';

    FILE* f = plat_fopen(path, "r");
    if (f == nullptr)
        return AUTOEXEC_NOT_FOUND;
    char line[AUTOEXEC_LINE_SIZE];
    while (std::fgets(line, sizeof line, f) != nullptr)
        autoexec_take_line(line, lower_name, mode, value, AUTOEXEC_LINE_SIZE);
    plat_fclose(f);

    if (value[0] == '\0')
        return AUTOEXEC_NOT_FOUND;
    autoexec_to_upper(value);
    return 0;
}

int read_autoexec_value(const char* name, char* value, int mode) {
    return read_autoexec_file(AUTOEXEC_PATH, name, value, mode);
}
