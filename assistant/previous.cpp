// find_previous_installation on the registry, the process environment and
// C:\AUTOEXEC.BAT; see assistant/previous.h. The directory is wide text
// from end to end: the registry's and the environment's value as they are,
// the file's value converted from the OEM code page it is written in.
#include "assistant/previous.h"

#include "assistant/autoexec.h"
#include "platform/win32/wide.h"

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <string>

namespace {

enum { HOME_SIZE = 512 };
wchar_t earlier_directory[HOME_SIZE];
// Room for a directory of 511 characters and "\procdos", so that the probe
// never tests a cut path.
wchar_t probe_path[HOME_SIZE + 8];

bool is_string_type(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// TVXHOME from the open key, whatever the value's type, when it fits the
// buffer with its terminating zero: a string as its wide characters; any
// other value as its bytes, which are a text of the ANSI code page (as the
// byte interface of the registry gives them), in 512 bytes.
bool read_registry_home(HKEY key) {
    DWORD type = REG_NONE;
    DWORD size = sizeof earlier_directory;
    LONG rc = RegQueryValueExW(key, L"TVXHOME", nullptr, &type,
                               reinterpret_cast<BYTE*>(earlier_directory), &size);
    if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA)
        return false;
    if (!is_string_type(type)) {
        char bytes[HOME_SIZE];
        size = sizeof bytes;
        if (RegQueryValueExA(key, "TVXHOME", nullptr, nullptr, reinterpret_cast<BYTE*>(bytes),
                             &size) != ERROR_SUCCESS)
            return false;
        if (size < sizeof bytes)
            bytes[size] = '\0';
        std::wstring wide;
        if (std::memchr(bytes, '\0', sizeof bytes) == nullptr ||
            !plat_widen(PLAT_CP_ANSI, bytes, &wide))
            return false;
        std::wmemcpy(earlier_directory, wide.c_str(), wide.size() + 1);
        return true;
    }
    if (rc != ERROR_SUCCESS)
        return false;
    std::size_t chars = size / sizeof(wchar_t);
    if (chars < HOME_SIZE)
        earlier_directory[chars] = L'\0';
    // 512 characters hold a directory only when their last one ends it.
    return std::wmemchr(earlier_directory, L'\0', HOME_SIZE) != nullptr;
}

// TVXHOME from the process environment, else from C:\AUTOEXEC.BAT. A value
// too long for the buffer, or one that is not a text of the file's code
// page, counts as not found.
bool read_other_home() {
    DWORD n = GetEnvironmentVariableW(L"TVXHOME", earlier_directory, HOME_SIZE);
    if (n >= HOME_SIZE)
        return false;
    if (n > 0)
        return true;
    char value[AUTOEXEC_LINE_SIZE];
    if (read_autoexec_value("TVXHOME", value, AUTOEXEC_SET_MODE) != 0)
        return false;
    std::wstring wide;
    if (!plat_widen(PLAT_CP_OEM, value, &wide) || wide.size() >= HOME_SIZE)
        return false;
    std::wmemcpy(earlier_directory, wide.c_str(), wide.size() + 1);
    return true;
}

} // namespace

const wchar_t* find_previous_installation() {
    std::wmemset(earlier_directory, L'\0', HOME_SIZE);
    HKEY key;
    bool found;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Environment", 0, KEY_ALL_ACCESS, &key) ==
        ERROR_SUCCESS) {
        found = read_registry_home(key);
        RegCloseKey(key);
    } else {
        found = read_other_home();
    }
    if (!found) {
        earlier_directory[0] = L'\0';
        return nullptr;
    }
    std::wcscpy(probe_path, earlier_directory);
    std::wcscat(probe_path, L"\\procdos");
    DWORD attributes = GetFileAttributesW(probe_path);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return nullptr;
    return earlier_directory;
}
