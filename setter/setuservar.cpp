// setuservar: makes one per-user environment variable permanent, as a
// string value of HKCU\Environment where that key opens, else as a SET line
// appended to C:\AUTOEXEC.BAT. Exit status 0, -1 (usage, or input refused
// for the boot script) or -2 (the registry refused the value).
#include "setter/setline.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

int set_user_variable(const char* name, const char* value) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Environment", 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return append_autoexec_set(name, value);
    int status = 0;
    LONG rc = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                             static_cast<DWORD>(std::strlen(value) + 1));
    if (rc != ERROR_SUCCESS) {
        std::printf("\nRegSetValueEx(%s=%s) error %d\n", name, value, static_cast<int>(rc));
        status = -2;
    }
    RegFlushKey(key);
    RegCloseKey(key);
    RegFlushKey(HKEY_CURRENT_USER);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::printf("\nUsage : %s variable value\n\n", argv[0]);
        return -1;
    }
    return set_user_variable(argv[1], argv[2]);
}
