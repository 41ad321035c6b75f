// The suite's reader of C:\AUTOEXEC.BAT, shared by instassist and
// setuservar: the line grammar of its two modes (SET lines and PATH lines)
// and the reader that applies it to a file, with the A-to-Z case helpers
// both programs use on what it returns.
#ifndef TVX_ASSISTANT_AUTOEXEC_H
#define TVX_ASSISTANT_AUTOEXEC_H

#include <cstddef>

// The file the suite reads and changes, and the backup of the PATH rewrite.
#define AUTOEXEC_PATH "C:\\AUTOEXEC.BAT"
#define AUTOEXEC_BACKUP "C:\\AUTOEXEC.OLD"

// Reader modes: a variable from SET lines, the search path from PATH lines.
// Any mode other than AUTOEXEC_PATH_MODE is set mode.
enum { AUTOEXEC_SET_MODE = 1, AUTOEXEC_PATH_MODE = 2 };
// Reader result when the file does not open or no value was found.
enum { AUTOEXEC_NOT_FOUND = -3 };
// Size of the line and value buffers: a read takes at most 511 characters.
enum { AUTOEXEC_LINE_SIZE = 512 };

// The file is text of the OEM code page: these fold the letters A to Z
// only, and never the second byte of a double-byte character of that page.
// Letters A to Z only, in place; other characters stay.
void autoexec_to_lower(char* text);
void autoexec_to_upper(char* text);
// Letters A to Z only, over `length` bytes, zero bytes included.
void autoexec_lower_bytes(char* text, std::size_t length);
// 1 when the texts are equal but for the case of the letters A to Z.
int autoexec_equal_nocase(const char* a, const char* b);

// Tests one line (one piece as read) against the grammar of the mode.
// `lower_name` is the variable name in lower case ("path" in path mode).
// Returns 1 when the line is taken and leaves its value (possibly empty,
// in the letter case of the line) in `value`, which holds `size` bytes;
// returns 0 and leaves `value` alone otherwise.
int autoexec_take_line(const char* line, const char* lower_name, int mode, char* value,
                       std::size_t size);

// Reads the value of `name` from the text file `path`: the last taken line
// decides. Returns 0 with the value in upper case in `value` (at least
// AUTOEXEC_LINE_SIZE bytes), or AUTOEXEC_NOT_FOUND with `value` empty.
int read_autoexec_file(const char* path, const char* name, char* value, int mode);

// read_autoexec_file on C:\AUTOEXEC.BAT.
int read_autoexec_value(const char* name, char* value, int mode);

#endif
