// The fallback of setuservar: the SET line that it appends to
// C:\AUTOEXEC.BAT when the registry key Environment does not open.
#ifndef TVX_SETTER_SETLINE_H
#define TVX_SETTER_SETLINE_H

#include <cstddef>

// Size of the line buffer: "SET name=value\n" must fit with its zero.
enum { SET_LINE_SIZE = 512 };
// Results of format_set_line.
enum { SET_LINE_OK = 0, SET_LINE_BAD_CHARACTER = 1, SET_LINE_TOO_LONG = 2 };

// Forms "SET name=value\n" in `line` (`size` bytes). A name or value that
// holds a carriage return, a line feed or a Ctrl-Z would put further
// commands into a boot script, and a line that does not fit would be cut:
// both are refused, with `line` left empty.
int format_set_line(const char* name, const char* value, char* line, std::size_t size);

// Receives the message of refused input or of a file that could not be
// changed: one whole text, with its line ends, as the program prints it.
typedef void (*setline_report)(const char* text);

// Appends the SET line for name and value to the text file `path`, unless
// the file already sets the variable to the same value (letter case
// ignored); returns 0 when the line is there. The line always starts on a
// line of its own. The whole work, from the read to the replacement, is
// done under the file's lock (platform/platform.h), so that two runs at
// once both find their line in the file; the file with the line is written
// whole to a temporary file of the run beside `path` and takes the file's
// place in one step, keeping its attributes, so the file holds its old
// bytes or the new ones, never a cut line, whatever fails and wherever the
// program is stopped. Refused input, a read-only file, a file that holds a
// Ctrl-Z before its last byte (readers stop there and would never see the
// line), a lock that stays taken and a file that cannot be read, written
// or replaced hand one message that says why to `report`, leave the file
// as it was and return -1; a line that is there reports nothing.
int append_autoexec_set_at(const char* path, const char* name, const char* value,
                           setline_report report);

// append_autoexec_set_at on C:\AUTOEXEC.BAT.
int append_autoexec_set(const char* name, const char* value, setline_report report);

#endif
