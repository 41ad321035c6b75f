// Variable expansion: `$NAME` and `?NAME` references in fields and texts.
//
// A field is a character area of a stated length, padded on the right with
// blanks and without terminator; a text is a terminated string in a buffer
// of a stated size. Wherever this layer measures or trims, every character
// with a code from 0 to 32 is a blank, and the significant part of a field
// ends at its last non-blank character (or at an earlier terminator).
//
// expchaine replaces `$NAME`, `$(NAME)`, `${NAME}` by the value of the
// variable NAME (get_variable) and `?NAME`, `?(NAME)`, `?{NAME}` by the
// value of the path variable NAME (get_path_variable); `$$` and `??` stand
// for one `$` and one `?`. Values that hold references are expanded in turn.
// An undefined name is reported and replaced by a substitute built from the
// variable TVXNULL ("Undefined_NAME" when TVXNULL is undefined too).
//
// After any status other than 0 and EXP_UNDEFINED the field keeps what it
// held before the call.
#ifndef TVX_LIB_EXPAND_H
#define TVX_LIB_EXPAND_H

// is_list_separator and the shortened texts of messages and traces.
#include "lib/chartext.h"

#include <string>

// Status codes of the expansion and of the file search (lib/forfile).
enum {
    EXP_NO_LISTING = -12,    // no open listing, or the listing is exhausted
    EXP_NOT_FOUND = -21,     // the file or directory does not exist
    EXP_SYNTAX = -31,        // `(` or `{` after `$` or `?` without its closing bracket
    EXP_NO_ROOM = -32,       // the result does not fit the field or buffer
    EXP_NO_MEMORY = -41,     // no scratch block was available
    EXP_TOO_LONG = -42,      // the input is longer than the operation's work area
    EXP_UNDEFINED = -43,     // a reference was undefined; its substitute was used
    EXP_QUESTION_LAST = -44, // a `?` reference in the last component of a path
    EXP_TOO_DEEP = -45       // values refer to each other too deeply or too often
};

// How many values may be expanded inside one another. A value that refers
// back to itself, directly or through others, ends here with EXP_TOO_DEEP.
enum { EXP_DEPTH_MAX = 24 };
// One expansion scans at most EXP_WORK_MAX input characters, nested values
// included, whatever the length of its field: values that fan out into
// more references than that (each expanding to little or nothing) end with
// EXP_TOO_DEEP instead of taking exponential time, while an expansion
// whose whole work is small gives its result in a field of any length.
enum { EXP_WORK_MAX = 65536 };

// Expands the field in place. Status 0, EXP_UNDEFINED, EXP_SYNTAX,
// EXP_NO_ROOM, EXP_NO_MEMORY or EXP_TOO_DEEP. The result holds at most
// length - 1 characters, followed by blanks to the full length.
void expchaine(char* field, int* status, int length);

// expchaine, then path folding: every run of `/` and `\` becomes one `\`,
// and one "./" is dropped after each separator skipped; a network name
// `\\server\share` (or `//server/share`) keeps its two leading separators
// at the start of the text and of each element of a directory list (after
// a blank, a comma or a semicolon). A failed folding (no memory) leaves the
// expanded text unfolded.
void expand_path(char* field, int* status, int length);
// The path folding of expand_path alone, on a field in place: 0, or
// EXP_NO_MEMORY with the field unchanged.
int expand_fold(char* field, int length);

// The same on a terminated text in a buffer of `size` bytes; the result is
// terminated and holds at most size - 1 characters. Returns the status.
int expand_text(char* buffer, int size);
// With path folding; a text of size - 1 characters or more gives
// EXP_TOO_LONG and is left alone.
int expand_path_text(char* buffer, int size);

// Copies the significant part of the source field into the destination,
// pads it with blanks and expands it there (expand_copy: expchaine,
// expand_path_copy: expand_path). A source longer than the destination
// gives EXP_NO_ROOM and leaves the destination untouched.
void expand_copy(const char* source, int source_length, char* dest, int dest_length, int* status);
void expand_path_copy(const char* source, int source_length, char* dest, int dest_length,
                      int* status);

// Length of the significant part of a field: up to its first terminator
// within `length`, without the blanks (codes 0 to 32) at its end.
int field_length(const char* field, int length);
// The significant part of a field as a text of its own.
std::string field_text(const char* field, int length);
// Fills field[from .. length - 1] with blanks.
void field_pad(char* field, int from, int length);
// Cuts the blanks (codes 1 to 32) off the end of a terminated text in place.
void field_trim_end(char* text);

#endif
