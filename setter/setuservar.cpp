// setuservar: makes one per-user environment variable permanent, as a
// string value of HKCU\Environment where that key opens, else as a SET line
// appended to C:\AUTOEXEC.BAT. Exit status 0, -1 (usage, a variable name
// that no environment can hold, input refused for
// the boot script, or a boot script that could not be changed, each with
// its message) or -2 (the registry refused the value). A stored
// value that differs from the one before is announced to the running
// programs (win/notify.h).
#include "setter/setline.h"
#include "win/notify.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Whether the key already holds the value under the name, as the store
// would leave it: a string of the same characters.
bool holds_value(HKEY key, const char* name, const char* value) {
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return false;
    DWORD wanted = static_cast<DWORD>(std::strlen(value) + 1);
    if (type != REG_SZ || size != wanted)
        return false;
    std::vector<BYTE> stored(size);
    if (RegQueryValueExA(key, name, nullptr, &type, stored.data(), &size) != ERROR_SUCCESS)
        return false;
    return type == REG_SZ && size == wanted && std::memcmp(stored.data(), value, size) == 0;
}

int set_user_variable(const char* name, const char* value) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Environment", 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return append_autoexec_set(name, value);
    int status = 0;
    bool unchanged = holds_value(key, name, value);
    LONG rc = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                             static_cast<DWORD>(std::strlen(value) + 1));
    if (rc != ERROR_SUCCESS) {
        std::printf("\nRegSetValueEx(%s=%s) error %d\n", name, value, static_cast<int>(rc));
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
bool usable_name(const char* name) {
    if (!*name) {
        std::printf("\nRefused: the variable name is empty; nothing was stored\n");
        return false;
    }
    if (std::strchr(name, '=')) {
        std::printf("\nRefused: the variable name %s holds '=', which no environment can hold; "
                    "nothing was stored\n",
                    name);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        // "Usage :" with its blank is the system's own text.
        std::printf("\nUsage : %s variable value\n\n", argv[0]);
        return -1;
    }
    if (!usable_name(argv[1]))
        return -1;
    return set_user_variable(argv[1], argv[2]);
}
