// The environment-change broadcast; see win/notify.h.
#include "win/notify.h"

#include <windows.h>

void notify_environment_change() {
    DWORD_PTR answer = 0;
    // The text names the part of the settings that changed: the shell
    // re-reads the environment block for "Environment".
    SendMessageTimeoutA(HWND_BROADCAST, WM_SETTINGCHANGE, 0,
                        reinterpret_cast<LPARAM>("Environment"), SMTO_ABORTIFHUNG,
                        NOTIFY_TIMEOUT_MS, &answer);
}
