// Path, text and file functions of the runtime library.
//
// A path is taken apart into a fixed-width record (drive, directory, name,
// extension) with a library file code for every field that does not fit; a
// small family of text functions cuts a text at the n-th or last occurrence
// of a character. On top of them sit the file and directory operations:
// existence tests, whole-file and byte-range copies, moves across devices,
// removal by wildcard, directory creation, change and removal, and text
// line reading and writing. Every operation that can fail returns a library
// file code of lib/tvxerr.h (0 for success), FERR_NO_MEMORY when the heap
// ran out; nothing here prints or reports.
//
// Paths use `\` as the directory separator and `:` after a drive letter.
// Several results point into areas of this module; they stay valid until
// the next call that uses the same area.
#ifndef TVX_LIB_FILEUTIL_H
#define TVX_LIB_FILEUTIL_H

#include <cstddef>
#include <cstdio>

// Capacities of the path record, in characters (each field has one more
// byte for its terminator).
enum {
    PATH_FULL_MAX = 610,
    PATH_DRIVE_MAX = 2,
    PATH_DIR_MAX = 511,
    PATH_NAME_MAX = 63,
    PATH_EXT_MAX = 31
};

// Size of the text area shared by the cutting functions, in characters.
enum { TEXT_CUT_MAX = 1024 };

struct path_parts {
    char full[PATH_FULL_MAX + 1];     // the whole path
    char drive[PATH_DRIVE_MAX + 1];   // "C:" or empty
    char directory[PATH_DIR_MAX + 1]; // with its trailing backslash, or empty
    char name[PATH_NAME_MAX + 1];     // without extension, or empty
    char extension[PATH_EXT_MAX + 1]; // with its leading dot, or empty
};

// Component kinds of path_component.
enum {
    PATH_DRIVE = 0,
    PATH_DRIVE_DIR = 1,
    PATH_DIR = 2,
    PATH_NAME_EXT = 3,
    PATH_NAME = 4,
    PATH_EXT = 5
};

// Splits parts->full into the other four fields. 0, or FERR_DRIVE,
// FERR_DIRECTORY, FERR_EXTENSION or FERR_NAME for the first field that does
// not fit; the fields stored before a failure keep their new values, the
// others their old ones.
int path_split(path_parts* parts);
// Rebuilds parts->full from drive, directory, name and extension; 0.
int path_join(path_parts* parts);
// One component of a path (kind PATH_DRIVE to PATH_EXT), in a module area;
// the empty text for a path longer than 610 characters, a path the split
// refuses, or an unknown kind.
const char* path_component(const char* path, int kind);
// The path with the first character of its name replaced by `~` (an empty
// name becomes "~"), in a module area; the empty text for a path that is
// too long or that the split refuses.
const char* path_tilde_name(const char* path);

// Index of the n-th occurrence of c (n >= 1), or of the last one (n <= 0);
// -1 when there are fewer occurrences or the text is null.
int text_find_nth(const char* text, char c, int n);
// The characters from min(a, b) to max(a, b), both included, in the shared
// cut area; -1 stands for the length. Null for a null or empty text, a text
// longer than 1024 characters, or a position outside 0 to the length.
const char* text_substring(const char* text, int a, int b);
// The cutting functions, at the n-th (or last, n <= 0) occurrence of c, in
// the shared cut area; null when c does not occur often enough or the text
// cannot be cut (see text_substring).
const char* text_upto(const char* text, char c, int n);   // up to c, c included
const char* text_from(const char* text, char c, int n);   // from c, c included
const char* text_before(const char* text, char c, int n); // before c; null when c is first
const char* text_after(const char* text, char c, int n);  // after c; empty when c is last

// Zeroes all size bytes of dest and copies at most size - 1 characters of
// source (null allowed) into it.
void text_copy_bounded(char* dest, const char* source, std::size_t size);
// dest becomes source with every occurrence of pattern replaced; dest must
// have room for the result (it may be source itself). An empty pattern
// copies source unchanged. Needs no memory of its own. Returns dest.
char* text_replace_all(char* dest, const char* source, const char* pattern,
                       const char* replacement);
