// Path record, text functions and file utilities of the runtime library.
// The path and text functions work in fixed module areas (see
// lib/fileutil.h); the file utilities reach the file system only through
// the platform layer and turn every run-time error into a library file code.
#include "lib/fileutil.h"

#include "lib/tvxerr.h"

#include <cstring>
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
    std::memset(cut_area, 0, sizeof cut_area);
    // A range that ends at the length takes the terminator along.
    std::memcpy(cut_area, text + low, static_cast<std::size_t>(high - low + 1));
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
// false for a longer path or a split code.
static bool split_into(path_parts* parts, const char* path) {
    if (!path || bounded_length(path, PATH_FULL_MAX + 1) > PATH_FULL_MAX)
        return false;
    std::strcpy(parts->full, path);
    return path_split(parts) == 0;
}

const char* path_component(const char* path, int kind) {
    component_text[0] = '\0';
    if (!split_into(&component_parts, path))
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
