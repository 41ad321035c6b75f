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

// How a file ends, as far as appending a line to it goes.
struct file_end {
    bool ctrl_z_inside;  // a Ctrl-Z before the last byte: readers stop there
    bool needs_line_end; // the last line, a trailing Ctrl-Z aside, has no line feed
};

// Reads the file byte for byte; a file that does not open has nothing to
// say (it is created empty by the append).
file_end inspect_end(const char* path) {
    file_end end = {false, false};
    FILE* f = plat_fopen(path, "rb");
    if (f == nullptr)
        return end;
    char block[4096];
    long size = 0;
    long first_ctrl_z = -1;
    char last = 0, before_last = 0;
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) {
        if (first_ctrl_z < 0)
            if (const void* z = std::memchr(block, 0x1A, n))
                first_ctrl_z = size + (static_cast<const char*>(z) - block);
        before_last = n > 1 ? block[n - 2] : last;
        last = block[n - 1];
        size += static_cast<long>(n);
    }
    std::fclose(f);
    end.ctrl_z_inside = first_ctrl_z >= 0 && first_ctrl_z < size - 1;
    // "a+" drops one trailing Ctrl-Z: what is left then ends the file.
    long kept = size;
    char kept_last = last;
    if (kept > 0 && last == 0x1A) {
        --kept;
        kept_last = before_last;
    }
    end.needs_line_end = kept > 0 && kept_last != '\n';
    return end;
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
    file_end end = inspect_end(path);
    if (end.ctrl_z_inside) {
        std::printf("\nRefused: %s holds a Ctrl-Z before its end; text readers stop there and "
                    "would never read an appended line, so nothing was added\n",
                    path);
        return -1;
    }
    // "a+" drops a Ctrl-Z that ends the file before appending; the line
    // then starts on a line of its own.
    FILE* f = plat_fopen(path, "a+");
    if (f == nullptr)
        return 0;
    if (end.needs_line_end)
        std::fputc('\n', f);
    std::fputs(line, f);
    std::fclose(f);
    return 0;
}

int append_autoexec_set(const char* name, const char* value) {
    return append_autoexec_set_at(AUTOEXEC_PATH, name, value);
}
