// remove_old_program_group on the registry's Shell Folders value "Programs"
// and the file system; see assistant/groups.h.
#include "assistant/groups.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

// The names under which earlier versions installed their group, in the
// order they are tried.
const char* const group_names[] = {"Tavrix",    "Tavrix 96", "Tavrix96", "Tavrix97",
                                   "Tavrix 97", "Tavrix03",  "Tavrix 03"};

bool is_directory(const char* path) {
    DWORD a = GetFileAttributesA(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Deletes every file directly inside the group. A path that does not fit
// its buffer is never cut: such an entry, or the whole group when its
// search pattern does not fit, is left alone.
void empty_group(const char* group) {
    char pattern[256];
    int n = std::snprintf(pattern, sizeof pattern, "%s\\*.*", group);
    if (n < 0 || n >= static_cast<int>(sizeof pattern))
        return;
    WIN32_FIND_DATAA found;
    HANDLE listing = FindFirstFileA(pattern, &found);
    if (listing == INVALID_HANDLE_VALUE)
        return;
    do {
        if (std::strcmp(found.cFileName, ".") == 0 || std::strcmp(found.cFileName, "..") == 0)
            continue;
        char entry[512];
        n = std::snprintf(entry, sizeof entry, "%s\\%s", group, found.cFileName);
        if (n >= 0 && n < static_cast<int>(sizeof entry))
            DeleteFileA(entry);
    } while (FindNextFileA(listing, &found));
    FindClose(listing);
}

} // namespace

void remove_old_program_group() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER,
                      "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0,
                      KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return;
    char programs[512];
    DWORD size = sizeof programs;
    if (RegQueryValueExA(key, "Programs", nullptr, nullptr, reinterpret_cast<BYTE*>(programs),
                         &size) != ERROR_SUCCESS ||
        (size == sizeof programs && programs[size - 1] != '\0')) {
        // Missing, or too long for the buffer with its terminating zero.
        RegCloseKey(key);
        return;
    }
    if (size < sizeof programs)
        programs[size] = '\0';

    char group[512];
    bool found = false;
    for (const char* name : group_names) {
        int n = std::snprintf(group, sizeof group, "%s\\%s", programs, name);
        if (n >= 0 && n < static_cast<int>(sizeof group) && is_directory(group)) {
            found = true;
            break;
        }
    }
    if (found) {
        empty_group(group);
        RemoveDirectoryA(group);
    }
    RegCloseKey(key);
}
