// tvx_broadcast: a top-level window that records the WM_SETTINGCHANGE
// messages it receives while a program under test runs, so that a test
// sees how many settings-change broadcasts the program sent, and with what
// text.
//
//   tvx_broadcast [--hang] [--] program [arg ...]
//   tvx_broadcast [--hang] --cmdline "command line"
//
// It makes its window (top-level and hidden, as broadcasts reach those
// too), starts the program as its child with its standard streams passed
// through, answers the messages sent to the window until the child ends,
// and then prints one line per message received,
//   setting change: wParam W "TEXT"
// (TEXT is (null) when the message carried none), then "broadcasts: N".
// It ends with the child's exit status, 125 when the child cannot start.
//
// --hang  the window answers nothing while the child runs, as the window
//         of a hung program: a sender must not wait for it for good.
// The program's arguments are quoted as tvx_launch quotes them.
#include "tests/e2e/tools/child.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> received;

LRESULT CALLBACK recorder_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_SETTINGCHANGE) {
        char line[400];
        if (lparam != 0)
            std::snprintf(line, sizeof line, "setting change: wParam %lu \"%.255s\"",
                          static_cast<unsigned long>(wparam),
                          reinterpret_cast<const char*>(lparam));
        else
            std::snprintf(line, sizeof line, "setting change: wParam %lu (null)",
                          static_cast<unsigned long>(wparam));
        received.push_back(line);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

HWND make_recorder() {
    WNDCLASSA wc;
    std::memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = recorder_proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "tvx_broadcast_recorder";
    if (RegisterClassA(&wc) == 0)
        return nullptr;
    return CreateWindowExA(0, wc.lpszClassName, "tvx_broadcast", WS_OVERLAPPEDWINDOW, 0, 0, 100,
                           100, nullptr, nullptr, wc.hInstance, nullptr);
}

// Answers every message waiting for the window, sent ones included.
void answer_messages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

void usage() {
    std::fprintf(stderr,
                 "usage: tvx_broadcast [--hang] [--cmdline TEXT | [--] program [arg ...]]\n");
}

} // namespace

int main(int argc, char** argv) {
    bool hang = false;
    int given = 0;
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--") {
            ++i;
            break;
        } else if (a == "--hang") {
            hang = true;
        } else if (a == "--cmdline" && i + 1 < argc) {
            given = ++i;
        } else if (a.compare(0, 2, "--") == 0) {
            usage();
            return 125;
        } else {
            break;
        }
    }
    std::wstring cmd = child_command_line(given, i);
    if (cmd.empty()) {
        usage();
        return 125;
    }
    setvbuf(stdout, nullptr, _IONBF, 0);

    HWND recorder = make_recorder();
    if (recorder == nullptr) {
        std::fprintf(stderr, "tvx_broadcast: cannot make the window (error %lu)\n", GetLastError());
        return 125;
    }
    PROCESS_INFORMATION pi;
    if (!start_child("tvx_broadcast", cmd, &pi))
        return 125;
    if (hang) {
        WaitForSingleObject(pi.hProcess, INFINITE);
    } else {
        // Woken by the child's end or by any message, sent ones included.
        while (MsgWaitForMultipleObjects(1, &pi.hProcess, FALSE, INFINITE, QS_ALLINPUT) ==
               WAIT_OBJECT_0 + 1)
            answer_messages();
    }
    answer_messages();
    DWORD status = 125;
    GetExitCodeProcess(pi.hProcess, &status);
    CloseHandle(pi.hProcess);
    DestroyWindow(recorder);

    for (const std::string& line : received)
        std::printf("%s\n", line.c_str());
    std::printf("broadcasts: %d\n", static_cast<int>(received.size()));
    return static_cast<int>(status);
}
