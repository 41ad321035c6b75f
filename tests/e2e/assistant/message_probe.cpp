// message_probe: shows one message window through show_message, as
// instassist does, and prints what the call returned and how many kit
// windows are still open afterwards, so that a test can drive the window
// and check the result of each way of closing it. With --unattended the
// call runs as in instassist's unattended runs.
//   message_probe [--unattended] TITLE [LINE ...]
#include "assistant/message.h"
#include "kit/window.h"
#include "platform/win32/wide.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "--unattended") == 0) {
        set_message_unattended(true);
        first = 2;
    }
    if (argc <= first) {
        std::fprintf(stderr, "usage: message_probe [--unattended] TITLE [LINE ...]\n");
        return 2;
    }
    std::wstring title;
    plat_widen(PLAT_CP_ANSI, argv[first], &title);
    int result = show_message(title.c_str(), argv + first + 1, argc - first - 1);
    std::printf("show_message: %d\n", result);
    std::printf("open windows: %d\n", kit_open_windows());
    std::printf("event loop: %d\n", kit_event_loop());
    return 0;
}
