// Path record, text functions and file utilities of the runtime library.
// The path and text functions work in fixed module areas (see
// lib/fileutil.h); the file utilities reach the file system only through
// the platform layer and turn every run-time error into a library file code.
#include "lib/fileutil.h"

#include "lib/chartext.h"
#include "lib/dirfuns.h"
#include "lib/malloc.h"
#include "lib/tvxerr.h"
#include "platform/platform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The result area of the cutting functions.
char cut_area[TEXT_CUT_MAX + 1];

// The records and the assembly area of path_component and path_tilde_name.
path_parts component_parts;
path_parts tilde_parts;
char component_text[PATH_FULL_MAX + 1];

// Length of a text that need not be terminated within max characters.
std::size_t bounded_length(const char* text, std::size_t max) {
    std::size_t n = 0;
    while (n < max && text[n] != '\0')
        ++n;
    return n;
}

// Copies n characters and a terminator into a field of the record.
void store_field(char* field, const char* from, std::size_t n) {
    std::memcpy(field, from, n);
    field[n] = '\0';
}

// Appends a terminated field to dest (capacity max characters), never past it.
void append_field(char* dest, std::size_t* used, std::size_t max, const char* field,
                  std::size_t field_max) {
    std::size_t n = bounded_length(field, field_max);
    if (n > max - *used)
        n = max - *used;
    std::memcpy(dest + *used, field, n);
    *used += n;
    dest[*used] = '\0';
}

} // namespace

// ---------------------------------------------------------------- texts

int text_find_nth(const char* text, char c, int n) {
    if (!text || c == '\0')
        return -1;
    int found = -1;
    int seen = 0;
    for (int i = 0; text[i] != '\0'; ++i) {
        if (text[i] != c)
            continue;
        found = i;
        if (n >= 1 && ++seen == n)
            return i;
    }
    return n >= 1 ? -1 : found;
}

const char* text_substring(const char* text, int a, int b) {
    std::size_t length = text ? bounded_length(text, TEXT_CUT_MAX + 1) : 0;
    if (length == 0 || length > TEXT_CUT_MAX)
        return nullptr;
    int c = static_cast<int>(length);
    if (a == -1)
        a = c;
    if (b == -1)
        b = c;
    if (a < 0 || b < 0 || a > c || b > c)
        return nullptr;
    int low = a < b ? a : b;
    int high = a < b ? b : a;
    // A range that ends at the length takes the terminator along. Moved
    // before the rest of the area is cleared: the text may be an earlier
    // result that lies in the area itself.
    std::size_t n = static_cast<std::size_t>(high - low + 1);
    std::memmove(cut_area, text + low, n);
    std::memset(cut_area + n, 0, sizeof cut_area - n);
    return cut_area;
}

const char* text_upto(const char* text, char c, int n) {
    int i = text_find_nth(text, c, n);
    return i < 0 ? nullptr : text_substring(text, 0, i);
}

const char* text_from(const char* text, char c, int n) {
    int i = text_find_nth(text, c, n);
    return i < 0 ? nullptr : text_substring(text, i, -1);
}

const char* text_before(const char* text, char c, int n) {
    int i = text_find_nth(text, c, n);
    return i <= 0 ? nullptr : text_substring(text, 0, i - 1);
}

const char* text_after(const char* text, char c, int n) {
    int i = text_find_nth(text, c, n);
    return i < 0 ? nullptr : text_substring(text, i + 1, -1);
}

void text_copy_bounded(char* dest, const char* source, std::size_t size) {
    if (size == 0)
        return;
    std::memset(dest, 0, size);
    if (source)
        std::memcpy(dest, source, bounded_length(source, size - 1));
}

char* text_replace_all(char* dest, const char* source, const char* pattern,
                       const char* replacement) {
    // Built in dest itself, without a work area that could run out. When
    // dest is the source and the text grows, the source is first moved to
    // the end of the result's room: the result is then written from the
    // start, never past what is still to be read.
    std::size_t length = std::strlen(source);
    std::size_t pattern_length = std::strlen(pattern);
    std::size_t replacement_length = std::strlen(replacement);
    const char* rest = source;
    if (pattern_length > 0 && dest == source && replacement_length > pattern_length) {
        std::size_t hits = 0;
        for (const char* hit = std::strstr(source, pattern); hit;
             hit = std::strstr(hit + pattern_length, pattern))
            ++hits;
        std::size_t growth = hits * (replacement_length - pattern_length);
        std::memmove(dest + growth, source, length + 1);
        rest = dest + growth;
    }
    char* out = dest;
    if (pattern_length > 0) {
        while (const char* hit = std::strstr(rest, pattern)) {
            std::size_t before = static_cast<std::size_t>(hit - rest);
            std::memmove(out, rest, before);
            out += before;
            std::memcpy(out, replacement, replacement_length);
            out += replacement_length;
            rest = hit + pattern_length;
        }
    }
    std::memmove(out, rest, std::strlen(rest) + 1);
    return dest;
}

