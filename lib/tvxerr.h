// The library's reporting channel and file codes. Every module hands its
// diagnostics to one of the three report hooks instead of printing; the
// default routines print them with "%s\n" where the quiet and verbose
// switches say. The file codes are what file and path operations return.
#ifndef TVX_LIB_TVXERR_H
#define TVX_LIB_TVXERR_H

#include <cstdarg>

// Library file codes; 0 is success.
enum {
    FERR_NO_SPACE = 3,
    FERR_NOT_PERMITTED = 4,
    FERR_NAME = 5,
    FERR_DIRECTORY = 12,
    FERR_MKDIR = 13,
    FERR_SOURCE = 15,
    FERR_DESTINATION = 16,
    FERR_DRIVE = 17,
    FERR_ACCESS = 18,
    FERR_EXTENSION = 19,
    FERR_NO_MEMORY = 20,
    FERR_FAILED = 23
};

// Exit status of a process ended by a fatal report.
enum { TVX_FATAL_STATUS = -1 };

typedef void (*report_hook)(const char* text);

// The hooks; a program may point them at its own routines before it calls
// the library. A fatal routine that returns lets the caller go on with a
// failure result.
extern report_hook error_report;
extern report_hook fatal_report;
extern report_hook trace_report;

void default_error_report(const char* text);
[[noreturn]] void default_fatal_report(const char* text);
void default_trace_report(const char* text);
// Formats a text as printf does and hands it to `hook`. A heap that has
// run out still hears of what happened: the text, cut at 1,023 characters
// if it must be, from a buffer of its own.
void report_format(report_hook hook, const char* format, ...);
// The same with the arguments of a caller's own `...`.
void report_vformat(report_hook hook, const char* format, va_list args);

// 1 when a text handed to trace_report reaches someone: the hook is a
// routine of the program's own, or verbose is on; 0 when the default
// routine would drop it. A module may skip formatting a trace on 0.
int trace_wanted();

// Both return the previous setting, 0 or 1; any nonzero flag means on.
int set_quiet(int flag);
int set_verbose(int flag);

// The library file code of a run-time error number (23 when not listed).
int map_errno(int error_number);

#endif
