// The PATH rewrite of C:\AUTOEXEC.BAT: takes the earlier installation's
// procdos entry out of every PATH line, after moving the file to
// C:\AUTOEXEC.OLD. The change of one line is a pure function; the file
// work goes through a table of file operations so that tests can make
// each step fail.
#ifndef TVX_ASSISTANT_REWRITE_H
#define TVX_ASSISTANT_REWRITE_H

#include <cstdio>
#include <string>

// Changes one line as read (with its line feed, if it had one) when it
// holds the entry (lower case) and "path" outside a remark: the first
// occurrence of the entry goes with the rest of its path element and one
// neighbouring ";", and the result, wholly in lower case, ends with a line
// feed. Returns 1 with the result in `out`, 0 when the line stays as it is.
int rewrite_path_line(const std::string& line, const std::string& entry, std::string* out);

// The file operations of the rewrite, with the platform layer's results
// (0 or an errno).
struct rewrite_ops {
    // Replaces `to` (if any) by `from` in one step.
    int (*replace)(const char* from, const char* to);
    int (*remove)(const char* path);
    FILE* (*open)(const char* path, const char* mode);
};
extern const rewrite_ops rewrite_platform_ops;

// What rewrite_autoexec_files did.
enum {
    REWRITE_DONE = 0,         // the backup was made and the file copied
    REWRITE_NOTHING = 1,      // nothing to do: nothing was touched
    REWRITE_NO_BACKUP = -1,   // the backup could not be made: nothing changed
    REWRITE_RESTORED = -2,    // the copy failed; the file was put back
    REWRITE_NOT_RESTORED = -3 // the copy failed and the file is only in the backup
};

// Receives the two trace lines.
typedef void (*rewrite_trace)(const char* text);

// The rewrite on the files `bat` and `backup` for the earlier installation
// `directory`. The entry to remove comes from the TVXHOME set line of
// `bat`; nothing happens unless the file's PATH value mentions `directory`.
// The machine is never left without `bat`: when the backup cannot be made
// nothing changes, and when the new file cannot be created or written the
// backup is moved back.
int rewrite_autoexec_files(const char* bat, const char* backup, const char* directory,
                           const rewrite_ops* ops, rewrite_trace trace);

// The rewrite of C:\AUTOEXEC.BAT, traces on standard output.
void rewrite_autoexec_path(const char* directory);

#endif