char text_last_char(const char* text) {
    if (!text || text[0] == '\0')
        return 0;
    return text[std::strlen(text) - 1];
}

char text_set_last_char(char* text, char c) {
    if (!text || text[0] == '\0')
        return 0;
    text[std::strlen(text) - 1] = c;
    return c;
}

char* text_upper(char* text) {
    text_fold_upper(text, std::strlen(text));
    return text;
}

int text_compare_nocase(const char* a, const char* b) {
    // The same result as strcmp of upper-cased copies, without the copies.
    return text_compare_folded(a, b);
}

const char* text_find_nocase(const char* text, const char* pattern) {
    // Only where a character starts: the second byte of a double-byte
    // character starts no match, and is compared as it is.
    bool double_byte = plat_has_lead_bytes(PLAT_CP_ANSI) != 0;
    for (const char* start = text;; start += char_size_in(start, double_byte)) {
        const char* t = start;
        const char* p = pattern;
        while (*p) {
            std::size_t n = char_size_in(p, double_byte);
            if (n == 1 ? upper_of(*t) != upper_of(*p) : std::strncmp(t, p, n) != 0)
                break;
            t += n;
            p += n;
        }
        if (*p == '\0')
            return start;
        if (*start == '\0')
            return nullptr;
    }
}

char* text_find_nocase(char* text, const char* pattern) {
    return const_cast<char*>(text_find_nocase(static_cast<const char*>(text), pattern));
}

const char* text_value_after(const char* text) {
    const char* p = std::strchr(text, '=');
    if (!p)
        return nullptr;
    for (++p; is_blank(*p); ++p) {
    }
    return p;
}

int text_is_digits(const char* text) {
    if (!text)
        return 0;
    for (; *text; ++text)
        if (*text < '0' || *text > '9')
            return 0;
    return 1;
}

int text_is_hex(const char* text) {
    if (!text)
        return 0;
    for (; *text; ++text) {
        char c = *text;
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex)
            return 0;
    }
    return 1;
}

// ---------------------------------------------------------------- paths

int path_split(path_parts* parts) {
    char work[PATH_FULL_MAX + 1];
    store_field(work, parts->full, bounded_length(parts->full, PATH_FULL_MAX));
    const char* cursor = work;

    // The cut area changes with every call, so each piece is stored (or
    // measured) before the next cut.
    const char* piece = text_upto(cursor, ':', 1);
    if (piece) {
        std::size_t n = std::strlen(piece);
        if (n > PATH_DRIVE_MAX)
            return FERR_DRIVE;
        store_field(parts->drive, piece, n);
        cursor += n;
    } else {
        parts->drive[0] = '\0';
    }

    piece = text_upto(cursor, '\\', -1);
    if (piece) {
        std::size_t n = std::strlen(piece);
        if (n > PATH_DIR_MAX)
            return FERR_DIRECTORY;
        store_field(parts->directory, piece, n);
        cursor += n;
    } else {
        parts->directory[0] = '\0';
    }

    // Looked for only after the last backslash: a dot in a directory name
    // never starts the extension.
    std::size_t extension_length = 0;
    piece = text_from(cursor, '.', -1);
    if (piece) {
        extension_length = std::strlen(piece);
        if (extension_length > PATH_EXT_MAX)
            return FERR_EXTENSION;
        store_field(parts->extension, piece, extension_length);
    } else {
        parts->extension[0] = '\0';
    }

    std::size_t name_length = std::strlen(cursor) - extension_length;
    if (name_length > PATH_NAME_MAX)
        return FERR_NAME;
    store_field(parts->name, cursor, name_length);
    return 0;
}

int path_join(path_parts* parts) {
    std::size_t used = 0;
    parts->full[0] = '\0';
    append_field(parts->full, &used, PATH_FULL_MAX, parts->drive, PATH_DRIVE_MAX);
    append_field(parts->full, &used, PATH_FULL_MAX, parts->directory, PATH_DIR_MAX);
    append_field(parts->full, &used, PATH_FULL_MAX, parts->name, PATH_NAME_MAX);
    append_field(parts->full, &used, PATH_FULL_MAX, parts->extension, PATH_EXT_MAX);
    return 0;
}

