// File operations that fail on demand, for the targets that prove what a
// writer leaves behind when one step of its file work fails.
//
// Every call of an operation, and every read, write and close of a stream
// it opened, is one step, counted from 0. The step numbered `fail_at`
// fails: an operation then does nothing and gives EIO (a null stream for an
// open), a read or a write transfers nothing and reports an error, and a
// close closes the file but loses what was written through the stream, as
// a disk that fails at the last moment would. A run with fail_at -1 fails
// nowhere and counts the steps there are.
//
// The streams are glibc cookie streams over the platform's own, so the
// fuzz targets that use this build natively only (as all of them do).
#ifndef TVX_FUZZ_FAILING_FILES_H
#define TVX_FUZZ_FAILING_FILES_H

#include <cstdio>

struct failing_files {
    long fail_at = -1;
    long steps = 0;
    bool failed = false; // the chosen step was reached
};

// The operations of the current run; reset with a new fail_at before each
// run.
failing_files& failing_run();

int failing_replace(const char* from, const char* to);
int failing_remove(const char* path);
FILE* failing_open(const char* path, const char* mode);

#endif
