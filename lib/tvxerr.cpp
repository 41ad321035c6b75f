// Report hooks, their default routines, the quiet and verbose switches and
// the table from run-time error numbers to library file codes.
#include "lib/tvxerr.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

report_hook error_report = default_error_report;
report_hook fatal_report = default_fatal_report;
report_hook trace_report = default_trace_report;

static unsigned char quiet_switch = 0;
static unsigned char verbose_switch = 0;

void default_error_report(const char* text) {
    if (verbose_switch)
        std::printf("%s\n", text);
    else if (!quiet_switch)
        std::fprintf(stderr, "%s\n", text);
}

void default_fatal_report(const char* text) {
    std::fprintf(verbose_switch ? stdout : stderr, "%s\n", text);
    // exit, not _exit: buffered output is flushed and exit handlers run.
    std::exit(TVX_FATAL_STATUS);
}

void default_trace_report(const char* text) {
    if (verbose_switch)
        std::printf("%s\n", text);
}

// The texts of the reports are the system's own, read by people and
// matched by scripts as they are. Where one looks like a slip (a blank
// before a colon, a comma or a line end that the others have or lack), a
// comment at it says so: keep it as it stands.
void report_vformat(report_hook hook, const char* format, va_list args) {
    va_list again;
    va_copy(again, args);
    std::string text;
    bool formatted = true;
    try {
        va_list measure;
        va_copy(measure, args);
        int n = std::vsnprintf(nullptr, 0, format, measure);
        va_end(measure);
        text.assign(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
        if (n > 0)
            std::vsnprintf(&text[0], text.size() + 1, format, again);
    } catch (const std::bad_alloc&) {
        formatted = false;
    }
    va_end(again);
    if (formatted) {
        hook(text.c_str());
    } else {
        char cut[1024];
        std::vsnprintf(cut, sizeof cut, format, args);
        hook(cut);
    }
}

void report_format(report_hook hook, const char* format, ...) {
    va_list args;
    va_start(args, format);
    report_vformat(hook, format, args);
    va_end(args);
}

int trace_wanted() {
    return trace_report != default_trace_report || verbose_switch ? 1 : 0;
}

int set_quiet(int flag) {
    int previous = quiet_switch;
    quiet_switch = flag != 0;
    return previous;
}

int set_verbose(int flag) {
    int previous = verbose_switch;
    verbose_switch = flag != 0;
    return previous;
}

namespace {

struct errno_row {
    int error_number;
    int code;
};

// Keyed by the run-time constants, so the rows hold on any numbering; the
// end row (0) catches every number not listed.
const errno_row errno_table[] = {
    {EPERM, FERR_NOT_PERMITTED},
    {ENOENT, FERR_NAME},
    {EACCES, FERR_ACCESS},
    {EEXIST, FERR_NAME},
    {ENODEV, FERR_DRIVE},
    {ENOTDIR, FERR_DIRECTORY},
    {EISDIR, FERR_DIRECTORY},
    {ENFILE, FERR_NO_SPACE},
    {EMFILE, FERR_NO_SPACE},
    {EFBIG, FERR_NO_SPACE},
    {ENOSPC, FERR_NO_SPACE},
    {ENAMETOOLONG, FERR_NAME},
    {0, FERR_FAILED},
};

} // namespace

int map_errno(int error_number) {
    const errno_row* row = errno_table;
    while (row->error_number != 0 && row->error_number != error_number)
        ++row;
    return row->code;
}
