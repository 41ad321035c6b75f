// The library's view of directories: listings of the entries that match a
// pattern under the library's own name patterns (`*`, `?`, `#`, `##`), the
// existence test built on them, directory tests and creation, and the name
// of the current directory. Paths use `\` as the separator.
#ifndef TVX_LIB_DIRFUNS_H
#define TVX_LIB_DIRFUNS_H

#include <cstdint>

// Longest pattern, listed path or directory path the module handles; a
// longer pattern lists nothing, a longer listed path is left out.
enum { DIR_TEXT_MAX = 127 };
// A listing starts with this many slots and grows by as many at a time.
enum { DIR_SLOT_STEP = 50 };
// Most names one listing holds; further matches are left out.
enum { DIR_MAX_NAMES = 32767 };

// One listing, a temporary tracked block: the record followed by its slots.
struct dir_list {
    std::int16_t capacity; // number of name slots
    std::int16_t count;    // names stored, slots 0 to count - 1
    std::int16_t position; // index of the next name dir_next returns
    // 1 when memory ran out while listing: matching entries were left out
    // (none listed at all when not even the record could be had).
    std::int16_t short_of_memory;
    char** names; // the slots, inside the same block; from count on null
};

// Lists the entries matching the pattern (directory part before the last
// `\`, "." without one). Never null: a missing directory or a blank
// pattern gives an empty listing. When memory runs out the listing keeps
// what it holds and is marked short_of_memory; the shortage is reported
// (by the allocator for the listing's record, as "dir_open: No more
// memory !" for a name or a work text of the platform).
dir_list* dir_open(const char* pattern);
// Names listed, or -1 for a null listing.
int dir_count(const dir_list* list);
// The next listed path, or null at the end or for a null listing. The text
// belongs to the listing until dir_close.
const char* dir_next(dir_list* list);
// 0, or -1 for a null listing.
int dir_close(dir_list* list);
// 1 when dir_open of the pattern lists at least one entry, else 0. A
// pattern whose last component is one plain name (no wildcard) is answered
// by one existence test of the platform, not by a listing.
int dir_exists(const char* pattern);
// As dir_exists, but -1 when memory ran out before any entry was found, so
// that the answer is not known.
int dir_probe(const char* pattern);
// 1 when the name matches the name pattern, else 0; letters A to Z fold.
int name_match(const char* pattern, const char* name);

// The network name at the start of a path, `\\server\share` (either
// separator, doubled before the server): the index of the separator after
// the server name, with *share set to the index where the share name
// starts; 0 when the path does not start with one. Path folding keeps the
// two leading separators of such a name, and no directory of it is ever
// created.
int dir_network_name(const char* path, int length, int* share);

// 1 when the path exists and is a directory, else 0.
int dir_check_directory(const char* path);
// As dir_check_directory, after runs of `/` and `\` became one `\` (the
// two leading separators of a network name kept).
int dir_is_directory(const char* path);
// 0 when created (or when the platform answers EACCES), else -1.
int dir_make(const char* path);
// As dir_make, after runs of `/` and `\` became one `\`.
int dir_make_one(const char* path);
// Creates every missing directory of the path; 0 when all exist at the end.
// The part before the first separator (a drive, or the first directory of
// a relative path) and the server and share of a network name are never
// created.
int dir_make_path(const char* path);
// Fills the buffer (at least DIR_TEXT_MAX bytes) with the current directory
// and returns the address after its last `\`, or null when it holds none.
char* dir_cwd_name(char* buffer);

#endif