// Copies a path of at most 610 characters into a record and splits it;
// false for a longer path or a split code. The path may be an earlier
// result that lies in the record itself.
static bool split_into(path_parts* parts, const char* path) {
    std::size_t length = path ? bounded_length(path, PATH_FULL_MAX + 1) : PATH_FULL_MAX + 1;
    if (length > PATH_FULL_MAX)
        return false;
    std::memmove(parts->full, path, length + 1);
    return path_split(parts) == 0;
}

const char* path_component(const char* path, int kind) {
    // Split before the assembly area is cleared: the path may be an earlier
    // result assembled there.
    bool split = split_into(&component_parts, path);
    component_text[0] = '\0';
    if (!split)
        return component_text;
    std::size_t used = 0;
    switch (kind) {
    case PATH_DRIVE:
        return component_parts.drive;
    case PATH_DRIVE_DIR:
        append_field(component_text, &used, PATH_FULL_MAX, component_parts.drive, PATH_DRIVE_MAX);
        append_field(component_text, &used, PATH_FULL_MAX, component_parts.directory, PATH_DIR_MAX);
        return component_text;
    case PATH_DIR:
        return component_parts.directory;
    case PATH_NAME_EXT:
        append_field(component_text, &used, PATH_FULL_MAX, component_parts.name, PATH_NAME_MAX);
        append_field(component_text, &used, PATH_FULL_MAX, component_parts.extension, PATH_EXT_MAX);
        return component_text;
    case PATH_NAME:
        return component_parts.name;
    case PATH_EXT:
        return component_parts.extension;
    default:
        return component_text;
    }
}

const char* path_tilde_name(const char* path) {
    if (!split_into(&tilde_parts, path)) {
        tilde_parts.full[0] = '\0';
        return tilde_parts.full;
    }
    if (tilde_parts.name[0] == '\0')
        std::strcpy(tilde_parts.name, "~");
    else
        tilde_parts.name[0] = '~';
    path_join(&tilde_parts);
    return tilde_parts.full;
}

// ---------------------------------------------------------- file utilities

namespace {

// Copies go through one buffer of this size, whatever the file size.
enum { COPY_BUFFER_SIZE = 2048 };

// The line area of file_read_line.
enum { LINE_AREA_SIZE = 1024 };
char line_area[LINE_AREA_SIZE];

// A stream this module opened, closed on every way out.
struct stream_closer {
    void operator()(FILE* f) const {
        plat_fclose(f);
    }
};
typedef std::unique_ptr<FILE, stream_closer> owned_stream;

// The copy buffer, from the standard heap so that a shortage is a code.
struct heap_releaser {
    void operator()(char* p) const {
        std::free(p);
    }
};
typedef std::unique_ptr<char, heap_releaser> copy_buffer;

copy_buffer new_copy_buffer() {
    return copy_buffer(static_cast<char*>(std::malloc(COPY_BUFFER_SIZE)));
}

// The current directory in full, without the 128-byte limit of
// file_dir_current: a name cut to fit would name another directory.
bool current_directory(std::string* out) {
    char buffer[PATH_FULL_MAX + 2];
    if (plat_getcwd(buffer, sizeof buffer) != 0)
        return false;
    if (std::strlen(buffer) > PATH_FULL_MAX)
        return false;
    *out = buffer;
    return true;
}

// The preparation the directory operations share: a null or empty path
// gives FERR_FAILED (or, when allowed, the current directory), and one
// trailing backslash is dropped.
int prepare_directory(const char* path, bool empty_is_current, std::string* out) {
    if (!path || path[0] == '\0') {
        if (!empty_is_current || !current_directory(out))
            return FERR_FAILED;
    } else {
        *out = path;
    }
    if (!out->empty() && out->back() == '\\')
        out->pop_back();
    return 0;
}

} // namespace

// The operations below run their bodies under mem_guard: the work texts
// of this module and of the platform layer come from the standard heap, and
// a shortage there is FERR_NO_MEMORY (or the operation's "no" answer),
// never an exception.

namespace {

// file_check without the guard: a shortage goes on to the caller's.
int check_file(const char* path) {
    if (!path)
        return FERR_FAILED;
    return plat_file_kind(path) == PLAT_FILE ? 0 : FERR_FAILED;
}

} // namespace

int file_check(const char* path) {
    return mem_guard(FERR_FAILED, [&] { return check_file(path); });
}

FILE* file_open(const char* path, const char* mode) {
    if (!path || !mode)
        return nullptr;
    return mem_guard(nullptr, [&] { return plat_fopen(path, mode); });
}

