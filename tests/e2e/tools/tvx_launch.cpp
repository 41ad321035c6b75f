// tvx_launch: starts a command line as its child after taking the per-user
// key HKCU\Environment away, and passes the child's exit status and standard
// streams through. Wine recreates that key, empty, in every process that is
// started from the Unix side, so a test that needs the key to be missing in
// the program under test starts the program through this launcher.
//
//   tvx_launch [options] [--] program [argument ...]
//   tvx_launch [options] --cmdline "exact command line"
//
// Options:
//   --keep-key          leave HKCU\Environment in place (only pass streams on;
//                       a windowed program gets a standard output this way)
//   --set NAME=VALUE    set NAME in the child's environment
//   --unset NAME        remove NAME from the child's environment
//   --cmdline TEXT      the child's command line, verbatim (for tests of a
//                       program's own argument splitting)
//
// Arguments and values are passed on as wide text, exactly as the caller
// gave them (Wine turns a UTF-8 command line from the Unix side into wide
// text), never through the ANSI code page.
// Without --cmdline the remaining arguments are joined with one blank each,
// quoted where needed so that the C run time's argument splitting gives
// them back as they were; a program that splits its command line by other
// rules gets its exact command line through --cmdline.
// Exit status: the child's, or 125 when the key cannot be deleted or the
// child cannot be started (with a message on standard error).
#include "tests/e2e/tools/child.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

void usage() {
    std::fprintf(stderr, "usage: tvx_launch [--keep-key] [--set NAME=VALUE] [--unset NAME] "
                         "[--cmdline TEXT | [--] program [argument ...]]\n");
}

// Removes HKCU\Environment; a key that is already gone is fine.
bool delete_environment_key() {
    LONG rc = RegDeleteKeyA(HKEY_CURRENT_USER, "Environment");
    if (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND)
        return true;
    std::fprintf(stderr, "tvx_launch: cannot delete HKCU\\Environment (error %ld)\n", rc);
    return false;
}

} // namespace

int main(int argc, char** argv) {
    // Options are ASCII; their values are taken from the wide arguments.
    std::vector<std::wstring> wide = wide_arguments();
    if (static_cast<int>(wide.size()) != argc) {
        std::fprintf(stderr, "tvx_launch: the wide command line does not split as argv\n");
        return 125;
    }
    bool keep_key = false;
    int given = 0;
    bool have_cmdline = false;
    int i = 1;
    for (; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--") == 0) {
            ++i;
            break;
        } else if (std::strcmp(a, "--keep-key") == 0) {
            keep_key = true;
        } else if (std::strcmp(a, "--set") == 0 && i + 1 < argc) {
            std::wstring nv = wide[static_cast<std::size_t>(++i)];
            std::size_t eq = nv.find(L'=');
            if (eq == std::wstring::npos || eq == 0) {
                usage();
                return 125;
            }
            SetEnvironmentVariableW(nv.substr(0, eq).c_str(), nv.c_str() + eq + 1);
        } else if (std::strcmp(a, "--unset") == 0 && i + 1 < argc) {
            SetEnvironmentVariableW(wide[static_cast<std::size_t>(++i)].c_str(), nullptr);
        } else if (std::strcmp(a, "--cmdline") == 0 && i + 1 < argc) {
            given = ++i;
            have_cmdline = true;
        } else if (a[0] == '-' && a[1] == '-') {
            usage();
            return 125;
        } else {
            break;
        }
    }
    if (have_cmdline && i < argc) {
        usage();
        return 125;
    }
    std::wstring cmd = child_command_line(given, i);
    if (cmd.empty()) {
        usage();
        return 125;
    }
    if (!keep_key && !delete_environment_key())
        return 125;

    PROCESS_INFORMATION pi;
    if (!start_child("tvx_launch", cmd, &pi))
        return 125;
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD status = 125;
    GetExitCodeProcess(pi.hProcess, &status);
    CloseHandle(pi.hProcess);
    return static_cast<int>(status);
}
