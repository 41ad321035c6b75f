// tvx_together: runs command lines at the same moment, round after round,
// so that a test can make two of the suite's programs meet on one file
// without paying for two Wine starts per round.
//
//   tvx_together [--no-key] ROUNDS COMMAND_LINE ...
//
// Each round starts every command line (each "{n}" in it replaced by the
// round's number, from 1) as a child, all of them before any is waited
// for, then waits for all and prints one line "round N: S1 S2 ..." with
// their exit statuses. With --no-key the per-user key HKCU\Environment is
// taken away first (as tvx_launch does), so that setuservar falls back to
// C:\AUTOEXEC.BAT. The children's standard streams are ours.
// Exit status: 0 once every round ran (whatever the children ended with),
// 125 when the key cannot be deleted or a child cannot be started.
#include "tests/e2e/tools/child.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::wstring with_round(std::wstring text, int round) {
    const std::wstring mark = L"{n}", number = std::to_wstring(round);
    for (std::size_t at = text.find(mark); at != std::string::npos;
         at = text.find(mark, at + number.size()))
        text.replace(at, mark.size(), number);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    // The command lines as wide text, so that what they carry reaches the
    // children in any script.
    std::vector<std::wstring> wide = wide_arguments();
    if (static_cast<int>(wide.size()) != argc)
        return 125;
    int first = 1;
    bool no_key = argc > 1 && std::strcmp(argv[1], "--no-key") == 0;
    if (no_key)
        ++first;
    if (argc - first < 2) {
        std::fprintf(stderr, "usage: tvx_together [--no-key] ROUNDS COMMAND_LINE ...\n");
        return 125;
    }
    int rounds = std::atoi(argv[first]);
    if (no_key) {
        LONG rc = RegDeleteKeyA(HKEY_CURRENT_USER, "Environment");
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
            std::fprintf(stderr, "tvx_together: cannot delete HKCU\\Environment (error %ld)\n", rc);
            return 125;
        }
    }
    for (int round = 1; round <= rounds; ++round) {
        std::vector<HANDLE> children;
        for (int i = first + 1; i < argc; ++i) {
            PROCESS_INFORMATION pi;
            if (!start_child("tvx_together", with_round(wide[static_cast<std::size_t>(i)], round),
                             &pi))
                return 125;
            children.push_back(pi.hProcess);
        }
        WaitForMultipleObjects(static_cast<DWORD>(children.size()), children.data(), TRUE,
                               INFINITE);
        std::string line = "round " + std::to_string(round) + ":";
        for (HANDLE child : children) {
            DWORD status = 125;
            GetExitCodeProcess(child, &status);
            CloseHandle(child);
            line += " " + std::to_string(static_cast<int>(status));
        }
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
    return 0;
}
