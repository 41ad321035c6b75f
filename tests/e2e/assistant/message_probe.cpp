// message_probe: shows one message window through show_message, as
// instassist does, and prints what the call returned and how many kit
// windows are still open afterwards, so that a test can drive the window
// and check the result of each way of closing it.
//   message_probe TITLE [LINE ...]
#include "assistant/message.h"
#include "kit/window.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: message_probe TITLE [LINE ...]\n");
        return 2;
    }
    int result = show_message(argv[1], argv + 2, argc - 2);
    std::printf("show_message: %d\n", result);
    std::printf("open windows: %d\n", kit_open_windows());
    std::printf("event loop: %d\n", kit_event_loop());
    return 0;
}
