// find_previous_installation on the registry, the process environment and
// C:\AUTOEXEC.BAT; see assistant/previous.h.
#include "assistant/previous.h"

#include "assistant/autoexec.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

char earlier_directory[512];
// Room for a directory of 511 characters and "\procdos", so that the probe
// never tests a cut path.
char probe_path[sizeof earlier_directory + 8];

// TVXHOME from the open key: its bytes, whatever the value's type, when
// they fit the buffer with their terminating zero.
bool read_registry_home(HKEY key) {
    DWORD size = sizeof earlier_directory;
    LONG rc = RegQueryValueExA(key, "TVXHOME", nullptr, nullptr,
                               reinterpret_cast<BYTE*>(earlier_directory), &size);
    if (rc != ERROR_SUCCESS)
        return false;
    if (size < sizeof earlier_directory)
        earlier_directory[size] = '\0';
    // 512 bytes hold a directory only when their last one ends it.
    return std::memchr(earlier_directory, '\0', sizeof earlier_directory) != nullptr;
}

// TVXHOME from the process environment, else from C:\AUTOEXEC.BAT. A value
// too long for the buffer counts as not found.
bool read_other_home() {
    DWORD n = GetEnvironmentVariableA("TVXHOME", earlier_directory, sizeof earlier_directory);
    if (n >= sizeof earlier_directory)
        return false;
    if (n > 0)
        return true;
    return read_autoexec_value("TVXHOME", earlier_directory, AUTOEXEC_SET_MODE) == 0;
}

} // namespace

const char* find_previous_installation() {
    std::memset(earlier_directory, 0, sizeof earlier_directory);
    HKEY key;
    bool found;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Environment", 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        found = read_registry_home(key);
        RegCloseKey(key);
    } else {
        found = read_other_home();
    }
    if (!found) {
        earlier_directory[0] = '\0';
        return nullptr;
    }
    std::snprintf(probe_path, sizeof probe_path, "%s\\procdos", earlier_directory);
    DWORD attributes = GetFileAttributesA(probe_path);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return nullptr;
    return earlier_directory;
}
