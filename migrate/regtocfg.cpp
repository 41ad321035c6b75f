// regtocfg's main program and its Win32 half: the command line, the order
// of the work (home, value, site file, registry), the deletion from
// HKEY_CURRENT_USER\Environment, announced to the running programs, and
// the system's wording of an error. Built for Windows only.
#include "migrate/regtocfg.h"

#include "lib/environ.h"
#include "win/notify.h"

#include <windows.h>

#include <cstdio>
#include <string>

int delete_registry_variable(const char* name) {
    HKEY key;
    LONG rc = RegOpenKeyExA(HKEY_CURRENT_USER, "Environment", 0, KEY_ALL_ACCESS, &key);
    // Without the key there is no value to delete: the variable is gone.
    if (rc == ERROR_FILE_NOT_FOUND)
        return 1;
    if (rc != ERROR_SUCCESS) {
        // The registry returns its code instead of setting the last error;
        // report_system_error words the last error.
        SetLastError(static_cast<DWORD>(rc));
        return 0;
    }
    rc = RegDeleteValueA(key, name);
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
    char* wording = nullptr;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                  reinterpret_cast<LPSTR>(&wording), 0, nullptr);
    if (length != 0 && wording != nullptr) {
        // The system's texts end with their own line end; ours follows it.
        std::fprintf(stderr, "%s\n", wording);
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

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("\nUsage : %s Registry_Variable_Name\n", argv[0]);
        return MIGRATE_USAGE;
    }
    // The installer reads the status: it is the only sign of a variable
    // that was not moved, since the texts go to a console nobody may see.
    return migrate_variable(argv[1]);
}