namespace {

int copy_file(const char* source, const char* destination) {
    if (check_file(source) != 0)
        return FERR_SOURCE;
    copy_buffer buffer = new_copy_buffer();
    if (!buffer)
        return FERR_NO_MEMORY;
    owned_stream in(plat_fopen(source, "rb"));
    if (!in)
        return FERR_SOURCE;
    if (!destination)
        return FERR_DESTINATION;
    owned_stream out(plat_fopen(destination, "w+b"));
    if (!out)
        return FERR_DESTINATION;

    // Write failures are codes: file_move removes the source only after a
    // copy that is known to be whole.
    int rc = 0;
    while (rc == 0 && !std::feof(in.get())) {
        std::size_t got = 0;
        int read_rc = plat_fread(in.get(), buffer.get(), COPY_BUFFER_SIZE, &got);
        if (got > 0 && plat_fwrite(out.get(), buffer.get(), got) != 0)
            rc = FERR_DESTINATION;
        else if (read_rc != 0)
            rc = FERR_SOURCE;
    }
    if (plat_fclose(out.release()) != 0 && rc == 0)
        rc = FERR_DESTINATION;
    return rc;
}

} // namespace

int file_copy(const char* source, const char* destination) {
    return mem_guard(FERR_NO_MEMORY, [&]() -> int { return copy_file(source, destination); });
}

int file_copy_range(FILE* in, FILE* out, long first, long last) {
    if (!in)
        return FERR_SOURCE;
    if (!out)
        return FERR_DESTINATION;
    if (first < 0 || (last != -1 && first > last))
        return FERR_FAILED;
    if (std::fseek(in, first, SEEK_SET) != 0)
        return FERR_SOURCE;
    copy_buffer buffer = new_copy_buffer();
    if (!buffer)
        return FERR_NO_MEMORY;

    for (;;) {
        long position = std::ftell(in);
        if (position < 0)
            return FERR_SOURCE;
        std::size_t want = COPY_BUFFER_SIZE;
        if (last != -1 && position + COPY_BUFFER_SIZE > last)
            want = static_cast<std::size_t>(last - position + 1);
        // What was read is written, not how far the position moved: on a
        // text stream the two differ, and the buffer holds only what was read.
        std::size_t got = 0;
        int read_rc = plat_fread(in, buffer.get(), want, &got);
        if (got > 0 && plat_fwrite(out, buffer.get(), got) != 0)
            return FERR_DESTINATION;
        if (read_rc != 0)
            return FERR_SOURCE;
        if (std::feof(in) || got == 0)
            break;
        if (last != -1 && std::ftell(in) > last)
            break;
    }
    return 0;
}

int file_move(const char* source, const char* destination) {
    if (!source || !destination)
        return FERR_DESTINATION;
    return mem_guard(FERR_NO_MEMORY, [&]() -> int {
        int rc = plat_rename(source, destination);
        if (rc == 0)
            return 0;
        if (rc != EXDEV)
            return FERR_DESTINATION;
        // A copy that fails half-way leaves no partial file behind, but only a
        // file this move created is ever removed.
        bool destination_was_missing = plat_file_kind(destination) == PLAT_MISSING;
        int copied = file_copy(source, destination);
        if (copied != 0) {
            if (destination_was_missing)
                plat_remove(destination);
            return copied == FERR_NO_MEMORY ? FERR_NO_MEMORY : FERR_DESTINATION;
        }
        // The source itself, not as a pattern: a name holding `*` or `?` must
        // not take other files with it.
        plat_remove(source);
        return 0;
    });
}

int file_chmod(const char* path, int mode) {
    if (!path)
        return FERR_FAILED;
    int rc = mem_guard(ENOMEM, [&] { return plat_chmod(path, mode); });
    return rc == 0 ? 0 : rc == ENOMEM ? FERR_NO_MEMORY : map_errno(rc);
}

namespace {

// Removes one file, as the run time does, whatever the outcome; false only
// when the request could not even be made for lack of memory.
bool remove_file(const char* path) {
    return mem_guard(false, [&] {
        plat_remove(path);
        return true;
    });
}

} // namespace

int file_remove(const char* path) {
    if (!path)
        return 0;
    // Failed removals are not reported; a listing that ran short of memory,
    // or a removal that could not be asked for, is.
    bool asked_all = true;
    if (std::strpbrk(path, "?*")) {
        dir_list* listing = dir_open(path);
        asked_all = !listing->short_of_memory;
        while (const char* name = dir_next(listing))
            asked_all = remove_file(name) && asked_all;
        dir_close(listing);
    } else {
        asked_all = remove_file(path);
    }
    return asked_all ? 0 : FERR_NO_MEMORY;
}

