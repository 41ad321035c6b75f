// File search along directory lists, path resolution and existence tests
// after expansion, and a handle-based directory listing.
//
// A directory list is a text whose elements are separated by runs of
// space, comma and semicolon; an element may end in one `/` or `\`. A
// candidate is element + `\` + file name, and it exists when at least one
// directory entry matches it as a name pattern (dir_exists). Texts come as
// terminated texts or as blank-padded fields with their length (see
// lib/expand.h); results are the EXP_ status codes. Traces go to
// trace_report.
#ifndef TVX_LIB_FORFILE_H
#define TVX_LIB_FORFILE_H

#include "lib/dirfuns.h"

enum {
    FORFILE_LIST_MAX = 384,     // longest directory list before expansion
    FORFILE_LIST_FIELD = 768,   // the field the list is expanded in
    FORFILE_PATH_MAX = 127,     // longest path tested by path_exists, longest pattern
    FORFILE_RESOLVE_TEXT = 382, // resolve_path takes texts shorter than this
    FORFILE_RESOLVE_FIELD = 384 // resolve_path_field takes fields shorter than this
};

// A listing owned by the caller: an open listing or null.
typedef dir_list* listing_handle;

// Expands the file field, then tries it in every directory of the list,
// first to last. The file field receives the first candidate that exists
// (status 0), else the candidate of the first directory (EXP_NOT_FOUND; an
// empty list leaves the expanded name). A list of more than 384 characters
// gives EXP_TOO_LONG before anything is expanded.
void search_path_list(const char* list, int list_length, char* file, int file_length, int* status);

// Resolves a text such as "?CFG/site.cfg": the part up to the last
// component holding a `?` is the directory list, the rest the file name
// searched along it. Without such a split the text is expanded and tested.
// The buffer has room for `size` characters and a terminator.
int resolve_path(char* buffer, int size);
// The same for fields; without a split the whole text is expanded into the
// destination, whatever `?` it holds, and tested.
void resolve_path_field(const char* source, int source_length, char* dest, int dest_length,
                        int* status);

// Expands a path of at most 127 characters and tests it: 0 when it exists,
// EXP_NOT_FOUND when not, EXP_NO_ROOM when it is too long.
void path_exists(const char* path, int length, int* status);

// Opens the listing of the names matching the expanded pattern.
void listing_open(listing_handle* handle, const char* pattern, int length, int* status);
// The number of names, or 0 and EXP_NO_LISTING without a listing.
void listing_count(listing_handle handle, int* count, int* status);
// The next name into a blank-padded field; after the last one the listing
// is closed, the handle set to null and the status EXP_NO_LISTING.
void listing_next(listing_handle* handle, char* name, int length, int* status);
// Closes the listing and sets the handle to null; EXP_NO_LISTING without one.
void listing_close(listing_handle* handle, int* status);

#endif