// The last character of a text, 0 for a null or empty text.
char text_last_char(const char* text);
// Overwrites the last character; returns c, or 0 when the text is null or
// empty and nothing was changed.
char text_set_last_char(char* text, char c);
// Turns a to z into A to Z in place; returns text.
char* text_upper(char* text);
// Compares as strcmp does after turning a to z into A to Z.
int text_compare_nocase(const char* a, const char* b);
// The first occurrence of pattern in text ignoring the case of A to Z, as
// an address inside text, or null.
const char* text_find_nocase(const char* text, const char* pattern);
char* text_find_nocase(char* text, const char* pattern);
// For a text holding `=`: the first character after the first `=` that is
// not blank (the end of the text when only blanks follow). Null for a text
// without `=`.
const char* text_value_after(const char* text);
// 1 when every character is a decimal (hexadecimal) digit, the empty text
// included; 0 otherwise and for a null text.
int text_is_digits(const char* text);
int text_is_hex(const char* text);

// ------------------------------------------------------- file utilities

// 0 when the path names an existing regular file, else FERR_FAILED.
int file_check(const char* path);
// Opens a stream with the run time's mode letters; null on failure.
FILE* file_open(const char* path, const char* mode);
// Copies a whole file byte for byte, the destination created or
// truncated: 0, FERR_SOURCE (no such regular file, cannot be opened or
// read), FERR_DESTINATION (cannot be opened or written) or FERR_NO_MEMORY.
int file_copy(const char* source, const char* destination);
// Copies the bytes at offsets first to last, both included (to the end of
// the input when last is -1), from the input stream to the output stream
// at its current position; both streams stay open. 0, FERR_SOURCE (null or
// unreadable input), FERR_DESTINATION (null or unwritable output),
// FERR_NO_MEMORY, or FERR_FAILED for a range whose start lies after its end
// or before offset 0.
int file_copy_range(FILE* in, FILE* out, long first, long last);
// Renames, or across devices copies and then removes the source; 0, or
// FERR_DESTINATION (FERR_NO_MEMORY when memory ran out) with the source
// left in place.
int file_move(const char* source, const char* destination);
// Sets the permission (PLAT_MODE_READ, PLAT_MODE_WRITE of
// platform/platform.h); 0 or the mapped run-time error.
int file_chmod(const char* path, int mode);
// Removes a file, or every file a wildcard pattern (`*`, `?`) lists; 0
// whatever the removals gave, FERR_NO_MEMORY when the listing ran short of
// memory (names may have been left out).
int file_remove(const char* path);
// Whether a directory can be created there: creates and removes it again;
// the result of file_dir_make, or FERR_NO_MEMORY when the probe could not
// be removed for lack of memory.
int file_try_mkdir(const char* path);
// 0 when the path names an existing directory (one trailing backslash
// allowed; "C:" names the root of the drive), else FERR_FAILED.
int file_dir_check(const char* path);
// 1 when the directory lists names under `*.*`, 0 when none, else the code
// of file_dir_check (FERR_NO_MEMORY when no name was found in a listing
// that ran short of memory). A null or empty path stands for the current
// directory.
int file_dir_has_entries(const char* path);
// Creates one directory: 0, FERR_MKDIR, or FERR_FAILED for a null or
// empty path.
int file_dir_make(const char* path);
// The current directory with a trailing backslash, in a buffer of at least
// 128 bytes (names longer than the buffer are cut); returns the buffer.
char* file_dir_current(char* buffer);
// Changes the current directory: 0, FERR_FAILED for a null or empty path,
// or the mapped run-time error.
int file_dir_change(const char* path);
// Removes the files a directory lists under `*.*` and then the directory,
// not recursively: 0, FERR_FAILED when it is not a directory or still
// holds something, FERR_NO_MEMORY when it still holds something and the
// listing ran short of memory, or the mapped run-time error. A null or
// empty path stands for the current directory.
int file_dir_remove(const char* path);
// One line without its trailing blanks and line end (at most 1023
// characters; the rest of a longer line comes with the next call), in the
// module's line area; the empty text at end of file.
const char* file_read_line(FILE* in);
// Write a text, a line end, or both: 0, FERR_NAME for a null stream,
// FERR_FAILED for a null text.
int file_write_text(FILE* out, const char* text);
int file_write_newline(FILE* out);
int file_write_line(FILE* out, const char* text);

#endif
