// Starting a child program from the Windows test tools: its command line,
// given whole or made from the tool's remaining arguments, and our standard
// handles made inheritable and passed on, so that what the child prints
// reaches whoever reads the tool.
#ifndef TVX_TESTS_E2E_TOOLS_CHILD_H
#define TVX_TESTS_E2E_TOOLS_CHILD_H

#include "platform/platform_test.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

// The child's command line once the tool's options are read: `given` (the
// text of --cmdline) when `have_given`, else the arguments from
// argv[first] on, each quoted so that the C run time splits them back as
// they were.
inline std::string child_command_line(bool have_given, const std::string& given, int first,
                                      int argc, char** argv) {
    if (have_given)
        return given;
    std::string cmd;
    for (int i = first; i < argc; ++i)
        plat_append_argument(&cmd, argv[i]);
    return cmd;
}

inline HANDLE inheritable_std_handle(DWORD which) {
    HANDLE h = GetStdHandle(which);
    if (h != nullptr && h != INVALID_HANDLE_VALUE)
        SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    return h;
}

// Starts the child; on failure prints "TOOL: cannot start '...' (error N)"
// on standard error and returns false. The caller closes pi->hProcess; the
// thread handle is closed here.
inline bool start_child(const char* tool, const std::string& cmd, PROCESS_INFORMATION* pi) {
    STARTUPINFOA si;
    std::memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = inheritable_std_handle(STD_INPUT_HANDLE);
    si.hStdOutput = inheritable_std_handle(STD_OUTPUT_HANDLE);
    si.hStdError = inheritable_std_handle(STD_ERROR_HANDLE);
    std::string buffer = cmd; // CreateProcessA may write into the command line
    std::fflush(stdout);
    std::fflush(stderr);
    if (!CreateProcessA(nullptr, &buffer[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                        pi)) {
        std::fprintf(stderr, "%s: cannot start '%s' (error %lu)\n", tool, cmd.c_str(),
                     GetLastError());
        return false;
    }
    CloseHandle(pi->hThread);
    return true;
}

#endif
