// File search along directory lists: trying a file name in each directory
// of an expanded list, resolving paths of the form "?CFG/site.cfg",
// existence tests after expansion, and listings held through a handle.
#include "lib/forfile.h"

#include "lib/chartext.h"
#include "lib/expand.h"
#include "lib/malloc.h"
#include "lib/tvxerr.h"

#include <cstring>
#include <new>
#include <string>

namespace {

void trace(const std::string& text) {
    trace_report(text.c_str());
}

// Copies a text into a field and pads it.
void put_field(char* field, int length, const std::string& text) {
    std::memcpy(field, text.data(), text.size());
    field_pad(field, static_cast<int>(text.size()), length);
}

// Whether the path names an entry (a pattern: whether one matches). A
// test that ran short of memory and found none gives no answer: the
// shortage goes on to the entry point's guard.
bool exists(const std::string& path) {
    int found = dir_probe(path.c_str());
    if (found < 0)
        throw std::bad_alloc();
    return found > 0;
}

// Splits a path text before its file name: the directory list runs up to
// and including the last component that holds a `?`, the file name starts
// after the separator that follows it. False when there is no `?`, or `?`
// stands only in the last component.
bool split_path(const std::string& text, std::string* list, std::string* name) {
    std::size_t end = text.size();
    while (true) {
        std::size_t begin = end;
        while (begin > 0 && !is_path_separator(text[begin - 1]))
            --begin;
        if (text.find('?', begin) < end) {
            if (end == text.size())
                return false;
            *list = text.substr(0, end);
            *name = text.substr(end + 1);
            return true;
        }
        if (begin == 0)
            return false;
        end = begin - 1;
    }
}

void search_list(const char* list, int list_length, char* file, int file_length, int* status) {
    if (list_length > FORFILE_LIST_MAX) {
        *status = EXP_TOO_LONG;
        return;
    }
    expand_path(file, status, file_length);
    if (*status != 0)
        return;
    int name_length = field_length(file, file_length);
    // The file field is overwritten with the result: keep the name apart.
    std::string name(file, static_cast<std::size_t>(name_length));

    char list_field[FORFILE_LIST_FIELD];
    int list_used = 0;
    while (list_used < list_length && list[list_used] != '\0')
        ++list_used;
    std::memcpy(list_field, list, static_cast<std::size_t>(list_used));
    field_pad(list_field, list_used, FORFILE_LIST_FIELD);
    expand_path(list_field, status, FORFILE_LIST_FIELD);
    if (*status != 0)
        return;
    std::string directories = field_text(list_field, FORFILE_LIST_FIELD);

    // The traces are formatted only when someone will see them.
    bool traced = trace_wanted() != 0;
    if (traced)
        trace("SEARCHING for '" + name + "' in '" + shown(directories) + "'");
    std::string first_candidate;
    bool any_element = false;
    std::size_t at = 0, begin, end;
    while (list_next(directories, &at, &begin, &end)) {
        std::string directory = list_directory(directories, begin, end);
        if (static_cast<int>(directory.size() + name.size() + 1) > file_length) {
            *status = EXP_NO_ROOM;
            return;
        }
        std::string candidate = directory + "\\" + name;
        // "  -'" without a blank after the dash is the system's own form
        // of these two traces.
        if (exists(candidate)) {
            if (traced)
                trace("  -'" + candidate + "' -> Exists");
            put_field(file, file_length, candidate);
            *status = 0;
            return;
        }
        if (traced)
            trace("  -'" + candidate + "' -> Not found");
        if (!any_element) {
            any_element = true;
            first_candidate = candidate;
        }
    }
    // Nowhere: the place where the file belongs, in the first directory.
    if (any_element)
        put_field(file, file_length, first_candidate);
    *status = EXP_NOT_FOUND;
}

int resolve_text(char* buffer, int size) {
    std::size_t length = std::strlen(buffer);
    if (length >= FORFILE_RESOLVE_TEXT)
        return EXP_TOO_LONG;
    std::string text(buffer, length);
    std::string list;
    std::string name;
    if (!split_path(text, &list, &name)) {
        if (text.find('?') != std::string::npos)
            return EXP_QUESTION_LAST;
        // The buffer holds size characters and a terminator.
        int status = expand_path_text(buffer, size + 1);
        if (status != 0)
            return status;
        return exists(buffer) ? 0 : EXP_NOT_FOUND;
    }
    if (static_cast<int>(name.size()) >= size)
        return EXP_NO_ROOM;
    put_field(buffer, size, name);
    int status;
    search_path_list(list.c_str(), static_cast<int>(list.size()), buffer, size, &status);
    buffer[field_length(buffer, size)] = '\0';
    return status;
}

void resolve_field(const char* source, int source_length, char* dest, int dest_length,
                   int* status) {
    *status = 0;
    int length = field_length(source, source_length);
    if (length >= FORFILE_RESOLVE_FIELD) {
        *status = EXP_TOO_LONG;
        return;
    }
    std::string text(source, static_cast<std::size_t>(length));
    std::string list;
    std::string name;
    if (!split_path(text, &list, &name)) {
        expand_path_copy(source, source_length, dest, dest_length, status);
        if (*status != 0)
            return;
        std::string result = field_text(dest, dest_length);
        if (!exists(result))
            *status = EXP_NOT_FOUND;
        return;
    }
    if (static_cast<int>(name.size()) > dest_length) {
        *status = EXP_NO_ROOM;
        return;
    }
    put_field(dest, dest_length, name);
    search_path_list(list.c_str(), static_cast<int>(list.size()), dest, dest_length, status);
}

void test_path(const char* path, int length, int* status) {
    int n = field_length(path, length);
    if (n > FORFILE_PATH_MAX) {
        *status = EXP_NO_ROOM;
        return;
    }
    char field[FORFILE_PATH_MAX + 1];
    std::memcpy(field, path, static_cast<std::size_t>(n));
    field_pad(field, n, sizeof field);
    expand_path(field, status, sizeof field);
    if (*status != 0)
        return;
    std::string expanded = field_text(field, sizeof field);
    *status = exists(expanded) ? 0 : EXP_NOT_FOUND;
}

} // namespace

