// tvx_wide: what the code-page tests read through the wide calls, printed
// in UTF-8, so that a check never goes through a code page itself.
//
//   tvx_wide cp          prints "ACP OEMCP" (GetACP, GetOEMCP)
//   tvx_wide reg NAME    prints the value NAME of HKCU\Environment; status 1
//                        when it is not there
//   tvx_wide env NAME    prints the process environment's NAME; status 1
//                        when it is not set
//
// Exit status 2 for a wrong command line.
#include "tests/e2e/tools/child.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char**) {
    std::vector<std::wstring> args = wide_arguments();
    if (argc == 2 && args.size() == 2 && args[1] == L"cp") {
        std::printf("%u %u\n", GetACP(), GetOEMCP());
        return 0;
    }
    if (argc != 3 || args.size() != 3) {
        std::fprintf(stderr, "usage: tvx_wide cp | reg NAME | env NAME\n");
        return 2;
    }
    const wchar_t* name = args[2].c_str();
    std::vector<wchar_t> value(32768);
    if (args[1] == L"reg") {
        HKEY key;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Environment", 0, KEY_READ, &key) != ERROR_SUCCESS)
            return 1;
        DWORD size = static_cast<DWORD>((value.size() - 1) * sizeof(wchar_t));
        LONG rc = RegQueryValueExW(key, name, nullptr, nullptr,
                                   reinterpret_cast<BYTE*>(value.data()), &size);
        RegCloseKey(key);
        if (rc != ERROR_SUCCESS)
            return 1;
        value[size / sizeof(wchar_t)] = L'\0';
    } else if (args[1] == L"env") {
        if (GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size())) == 0)
            return 1;
    } else {
        std::fprintf(stderr, "usage: tvx_wide cp | reg NAME | env NAME\n");
        return 2;
    }
    std::printf("%s\n", utf8_of(value.data()).c_str());
    return 0;
}
