// The SET line of setuservar's fallback; see setter/setline.h.
#include "setter/setline.h"

#include "assistant/autoexec.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstring>

namespace {

bool holds_line_break(const char* text) {
    return std::strpbrk(text, "\r\n\x1A") != nullptr;
}

} // namespace

int format_set_line(const char* name, const char* value, char* line, std::size_t size) {
    line[0] = '\0';
    if (holds_line_break(name) || holds_line_break(value))
        return SET_LINE_BAD_CHARACTER;
    int n = std::snprintf(line, size, "SET %s=%s\n", name, value);
    if (n < 0 || static_cast<std::size_t>(n) >= size) {
        line[0] = '\0';
        return SET_LINE_TOO_LONG;
    }
    return SET_LINE_OK;
}

int append_autoexec_set_at(const char* path, const char* name, const char* value) {
    char line[SET_LINE_SIZE];
    int rc = format_set_line(name, value, line, sizeof line);
    if (rc == SET_LINE_BAD_CHARACTER) {
        std::printf("\nRefused: the name or value holds a carriage return, a line feed or a "
                    "Ctrl-Z; nothing was added to %s\n",
                    path);
        return -1;
    }
    if (rc == SET_LINE_TOO_LONG) {
        std::printf("\nRefused: name and value together exceed %d characters; nothing was "
                    "added to %s\n",
                    SET_LINE_SIZE - 7, path);
        return -1;
    }

    char found[AUTOEXEC_LINE_SIZE];
    if (read_autoexec_file(path, name, found, AUTOEXEC_SET_MODE) == 0 &&
        autoexec_equal_nocase(found, value))
        return 0;
    // "a+" drops a Ctrl-Z that ends the file before appending.
    FILE* f = plat_fopen(path, "a+");
    if (f == nullptr)
        return 0;
    std::fputs(line, f);
    std::fclose(f);
    return 0;
}

int append_autoexec_set(const char* name, const char* value) {
    return append_autoexec_set_at(AUTOEXEC_PATH, name, value);
}
