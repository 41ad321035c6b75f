// regtocfg's main program and its Win32 half: the command line, the order
// of the work (home, value, site file, registry), the deletion from
// HKEY_CURRENT_USER\Environment, announced to the running programs, and
// the system's wording of an error. Built for Windows only. The command
// line, the environment, the registry and the system's wording are read
// as wide text; the library gets its ANSI texts only where they are exact.
#include "migrate/regtocfg.h"

#include "lib/environ.h"
#include "platform/win32/wide.h"
#include "win/notify.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

int delete_registry_variable(const char* name) {
    // The library's name is the exact ANSI form of the wide one (main
    // refuses any other), so widening it gives the registry's name back.
    std::wstring wide_name;
    if (!plat_widen(PLAT_CP_ANSI, name, &wide_name)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    HKEY key;
    LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, L"Environment", 0, KEY_ALL_ACCESS, &key);
    // Without the key there is no value to delete: the variable is gone.
    if (rc == ERROR_FILE_NOT_FOUND)
        return 1;
    if (rc != ERROR_SUCCESS) {
        // The registry returns its code instead of setting the last error;
        // report_system_error words the last error.
        SetLastError(static_cast<DWORD>(rc));
        return 0;
    }
    rc = RegDeleteValueW(key, wide_name.c_str());
    if (rc == ERROR_SUCCESS)
        RegFlushKey(key);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(rc));
        return 0;
    }
    RegFlushKey(HKEY_CURRENT_USER);
    // Programs started later from the shell no longer see the variable.
    notify_environment_change();
    return 1;
}

void report_system_error(const char* text) {
    // Taken first: printing may change it.
    DWORD code = GetLastError();
    if (text != nullptr)
        std::fprintf(stderr, "%s -> ", text);
    wchar_t* wording = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                  reinterpret_cast<LPWSTR>(&wording), 0, nullptr);
    if (length != 0 && wording != nullptr) {
        // The system's texts end with their own line end; ours follows it.
        std::fprintf(stderr, "%s\n", plat_narrow_shown(PLAT_CP_ANSI, wording).c_str());
        LocalFree(wording);
    } else {
        std::fprintf(stderr, "\n");
    }
}

// The tool's messages are the system's own texts: the blanks before "!"
// and after "Usage", the capital of "Registry" and the single line end
// after the usage line are meant. Keep them as they stand.
int migrate_variable(const char* name) {
    const char* home = get_variable("TVXHOME");
    if (home == nullptr || *home == '\0') {
        std::printf("\n\tUnable to locate Tavrix installation (TVXHOME not defined) !\n\n");
        return MIGRATE_NO_HOME;
    }
    const char* found = get_variable(name);
    if (found == nullptr) {
        std::printf("\n\tUnable to evaluate variable %s (undefined) !\n\n", name);
        return MIGRATE_UNDEFINED;
    }
    // The lookup's text belongs to the library and may move once the site
    // file is loaded (its conditions can load the environment files).
    std::string value = found;
    if (!write_site_variable(name, value.c_str())) {
        std::printf("\n\tFailed to write variable %s (%s) in environ.cfg !\n\n", name,
                    value.c_str());
        // Which file and why, on a line of its own after the system's text.
        const site_failure& why = site_last_failure();
        if (why.file.empty())
            std::printf("\t%s\n", why.reason.c_str());
        else
            std::printf("\t%s: %s\n", why.file.c_str(), why.reason.c_str());
        return MIGRATE_NOT_WRITTEN;
    }
    if (delete_registry_variable(name))
        return MIGRATE_MOVED;
    std::string text = "\n\tFailed to remove variable " + std::string(name) + " (" + value +
                       ") from the Registry !\n\n";
    report_system_error(text.c_str());
    return MIGRATE_NOT_DELETED;
}

namespace {

// The process environment's value of the name, wide; false when unset.
bool wide_variable(const wchar_t* name, std::wstring* value) {
    value->clear();
    DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0)
        return false;
    std::vector<wchar_t> buffer(n);
    DWORD got = GetEnvironmentVariableW(name, buffer.data(), n);
    if (got >= n)
        return false;
    value->assign(buffer.data(), got);
    return true;
}

// The run on wide text: the library works on the ANSI code page, so a name,
// TVXHOME or value that the page cannot hold exactly is never handed to
// it as another text (a "?" or a look-alike would write another file or
// another value): the tool fails as it does for a value it cannot write,
// and the registry keeps the value. Gives migrate_variable's status.
int migrate_wide_variable(const wchar_t* wide_name) {
    std::wstring home, value;
    // TVXHOME that the page cannot hold is one the library does not see:
    // the environment loading reports it as undefined, as for a missing
    // one, before anything is written.
    bool home_held = !wide_variable(L"TVXHOME", &home) || plat_getenv("TVXHOME") != nullptr;
    std::string name;
    bool name_held = plat_narrow(PLAT_CP_ANSI, wide_name, &name);
    if (home_held) {
        // A value in the process environment reaches the library only when
        // both its name and it are held; a name that is not held cannot be
        // looked up in the environment files either.
        bool value_held = name_held;
        if (wide_variable(wide_name, &value) && name_held)
            value_held = plat_getenv(name.c_str()) != nullptr;
        if (!value_held) {
            std::printf("\n\tFailed to write variable %s (%s) in environ.cfg !\n\n",
                        plat_narrow_shown(PLAT_CP_ANSI, wide_name).c_str(),
                        plat_narrow_shown(PLAT_CP_ANSI, value.c_str()).c_str());
            return MIGRATE_NOT_WRITTEN;
        }
    }
    return migrate_variable(name.c_str());
}

} // namespace

// The wide entry (linked with -municode): the name as the system keeps it.
int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::printf("\nUsage : %s Registry_Variable_Name\n",
                    plat_narrow_shown(PLAT_CP_ANSI, argv[0]).c_str());
        return MIGRATE_USAGE;
    }
    // The installer reads the status: it is the only sign of a variable
    // that was not moved, since the texts go to a console nobody may see.
    return migrate_wide_variable(argv[1]);
}
