// The environment-change broadcast; see win/notify.h.
#include "win/notify.h"

#include <windows.h>

void notify_environment_change() {
    // user32 is loaded only here, when there is something to announce: a
    // console program that imports it pays for the window system at every
    // start (under Wine it doubles the start time), and most runs never
    // broadcast.
    HMODULE user32 = LoadLibraryA("user32.dll");
    if (!user32)
        return;
    typedef LRESULT(WINAPI * send_timeout)(HWND, UINT, WPARAM, LPARAM, UINT, UINT, PDWORD_PTR);
    auto send = reinterpret_cast<send_timeout>(
        reinterpret_cast<void (*)()>(GetProcAddress(user32, "SendMessageTimeoutA")));
    if (send) {
        DWORD_PTR answer = 0;
        // The text names the part of the settings that changed: the shell
        // re-reads the environment block for "Environment".
        send(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>("Environment"),
             SMTO_ABORTIFHUNG, NOTIFY_TIMEOUT_MS, &answer);
    }
    FreeLibrary(user32);
}
