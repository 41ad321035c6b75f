// Path record, text functions and file utilities of the runtime library.
// The path and text functions work in fixed module areas (see
// lib/fileutil.h); the file utilities reach the file system only through
// the platform layer and turn every run-time error into a library file code.
#include "lib/fileutil.h"

#include "lib/dirfuns.h"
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

// A blank is any character from 1 to 32; 128 and up are ordinary text.
bool is_blank(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 1 && u <= 32;
}

char upper_of(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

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
    // Built aside first, so that dest may be the source itself.
    std::string result;
    std::size_t pattern_length = std::strlen(pattern);
    const char* rest = source;
    if (pattern_length > 0) {
        while (const char* hit = std::strstr(rest, pattern)) {
            result.append(rest, static_cast<std::size_t>(hit - rest));
            result += replacement;
            rest = hit + pattern_length;
        }
    }
    result += rest;
    std::memcpy(dest, result.c_str(), result.size() + 1);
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
    for (char* p = text; *p; ++p)
        *p = upper_of(*p);
    return text;
}

int text_compare_nocase(const char* a, const char* b) {
    // The same result as strcmp of upper-cased copies, without the copies.
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(upper_of(*a));
        unsigned char y = static_cast<unsigned char>(upper_of(*b));
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            return 0;
    }
}

const char* text_find_nocase(const char* text, const char* pattern) {
    for (const char* start = text;; ++start) {
        const char* t = start;
        const char* p = pattern;
        while (*p && upper_of(*t) == upper_of(*p)) {
            ++t;
            ++p;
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

int file_check(const char* path) {
    if (!path)
        return FERR_FAILED;
    return plat_file_kind(path) == PLAT_FILE ? 0 : FERR_FAILED;
}

FILE* file_open(const char* path, const char* mode) {
    if (!path || !mode)
        return nullptr;
    return plat_fopen(path, mode);
}

int file_copy(const char* source, const char* destination) {
    if (file_check(source) != 0)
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
    int rc = plat_rename(source, destination);
    if (rc == 0)
        return 0;
    if (rc != EXDEV)
        return FERR_DESTINATION;
    // A copy that fails half-way leaves no partial file behind, but only a
    // file this move created is ever removed.
    bool destination_was_missing = plat_file_kind(destination) == PLAT_MISSING;
    if (file_copy(source, destination) != 0) {
        if (destination_was_missing)
            plat_remove(destination);
        return FERR_DESTINATION;
    }
    // The source itself, not as a pattern: a name holding `*` or `?` must
    // not take other files with it.
    plat_remove(source);
    return 0;
}

int file_chmod(const char* path, int mode) {
    if (!path)
        return FERR_FAILED;
    int rc = plat_chmod(path, mode);
    return rc == 0 ? 0 : map_errno(rc);
}

int file_remove(const char* path) {
    if (!path)
        return 0;
    if (std::strpbrk(path, "?*")) {
        dir_list* listing = dir_open(path);
        while (const char* name = dir_next(listing))
            plat_remove(name);
        dir_close(listing);
    } else {
        plat_remove(path);
    }
    return 0;
}

int file_try_mkdir(const char* path) {
    int rc = file_dir_make(path);
    if (rc == 0)
        file_dir_remove(path);
    return rc;
}

int file_dir_check(const char* path) {
    std::string dir;
    int rc = prepare_directory(path, false, &dir);
    if (rc != 0)
        return rc;
    // "C:" names the drive's root, which the status asks for as "C:\".
    if (!dir.empty() && dir.back() == ':')
        dir += '\\';
    return plat_file_kind(dir.c_str()) == PLAT_DIRECTORY ? 0 : FERR_FAILED;
}

int file_dir_has_entries(const char* path) {
    std::string dir;
    int rc = prepare_directory(path, true, &dir);
    if (rc == 0)
        rc = file_dir_check(dir.c_str());
    if (rc != 0)
        return rc;
    std::string pattern = dir + "\\" + "*.*";
    dir_list* listing = dir_open(pattern.c_str());
    bool found = dir_next(listing) != nullptr;
    dir_close(listing);
    return found ? 1 : 0;
}

int file_dir_make(const char* path) {
    std::string dir;
    int rc = prepare_directory(path, false, &dir);
    if (rc != 0)
        return rc;
    return plat_mkdir(dir.c_str()) == 0 ? 0 : FERR_MKDIR;
}

char* file_dir_current(char* buffer) {
    buffer[0] = '\0';
    dir_cwd_name(buffer);
    if (buffer[0] != '\0' && text_last_char(buffer) != '\\')
        std::strcat(buffer, "\\");
    return buffer;
}

int file_dir_change(const char* path) {
    std::string dir;
    int rc = prepare_directory(path, false, &dir);
    if (rc != 0)
        return rc;
    rc = plat_chdir(dir.c_str());
    return rc == 0 ? 0 : map_errno(rc);
}

int file_dir_remove(const char* path) {
    std::string dir;
    int rc = prepare_directory(path, true, &dir);
    if (rc == 0)
        rc = file_dir_check(dir.c_str());
    if (rc != 0)
        return rc;
    // Only the names `*.*` lists, and only as files: subdirectories, names
    // without a dot and files that refuse removal stay, and the removal of
    // the directory then fails.
    std::string pattern = dir + "\\" + "*.*";
    file_remove(pattern.c_str());
    rc = plat_rmdir(dir.c_str());
    return rc == 0 ? 0 : map_errno(rc);
}

const char* file_read_line(FILE* in) {
    char buffer[LINE_AREA_SIZE];
    std::memset(buffer, 0, sizeof buffer);
    if (in && !std::fgets(buffer, sizeof buffer, in))
        buffer[0] = '\0';
    std::size_t n = std::strlen(buffer);
    while (n > 0 && is_blank(buffer[n - 1]))
        --n;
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
