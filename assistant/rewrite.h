// The PATH rewrite of C:\AUTOEXEC.BAT: takes the earlier installation's
// procdos entry out of every PATH line, after saving the file as
// C:\AUTOEXEC.OLD. The change of one line is a pure function; the files
// are written through a temporary file beside them, each put in its place
// in one step and keeping its attributes, so that at every moment
// C:\AUTOEXEC.BAT holds the old content or the new one whole, and
// C:\AUTOEXEC.OLD a whole file. The whole rewrite holds the lock of
// C:\AUTOEXEC.BAT (platform/platform.h), so that no SET line that
// setuservar appends at the same time is lost.
#ifndef TVX_ASSISTANT_REWRITE_H
#define TVX_ASSISTANT_REWRITE_H

#include <string>

// Changes one line as read (with its line feed, if it had one) when it
// holds the entry (lower case) and "path" outside a remark: the first
// occurrence of the entry goes with the rest of its path element and one
// neighbouring ";", and the result, wholly in lower case, ends with a line
// feed. Returns 1 with the result in `out`, 0 when the line stays as it is.
int rewrite_path_line(const std::string& line, const std::string& entry, std::string* out);

// What rewrite_autoexec_files did.
enum {
    REWRITE_DONE = 0,         // the backup was made and the file rewritten
    REWRITE_NOTHING = 1,      // nothing to change: nothing was touched
    REWRITE_UNREADABLE = -1,  // the file could not be read: nothing was touched
    REWRITE_NO_BACKUP = -2,   // the backup could not be made: nothing changed
    REWRITE_NOT_WRITTEN = -3, // the new file could not be written: the file is
                              // as it was, and the backup holds its copy
    REWRITE_REFUSED = -4,     // the file is read-only or its lock stayed taken:
                              // nothing was touched
};

// Receives the trace lines.
typedef void (*rewrite_trace)(const char* text);

// The rewrite on the files `bat` and `backup` for the earlier installation
// `directory`. The entry to remove comes from the TVXHOME set line of
// `bat`; nothing happens unless the file's PATH value mentions
// `directory`. The two trace lines of the values found come first; a
// failure adds one line that names the file that failed and why. A
// read-only file or backup is refused (REWRITE_REFUSED, REWRITE_NO_BACKUP)
// before anything is written.
int rewrite_autoexec_files(const char* bat, const char* backup, const char* directory,
                           rewrite_trace trace);

// The rewrite of C:\AUTOEXEC.BAT, traces on standard output.
int rewrite_autoexec_path(const char* directory);

#endif
