// The SET line of setuservar's fallback; see setter/setline.h.
#include "setter/setline.h"

#include "assistant/autoexec.h"
#include "platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool holds_line_break(const char* text) {
    return std::strpbrk(text, "\r\n\x1A") != nullptr;
}

// How a file ends, as far as appending a line to it goes.
struct file_end {
    bool ctrl_z_inside;  // a Ctrl-Z before the last byte: readers stop there
    bool needs_line_end; // the last line, a trailing Ctrl-Z aside, has no line feed
};

file_end inspect_end(const std::string& bytes) {
    file_end end = {false, false};
    std::size_t first_ctrl_z = bytes.find('\x1A');
    end.ctrl_z_inside = first_ctrl_z != std::string::npos && first_ctrl_z + 1 < bytes.size();
    // "a+" drops one trailing Ctrl-Z: what is left then ends the file.
    std::size_t kept = bytes.size();
    if (kept > 0 && bytes[kept - 1] == '\x1A')
        --kept;
    end.needs_line_end = kept > 0 && bytes[kept - 1] != '\n';
    return end;
}

// Hands one message to `report`; gives -1.
int report_text(setline_report report, const std::string& text) {
    report(text.c_str());
    return -1;
}

// The message of a file that could not be changed; gives -1.
int report_failure(setline_report report, const char* path, const std::string& why) {
    return report_text(report, std::string("\nFailed: the SET line could not be added to ") + path +
                                   " (" + why + "); the file was left as it was\n");
}

int report_failure(setline_report report, const char* path, int error) {
    plat_write_failure failure = {PLAT_WRITE_REFUSED, error, path, path};
    return report_failure(report, path, plat_write_failure_text(failure));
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

int append_autoexec_set_at(const char* path, const char* name, const char* value,
                           setline_report report) {
    char line[SET_LINE_SIZE];
    int rc = format_set_line(name, value, line, sizeof line);
    if (rc == SET_LINE_BAD_CHARACTER)
        return report_text(report, std::string("\nRefused: the name or value holds a carriage "
                                               "return, a line feed or a Ctrl-Z; nothing was "
                                               "added to ") +
                                       path + "\n");
    if (rc == SET_LINE_TOO_LONG)
        return report_text(report, "\nRefused: name and value together exceed " +
                                       std::to_string(SET_LINE_SIZE - 7) +
                                       " characters; nothing was added to " + path + "\n");

    // From the read to the replacement the file is ours alone: another
    // writer that read it meanwhile would put back a file without our line.
    plat_write_failure failure;
    plat_lock_scope lock(path, &failure);
    if (lock.result() != 0)
        return report_failure(report, path, plat_write_failure_text(failure));

    char found[AUTOEXEC_LINE_SIZE];
    if (read_autoexec_file(path, name, found, AUTOEXEC_SET_MODE) == 0 &&
        autoexec_equal_nocase(found, value))
        return 0;
    // A file that cannot be changed is known before anything is written;
    // a file that is not there is made.
    rc = plat_check_writable(path);
    std::string bytes;
    if (rc == 0)
        rc = plat_read_file(path, "rb", &bytes);
    if (rc == ENOENT) {
        bytes.clear();
        rc = 0;
    }
    if (rc != 0)
        return report_failure(report, path, rc);
    file_end end = inspect_end(bytes);
    if (end.ctrl_z_inside)
        return report_text(report, std::string("\nRefused: ") + path +
                                       " holds a Ctrl-Z before its end; text readers stop there "
                                       "and would never read an appended line, so nothing was "
                                       "added\n");
    // The new file: the old bytes without a Ctrl-Z that ends them (as "a+"
    // drops it), then the line, on a line of its own, with the CR LF line
    // end of a text file. It takes the file's place only once it is whole;
    // until then the file is untouched, so a full disk or a stop half-way
    // cannot cut it.
    if (!bytes.empty() && bytes.back() == '\x1A')
        bytes.pop_back();
    if (end.needs_line_end)
        bytes += "\r\n";
    bytes.append(line, std::strlen(line) - 1);
    bytes += "\r\n";
    if (plat_replace_with(path, "wb", bytes, &failure) != 0)
        return report_failure(report, path, plat_write_failure_text(failure));
    return 0;
}

int append_autoexec_set(const char* name, const char* value, setline_report report) {
    return append_autoexec_set_at(AUTOEXEC_PATH, name, value, report);
}