// The entry points run under mem_guard: a work text that the standard heap
// refuses, here or in the listing, is the status EXP_NO_MEMORY.

void search_path_list(const char* list, int list_length, char* file, int file_length, int* status) {
    if (!mem_guard(false, [&] {
            search_list(list, list_length, file, file_length, status);
            return true;
        }))
        *status = EXP_NO_MEMORY;
}

int resolve_path(char* buffer, int size) {
    return mem_guard(EXP_NO_MEMORY, [&] { return resolve_text(buffer, size); });
}

void resolve_path_field(const char* source, int source_length, char* dest, int dest_length,
                        int* status) {
    if (!mem_guard(false, [&] {
            resolve_field(source, source_length, dest, dest_length, status);
            return true;
        }))
        *status = EXP_NO_MEMORY;
}

void path_exists(const char* path, int length, int* status) {
    if (!mem_guard(false, [&] {
            test_path(path, length, status);
            return true;
        }))
        *status = EXP_NO_MEMORY;
}

void listing_open(listing_handle* handle, const char* pattern, int length, int* status) {
    char field[FORFILE_PATH_MAX + 1];
    expand_path_copy(pattern, field_length(pattern, length), field, sizeof field, status);
    if (*status != 0)
        return;
    // The pattern holds at most FORFILE_PATH_MAX characters: no work text.
    field[field_length(field, sizeof field)] = '\0';
    *handle = dir_open(field);
    *status = 0;
}

void listing_count(listing_handle handle, int* count, int* status) {
    if (!handle) {
        *count = 0;
        *status = EXP_NO_LISTING;
        return;
    }
    *count = dir_count(handle);
}

void listing_next(listing_handle* handle, char* name, int length, int* status) {
    if (!*handle) {
        *status = EXP_NO_LISTING;
        return;
    }
    const char* next = dir_next(*handle);
    if (!next) {
        dir_close(*handle);
        *handle = nullptr;
        field_pad(name, 0, length);
        *status = EXP_NO_LISTING;
        return;
    }
    std::size_t n = std::strlen(next);
    if (static_cast<int>(n) > length) {
        field_pad(name, 0, length);
        *status = EXP_NO_ROOM;
        return;
    }
    put_field(name, length, next);
}

void listing_close(listing_handle* handle, int* status) {
    if (!*handle) {
        *status = EXP_NO_LISTING;
        return;
    }
    dir_close(*handle);
    *handle = nullptr;
}
