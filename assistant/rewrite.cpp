// The PATH rewrite of C:\AUTOEXEC.BAT; see assistant/rewrite.h.
#include "assistant/rewrite.h"

#include "assistant/autoexec.h"
#include "platform/platform.h"

#include <cerrno>
#include <cstring>

namespace {

// Every character of the text, zero bytes included, with A to Z lowered.
std::string lower_copy(const std::string& text) {
    std::string s = text;
    autoexec_lower_bytes(&s[0], s.size());
    return s;
}

// Reads one whole line, line feed included, however long it is and
// whatever bytes it holds (a zero byte is a character like any other);
// false at the end of the data.
bool read_whole_line(FILE* f, std::string* line) {
    line->clear();
    int c;
    while ((c = std::getc(f)) != EOF) {
        *line += static_cast<char>(c);
        if (c == '\n')
            return true;
    }
    return !line->empty();
}

void print_trace(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// Puts the backup back as `bat`, over whatever part of a new file exists.
int restore_backup(const char* bat, const char* backup, const rewrite_ops* ops) {
    ops->remove(bat);
    return ops->replace(backup, bat) == 0 ? REWRITE_RESTORED : REWRITE_NOT_RESTORED;
}

} // namespace

const rewrite_ops rewrite_platform_ops = {plat_replace, plat_remove, plat_fopen};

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
                           const rewrite_ops* ops, rewrite_trace trace) {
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

    // The backup replaces an earlier one in one step; when that fails the
    // file stays where it is and nothing is copied over it.
    if (ops->replace(bat, backup) != 0)
        return REWRITE_NO_BACKUP;

    FILE* in = ops->open(backup, "r");
    if (in == nullptr)
        return restore_backup(bat, backup, ops);
    FILE* out = ops->open(bat, "a+");
    if (out == nullptr) {
        std::fclose(in);
        return restore_backup(bat, backup, ops);
    }
    bool failed = false;
    std::string line;
    std::string changed;
    while (!failed && read_whole_line(in, &line)) {
        const std::string& result = rewrite_path_line(line, entry, &changed) ? changed : line;
        if (std::fwrite(result.data(), 1, result.size(), out) != result.size())
            failed = true;
    }
    if (std::ferror(in) || std::fflush(out) != 0 || std::ferror(out))
        failed = true;
    if (std::fclose(out) != 0)
        failed = true;
    std::fclose(in);
    if (failed)
        return restore_backup(bat, backup, ops);
    return REWRITE_DONE;
}

void rewrite_autoexec_path(const char* directory) {
    rewrite_autoexec_files(AUTOEXEC_PATH, AUTOEXEC_BACKUP, directory, &rewrite_platform_ops,
                           print_trace);
}
