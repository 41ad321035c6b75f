// The PATH rewrite of C:\AUTOEXEC.BAT; see assistant/rewrite.h.
#include "assistant/rewrite.h"

#include "assistant/autoexec.h"
#include "platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Every character of the text, zero bytes included, with A to Z lowered.
std::string lower_copy(const std::string& text) {
    std::string s = text;
    autoexec_lower_bytes(&s[0], s.size());
    return s;
}

// The new content: each line of `text` (a line feed ends a line; the last
// line may have none), changed where it holds the entry, every other line
// with every byte as it was.
std::string rewritten_text(const std::string& text, const std::string& entry) {
    std::string out;
    std::string changed;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(start, end - start);
        out += rewrite_path_line(line, entry, &changed) ? changed : line;
        start = end;
    }
    return out;
}

void print_trace(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// The trace line of a failed rewrite, naming the file that failed and why;
// gives `result` back.
int report_failure(rewrite_trace trace, int result, const std::string& why, const char* bat,
                   const char* backup) {
    char text[AUTOEXEC_LINE_SIZE * 3];
    if (result == REWRITE_UNREADABLE)
        std::snprintf(text, sizeof text, "could not read %s (%s): nothing was changed\n", bat,
                      why.c_str());
    else if (result == REWRITE_REFUSED)
        std::snprintf(text, sizeof text, "could not change %s (%s): nothing was changed\n", bat,
                      why.c_str());
    else if (result == REWRITE_NO_BACKUP)
        std::snprintf(text, sizeof text, "could not make the backup %s (%s): %s was not changed\n",
                      backup, why.c_str(), bat);
    else
        std::snprintf(text, sizeof text,
                      "could not write the new %s (%s): it was not changed, its copy is in %s\n",
                      bat, why.c_str(), backup);
    trace(text);
    return result;
}

std::string cause(int error) {
    plat_write_failure failure = {PLAT_WRITE_REFUSED, error, std::string(), std::string()};
    return plat_write_failure_text(failure);
}

} // namespace

int rewrite_path_line(const std::string& line, const std::string& entry, std::string* out) {
    std::string lc = lower_copy(line);
    std::size_t at = lc.find(entry);
    std::size_t path_at = lc.find("path");
    std::size_t rem_at = lc.find("rem");
    if (entry.empty() || at == std::string::npos || path_at == std::string::npos)
        return 0;
    if (rem_at != std::string::npos && rem_at < path_at)
        return 0;

    std::size_t separator = lc.find(';', at);
    if (separator == std::string::npos) {
        // The entry is the last element: cut the line where it starts, or
        // at the separator or line end just before it.
        std::size_t cut = at;
        if (at > 0 && (lc[at - 1] == ';' || lc[at - 1] == '\r' || lc[at - 1] == '\n'))
            cut = at - 1;
        *out = lc.substr(0, cut) + "\n";
        return 1;
    }
    std::string head = lc.substr(0, at);
    if (!head.empty() && head.back() == ';')
        head.pop_back();
    std::size_t rest_at = separator + 1;
    while (rest_at < lc.size() && lc[rest_at] == ' ')
        ++rest_at;
    std::string rest = lc.substr(rest_at);
    if (rest.empty() || rest[0] == '\n' || rest[0] == '\r') {
        *out = head + "\n";
        return 1;
    }
    // A line that begins with the entry gets no ";" in front of the rest.
    *out = head;
    if (!head.empty() && head.back() != ' ')
        *out += ";";
    *out += rest;
    if (out->find('\n') == std::string::npos)
        *out += "\n";
    return 1;
}

int rewrite_autoexec_files(const char* bat, const char* backup, const char* directory,
                           rewrite_trace trace) {
    // From the read to the replacement the file is ours alone: a SET line
    // that another program appends meanwhile would be lost.
    plat_write_failure failure;
    plat_lock_scope lock(bat, &failure);
    if (lock.result() != 0)
        return report_failure(trace, REWRITE_REFUSED, plat_write_failure_text(failure), bat,
                              backup);

    // The reader takes a file that does not open for one without the
    // lines; a file that is there and cannot be read is a failure.
    std::string original;
    int rc = plat_read_file(bat, "rb", &original);
    if (rc == ENOENT)
        return REWRITE_NOTHING;
    if (rc != 0)
        return report_failure(trace, REWRITE_UNREADABLE, cause(rc), bat, backup);

    char home[AUTOEXEC_LINE_SIZE];
    char path[AUTOEXEC_LINE_SIZE];
    char text[AUTOEXEC_LINE_SIZE + 32];
    if (read_autoexec_file(bat, "TVXHOME", home, AUTOEXEC_SET_MODE) != 0)
        return REWRITE_NOTHING;
    std::snprintf(text, sizeof text, "found tvxhome = %s\n", home);
    trace(text);
    if (read_autoexec_file(bat, "path", path, AUTOEXEC_PATH_MODE) != 0)
        return REWRITE_NOTHING;
    std::snprintf(text, sizeof text, "found path %s\n", path);
    trace(text);

    std::string entry = lower_copy(home) + "\\procdos";
    std::string path_value = lower_copy(path);
    if (path_value.find(lower_copy(directory)) == std::string::npos)
        return REWRITE_NOTHING;

    // A read-only file or backup is refused before anything is written.
    if ((rc = plat_check_writable(bat)) != 0)
        return report_failure(trace, REWRITE_REFUSED, cause(rc), bat, backup);
    if ((rc = plat_check_writable(backup)) != 0)
        return report_failure(trace, REWRITE_NO_BACKUP, cause(rc), bat, backup);

    // The backup is a copy of every byte of the file, in the backup's
    // place in one step: until then the earlier backup stays whole, and
    // when the copy fails nothing changes.
    if (plat_replace_with(backup, "wb", original, &failure) != 0)
        return report_failure(trace, REWRITE_NO_BACKUP, plat_write_failure_text(failure), bat,
                              backup);

    // The new file is made from the lines of the backup as a text stream
    // reads them (a Ctrl-Z ends them), and takes the file's place in one
    // step, so the file is never gone nor cut.
    std::string lines;
    rc = plat_read_file(backup, "r", &lines);
    if (rc != 0)
        return report_failure(trace, REWRITE_NOT_WRITTEN, cause(rc), bat, backup);
    if (plat_replace_with(bat, "w", rewritten_text(lines, entry), &failure) != 0)
        return report_failure(trace, REWRITE_NOT_WRITTEN, plat_write_failure_text(failure), bat,
                              backup);
    return REWRITE_DONE;
}

int rewrite_autoexec_path(const char* directory) {
    return rewrite_autoexec_files(AUTOEXEC_PATH, AUTOEXEC_BACKUP, directory, print_trace);
}
