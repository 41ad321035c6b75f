// Path, text and file functions of the runtime library.
//
// A path is taken apart into a fixed-width record (drive, directory, name,
// extension) with a library file code for every field that does not fit; a
// small family of text functions cuts a text at the n-th or last occurrence
// of a character. On top of them sit the file and directory operations:
// existence tests, whole-file and byte-range copies, moves across devices,
// removal by wildcard, directory creation, change and removal, and text
// line reading and writing. Every operation that can fail returns a library
// file code of lib/tvxerr.h (0 for success); nothing here prints or reports.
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
// copies source unchanged. Returns dest.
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

#endif
