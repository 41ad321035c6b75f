// Starting a child program from the Windows test tools: its command line,
// given whole or made from the tool's remaining arguments (as wide text,
// so that arguments in any script reach the child as they were given), and our standard
// handles made inheritable and passed on, so that what the child prints
// reaches whoever reads the tool.
#ifndef TVX_TESTS_E2E_TOOLS_CHILD_H
#define TVX_TESTS_E2E_TOOLS_CHILD_H

#include "platform/platform_test.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// The tool's own arguments as wide text, indexed as argv: what the
// caller gave, in any script (argv shows them in the ANSI code page, which
// would lose the very characters a test is about).
inline std::vector<std::wstring> wide_arguments() {
    std::vector<std::wstring> args;
    int count = 0;
    if (LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i)
            args.emplace_back(list[i]);
        LocalFree(list);
    }
    return args;
}

// UTF-8 form of a wide text, as the tools print it.
inline std::string utf8_of(const std::wstring& text) {
    if (text.empty())
        return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], n,
                        nullptr, nullptr);
    return out;
}

// The child's command line once the tool's options are read: argument
// `given` of the tool (the text of --cmdline) when it is not 0, else the
// arguments from argument `first` on, each quoted so that the C run time
// splits them back as they were. Wide, as the tool was given them.
inline std::wstring child_command_line(int given, int first) {
    std::vector<std::wstring> args = wide_arguments();
    if (given > 0)
        return given < static_cast<int>(args.size()) ? args[given] : std::wstring();
    std::wstring cmd;
    for (std::size_t i = static_cast<std::size_t>(first); i < args.size(); ++i)
        plat_append_argument(&cmd, args[i].c_str());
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
inline bool start_child(const char* tool, const std::wstring& cmd, PROCESS_INFORMATION* pi) {
    STARTUPINFOW si;
    std::memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = inheritable_std_handle(STD_INPUT_HANDLE);
    si.hStdOutput = inheritable_std_handle(STD_OUTPUT_HANDLE);
    si.hStdError = inheritable_std_handle(STD_ERROR_HANDLE);
    std::wstring buffer = cmd; // CreateProcessW may write into the command line
    std::fflush(stdout);
    std::fflush(stderr);
    if (!CreateProcessW(nullptr, &buffer[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                        pi)) {
        std::fprintf(stderr, "%s: cannot start '%s' (error %lu)\n", tool, utf8_of(cmd).c_str(),
                     GetLastError());
        return false;
    }
    CloseHandle(pi->hThread);
    return true;
}

#endif
