// The generated inputs of the benchmarks and the search both builds time (see input.h).
#include "bench/input.h"

#include "lib/forfile.h"

#include <cstdio>
#include <cstring>

namespace {

// The result is cut to 31 characters, and `format` must take exactly one int.
std::string formatted(const char* format, int value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// A value of about the length of a configuration line's: a path.
std::string parameter_value(int line, const char* tag) {
    char buffer[80];
    std::snprintf(buffer, sizeof buffer, "C:\\Tavrix\\%s\\data\\file%06d.dat", tag, line);
    return buffer;
}

} // namespace

std::string bench_section_name(int section) {
    return formatted("s%04d", section);
}

std::string bench_parameter_name(int line) {
    return formatted("p%06d", line);
}

std::string bench_messages_text(int lines, int per_section) {
    std::string text;
    // A "base" parameter line takes 45 characters while line numbers have up to six digits, so 48
    // a line spares the string from regrowing; `lines` must not be negative.
    text.reserve(static_cast<std::size_t>(lines) * 48);
    for (int line = 0; line < lines; ++line) {
        if (line % per_section == 0)
            text += "[" + bench_section_name(line / per_section) + "]\n";
        else
            text += bench_parameter_name(line) + " = " + parameter_value(line, "base") + "\n";
    }
    return text;
}

std::string bench_section_text(const char* section, int count, const char* tag) {
    std::string text = std::string("[") + section + "]\n";
    for (int line = 1; line <= count; ++line)
        text += bench_parameter_name(line) + " = " + parameter_value(line, tag) + "\n";
    return text;
}

std::string bench_chain_text(int file, int others) {
    std::string text = "[var]\n";
    std::string own = formatted("seg%02d", file);
    text += file == 0 ? "CHAIN = " + own + "\n" : "CHAIN = +;" + own + "\n";
    // The file number in each name, as in f02_000, keeps the files of a chain from redefining each
    // other's names.
    for (int i = 0; i < others; ++i)
        text += formatted("f%02d_", file) + formatted("%03d = ", i) +
                parameter_value(i, own.c_str()) + "\n";
    return text;
}

// Must stay in step with bench_chain_text: 3 files give "seg00;seg01;seg02", 0 give an empty text.
std::string bench_chain_value(int files) {
    std::string value;
    for (int file = 0; file < files; ++file)
        value += (file == 0 ? "" : ";") + formatted("seg%02d", file);
    return value;
}

bool bench_write_file(const std::string& path, const std::string& text) {
    // Binary mode, because a Windows text stream would add a second CR to the one written below.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool ok = true;
    for (char c : text) {
        if (c == '\n' && std::fputc('\r', file) == EOF)
            ok = false;
        if (std::fputc(c, file) == EOF)
            ok = false;
    }
    // fclose stands first so that the file is closed even after a failed write; its own result
    // catches errors in flushing buffered data.
    return std::fclose(file) == 0 && ok;
}

const char bench_search_name[] = "target.cfg";

std::string bench_search(const std::string& list) {
    char field[BENCH_SEARCH_FIELD];
    // The field is padded with blanks and has no terminator.
    std::memset(field, ' ', sizeof field);
    std::memcpy(field, bench_search_name, std::strlen(bench_search_name));
    int status = 0;
    search_path_list(list.c_str(), static_cast<int>(list.size()), field, BENCH_SEARCH_FIELD,
                     &status);
    std::string path(field, BENCH_SEARCH_FIELD);
    // For an all-blank field npos + 1 wraps to 0, so the whole text is erased.
    path.erase(path.find_last_not_of(' ') + 1);
    return status == 0 ? path : std::string();
}
