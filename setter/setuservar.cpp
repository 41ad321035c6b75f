// setuservar: makes one per-user environment variable permanent, as a
// string value of HKCU\Environment where that key opens, else as a SET line
// appended to C:\AUTOEXEC.BAT. Exit status 0, -1 (usage, a variable name
// that no environment can hold, input refused for the boot script, or a
// boot script that could not be changed, each with its message) or -2 (the
// registry refused the value). A stored value that differs from the one
// before is announced to the running programs (win/notify.h). Name and
// value are wide text throughout the registry path; the SET line holds
// them in the OEM code page, or refuses.
#include "assistant/autoexec.h"
#include "platform/win32/wide.h"
#include "setter/setline.h"
#include "win/notify.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::string shown(const wchar_t* text) {
    return plat_narrow_shown(PLAT_CP_ANSI, text);
}

// Whether the key already holds the value under the name, as the store
// would leave it: a string of the same characters.
bool holds_value(HKEY key, const wchar_t* name, const wchar_t* value) {
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return false;
    DWORD wanted = static_cast<DWORD>((std::wcslen(value) + 1) * sizeof(wchar_t));
    if (type != REG_SZ || size != wanted)
        return false;
    std::vector<BYTE> stored(size);
    if (RegQueryValueExW(key, name, nullptr, &type, stored.data(), &size) != ERROR_SUCCESS)
        return false;
    return type == REG_SZ && size == wanted && std::memcmp(stored.data(), value, size) == 0;
}

// The SET line's refusals and failures, on standard output.
void print_report(const char* text) {
    std::fputs(text, stdout);
}

// The SET line holds the name and value in the OEM code page, which the
// command interpreter reads C:\AUTOEXEC.BAT in; what that page lacks is
// refused, the file left as it was.
int append_wide_set(const wchar_t* name, const wchar_t* value) {
    std::string oem_name, oem_value;
    if (!plat_narrow(PLAT_CP_OEM, name, &oem_name) ||
        !plat_narrow(PLAT_CP_OEM, value, &oem_value)) {
        std::printf("\nRefused: the name or value holds a character that the OEM code page "
                    "lacks; nothing was added to %s\n",
                    AUTOEXEC_PATH);
        return -1;
    }
    return append_autoexec_set(oem_name.c_str(), oem_value.c_str(), print_report);
}

// The registry path is wide from the command line to the stored value, so
// the value is stored as it was given, in any script.
int set_user_variable(const wchar_t* name, const wchar_t* value) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Environment", 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return append_wide_set(name, value);
    int status = 0;
    bool unchanged = holds_value(key, name, value);
    LONG rc = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                             static_cast<DWORD>((std::wcslen(value) + 1) * sizeof(wchar_t)));
    if (rc != ERROR_SUCCESS) {
        std::printf("\nRegSetValueEx(%s=%s) error %d\n", shown(name).c_str(), shown(value).c_str(),
                    static_cast<int>(rc));
        status = -2;
    }
    RegFlushKey(key);
    RegCloseKey(key);
    RegFlushKey(HKEY_CURRENT_USER);
    // Programs started later from the shell see the new value without a
    // new logon; storing the same value again changes nothing to tell.
    if (rc == ERROR_SUCCESS && !unchanged)
        notify_environment_change();
    return status;
}

// Whether the name can be a variable of an environment block: not empty
// (an empty name would write the key's default value) and without `=`,
// which ends a name in a block. Says why when not.
bool usable_name(const wchar_t* name) {
    if (!*name) {
        std::printf("\nRefused: the variable name is empty; nothing was stored\n");
        return false;
    }
    if (std::wcschr(name, L'=')) {
        std::printf("\nRefused: the variable name %s holds '=', which no environment can hold; "
                    "nothing was stored\n",
                    shown(name).c_str());
        return false;
    }
    return true;
}

} // namespace

// The wide entry (linked with -municode): the arguments as the system
// keeps them, not as the ANSI code page would show them.
int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        // "Usage :" with its blank is the system's own text.
        std::printf("\nUsage : %s variable value\n\n", shown(argv[0]).c_str());
        return -1;
    }
    if (!usable_name(argv[1]))
        return -1;
    return set_user_variable(argv[1], argv[2]);
}
