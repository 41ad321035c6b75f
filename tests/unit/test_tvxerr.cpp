// The report hooks' default routines (exact bytes on each stream, the quiet
// and verbose matrix, the fatal exit), the switches and the errno table.
#include "lib/tvxerr.h"
#include "tests/support/support.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// Child: sets the switches from TVX_Q and TVX_V, then sends TVX_TEXT
// through the default routine named by TVX_KIND.
TVX_CHILD(report) {
    // std::atoi must not be given a null pointer, so a test that starts this child has to pass
    // TVX_Q and TVX_V as well as the kind and the text.
    set_quiet(std::atoi(std::getenv("TVX_Q")));
    set_verbose(std::atoi(std::getenv("TVX_V")));
    const char* kind = std::getenv("TVX_KIND");
    const char* text = std::getenv("TVX_TEXT");
    if (std::strcmp(kind, "error") == 0)
        error_report(text);
    else if (std::strcmp(kind, "trace") == 0)
        trace_report(text);
    else
        fatal_report(text);
}

// One row of the matrix: the kind and switches handed to the child, then the exit status and the
// text expected on each stream.
struct report_case {
    const char* kind;
    int quiet, verbose;
    int status;
    const char* out;
    const char* err;
};

TEST(Reports, QuietVerboseMatrix) {
    // Verbose picks the stream: on gives stdout, off gives stderr, or nothing for a trace. Quiet
    // silences just an error with verbose off; with both on, the error still goes to stdout. A
    // fatal text is printed in all four combinations.
    const report_case cases[] = {
        {"error", 0, 0, 0, "", "msg\n"},  {"error", 1, 0, 0, "", ""},
        {"error", 0, 1, 0, "msg\n", ""},  {"error", 1, 1, 0, "msg\n", ""},
        {"trace", 0, 0, 0, "", ""},       {"trace", 1, 0, 0, "", ""},
        {"trace", 0, 1, 0, "msg\n", ""},  {"trace", 1, 1, 0, "msg\n", ""},
        {"fatal", 0, 0, -1, "", "msg\n"}, {"fatal", 1, 0, -1, "", "msg\n"},
        {"fatal", 0, 1, -1, "msg\n", ""}, {"fatal", 1, 1, -1, "msg\n", ""},
    };
    for (const report_case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " quiet=" + std::to_string(c.quiet) +
                     " verbose=" + std::to_string(c.verbose));
        // A child process is needed because the fatal routine ends the process that calls it,
        // which would stop the test run.
        plat_run_result r = run_child(
            "report", {std::string("TVX_KIND=") + c.kind, "TVX_Q=" + std::to_string(c.quiet),
                       "TVX_V=" + std::to_string(c.verbose), "TVX_TEXT=msg"});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, stream_text(c.out));
        EXPECT_EQ(r.err, stream_text(c.err));
    }
}

TVX_CHILD(line_end_text) {
    error_report("Dynamic storage: no more memory\n");
    error_report("");
    // Turned on only after both error reports: earlier, it would send them to stdout, and without
    // it the trace would print nothing.
    set_verbose(1);
    trace_report("traced\n");
}

TEST(Reports, TextEndingInLineEndPrintsAnEmptyLine) {
    plat_run_result r = run_child("line_end_text");
    EXPECT_EQ(r.status, 0);
    // Three line ends: the one in the text, the one the routine adds to it, and the one added to
    // the empty text.
    EXPECT_EQ(r.err, stream_text("Dynamic storage: no more memory\n\n\n"));
    EXPECT_EQ(r.out, stream_text("traced\n\n"));
}

TVX_CHILD(fatal_after_output) {
    // Buffered, no line end: only a normal exit flushes it.
    std::printf("pending output");
    std::fputs("pending error ", stderr);
    fatal_report("Cannot go on");
    // Reached only if fatal_report returns; the exact match on stdout would then fail.
    std::printf("never");
}

TEST(Reports, FatalFlushesAndEndsWithMinusOne) {
    plat_run_result r = run_child("fatal_after_output");
    EXPECT_EQ(r.status, TVX_FATAL_STATUS);
    EXPECT_EQ(r.out, "pending output");
    EXPECT_EQ(r.err, stream_text("pending error Cannot go on\n"));
}

TEST(Switches, ReturnThePreviousSetting) {
    EXPECT_EQ(set_verbose(5), 0);
    // The 5 set above comes back as 1, since a switch keeps only on or off; -3 does the same for
    // quiet below. Both switches end at 0, as they began.
    EXPECT_EQ(set_verbose(0), 1);
    EXPECT_EQ(set_verbose(0), 0);
    EXPECT_EQ(set_quiet(-3), 0);
    EXPECT_EQ(set_quiet(1), 1);
    EXPECT_EQ(set_quiet(0), 1);
}

// A trace is wanted when someone will see it: a routine of the program's
// own gets every text, the default one prints only with verbose on.
void own_trace(const char*) {}

TEST(Hooks, TraceIsWantedWhenItWillBeSeen) {
    const struct {
        report_hook hook;
        int verbose;
        int wanted;
    } cases[] = {
        {default_trace_report, 0, 0},
        {default_trace_report, 1, 1},
        {own_trace, 0, 1},
        {own_trace, 1, 1},
    };
    // The hook is global to the process, so it is put back after the loop; the test of the default
    // routines compares the same pointer.
    report_hook saved = trace_report;
    for (const auto& c : cases) {
        trace_report = c.hook;
        int before = set_verbose(c.verbose);
        EXPECT_EQ(trace_wanted(), c.wanted) << "verbose " << c.verbose;
        set_verbose(before);
    }
    trace_report = saved;
}

TEST(Hooks, StartAtTheDefaultRoutines) {
    EXPECT_EQ(error_report, &default_error_report);
    EXPECT_EQ(fatal_report, &default_fatal_report);
    EXPECT_EQ(trace_report, &default_trace_report);
}

TEST(MapErrno, EveryRowAndTheEndRow) {
    // Numbers without a code of their own, here 0, EINVAL and -7, give 23. EXDEV gives 23 too, so
    // the result alone cannot tell them apart.
    const struct {
        int error_number;
        int code;
    } rows[] = {
        {EPERM, 4},   {ENOENT, 5}, {EACCES, 18}, {EEXIST, 5}, {ENODEV, 17}, {ENOTDIR, 12},
        {EISDIR, 12}, {ENFILE, 3}, {EMFILE, 3},  {EFBIG, 3},  {ENOSPC, 3},  {ENAMETOOLONG, 5},
        {EXDEV, 23},  {0, 23},     {EINVAL, 23}, {-7, 23},
    };
    for (const auto& row : rows)
        EXPECT_EQ(map_errno(row.error_number), row.code) << "errno " << row.error_number;
}

} // namespace