int file_try_mkdir(const char* path) {
    int rc = file_dir_make(path);
    // A probe that could not be removed for lack of memory is told.
    if (rc == 0 && file_dir_remove(path) == FERR_NO_MEMORY)
        return FERR_NO_MEMORY;
    return rc;
}

int file_dir_check(const char* path) {
    return mem_guard(FERR_NO_MEMORY, [&]() -> int {
        std::string dir;
        int rc = prepare_directory(path, false, &dir);
        if (rc != 0)
            return rc;
        // "C:" names the drive's root, which the status asks for as "C:\".
        if (!dir.empty() && dir.back() == ':')
            dir += '\\';
        return plat_file_kind(dir.c_str()) == PLAT_DIRECTORY ? 0 : FERR_FAILED;
    });
}

namespace {

// The preparation of file_dir_has_entries and file_dir_remove: the
// directory (a null or empty path stands for the current one), which must
// be one, and the pattern of the names it lists under `*.*`.
int listed_directory(const char* path, std::string* dir, std::string* pattern) {
    int rc = prepare_directory(path, true, dir);
    if (rc == 0)
        rc = file_dir_check(dir->c_str());
    if (rc == 0)
        *pattern = *dir + "\\" + "*.*";
    return rc;
}

} // namespace

int file_dir_has_entries(const char* path) {
    return mem_guard(FERR_NO_MEMORY, [&]() -> int {
        std::string dir, pattern;
        int rc = listed_directory(path, &dir, &pattern);
        if (rc != 0)
            return rc;
        dir_list* listing = dir_open(pattern.c_str());
        bool found = dir_next(listing) != nullptr;
        bool short_of_memory = listing->short_of_memory != 0;
        dir_close(listing);
        // A name found answers; none found is no answer when names may
        // have been left out.
        return found ? 1 : short_of_memory ? FERR_NO_MEMORY : 0;
    });
}

int file_dir_make(const char* path) {
    return mem_guard(FERR_NO_MEMORY, [&]() -> int {
        std::string dir;
        int rc = prepare_directory(path, false, &dir);
        if (rc != 0)
            return rc;
        return plat_mkdir(dir.c_str()) == 0 ? 0 : FERR_MKDIR;
    });
}

char* file_dir_current(char* buffer) {
    buffer[0] = '\0';
    dir_cwd_name(buffer);
    if (buffer[0] != '\0' && text_last_char(buffer) != '\\')
        std::strcat(buffer, "\\");
    return buffer;
}

int file_dir_change(const char* path) {
    return mem_guard(FERR_NO_MEMORY, [&]() -> int {
        std::string dir;
        int rc = prepare_directory(path, false, &dir);
        if (rc != 0)
            return rc;
        rc = plat_chdir(dir.c_str());
        return rc == 0 ? 0 : map_errno(rc);
    });
}

int file_dir_remove(const char* path) {
    return mem_guard(FERR_NO_MEMORY, [&]() -> int {
        std::string dir, pattern;
        int rc = listed_directory(path, &dir, &pattern);
        if (rc != 0)
            return rc;
        // Only the names `*.*` lists, and only as files: subdirectories, names
        // without a dot and files that refuse removal stay, and the removal of
        // the directory then fails.
        bool removed_listed = file_remove(pattern.c_str()) == 0;
        rc = plat_rmdir(dir.c_str());
        if (rc == 0)
            return 0;
        // What is left may be what a listing short of memory left out.
        return removed_listed ? map_errno(rc) : FERR_NO_MEMORY;
    });
}

const char* file_read_line(FILE* in) {
    char buffer[LINE_AREA_SIZE];
    std::memset(buffer, 0, sizeof buffer);
    if (in && !std::fgets(buffer, sizeof buffer, in))
        buffer[0] = '\0';
    std::size_t n = trimmed_length(buffer, std::strlen(buffer));
    buffer[n] = '\0';
    std::memcpy(line_area, buffer, n + 1);
    return line_area;
}

int file_write_text(FILE* out, const char* text) {
    if (!out)
        return FERR_NAME;
    if (!text)
        return FERR_FAILED;
    std::fputs(text, out);
    return 0;
}

int file_write_newline(FILE* out) {
    if (!out)
        return FERR_NAME;
    std::fputs("\n", out);
    return 0;
}

int file_write_line(FILE* out, const char* text) {
    int rc = file_write_text(out, text);
    if (rc == 0)
        rc = file_write_newline(out);
    return rc;
}
