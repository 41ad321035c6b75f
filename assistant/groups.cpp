// remove_old_program_group on the registry's Shell Folders value "Programs"
// and the file system; see assistant/groups.h. Every name is wide text, so
// that a Programs folder or a shortcut in any script is found and removed.
#include "assistant/groups.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

// The names under which earlier versions installed their group, in the
// order they are tried.
const wchar_t* const group_names[] = {L"Tavrix",    L"Tavrix 96", L"Tavrix96", L"Tavrix97",
                                      L"Tavrix 97", L"Tavrix03",  L"Tavrix 03"};

bool is_directory(const wchar_t* path) {
    DWORD a = GetFileAttributesW(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// "%s\%s" of the two texts in `out` (`size` characters); false when it does
// not fit, since a cut path would name another file.
bool join(wchar_t* out, std::size_t size, const wchar_t* a, const wchar_t* b) {
    int n = std::swprintf(out, size, L"%ls\\%ls", a, b);
    return n >= 0 && static_cast<std::size_t>(n) < size;
}

// Deletes every file directly inside the group. A path that does not fit
// its buffer is never cut: such an entry, or the whole group when its
// search pattern does not fit, is left alone.
void empty_group(const wchar_t* group) {
    wchar_t pattern[256];
    if (!join(pattern, 256, group, L"*.*"))
        return;
    WIN32_FIND_DATAW found;
    HANDLE listing = FindFirstFileW(pattern, &found);
    if (listing == INVALID_HANDLE_VALUE)
        return;
    do {
        if (std::wcscmp(found.cFileName, L".") == 0 || std::wcscmp(found.cFileName, L"..") == 0)
            continue;
        wchar_t entry[512];
        if (join(entry, 512, group, found.cFileName))
            DeleteFileW(entry);
    } while (FindNextFileW(listing, &found));
    FindClose(listing);
}

} // namespace

void remove_old_program_group() {
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER,
                      L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0,
                      KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return;
    enum { PROGRAMS_SIZE = 512 };
    wchar_t programs[PROGRAMS_SIZE];
    DWORD size = sizeof programs;
    if (RegQueryValueExW(key, L"Programs", nullptr, nullptr, reinterpret_cast<BYTE*>(programs),
                         &size) != ERROR_SUCCESS ||
        (size == sizeof programs && programs[PROGRAMS_SIZE - 1] != L'\0')) {
        // Missing, or too long for the buffer with its terminating zero.
        RegCloseKey(key);
        return;
    }
    if (size / sizeof(wchar_t) < PROGRAMS_SIZE)
        programs[size / sizeof(wchar_t)] = L'\0';

    wchar_t group[512];
    bool found = false;
    for (const wchar_t* name : group_names) {
        if (join(group, 512, programs, name) && is_directory(group)) {
            found = true;
            break;
        }
    }
    if (found) {
        empty_group(group);
        RemoveDirectoryW(group);
    }
    RegCloseKey(key);
}
