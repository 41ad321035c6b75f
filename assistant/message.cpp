// show_message on the kit's message window, or on standard output in an
// unattended run; see assistant/message.h.
#include "assistant/message.h"

#include "kit/window.h"
#include "platform/win32/wide.h"

#include <cstdio>
#include <string>

namespace {

bool unattended = false;

} // namespace

void set_message_unattended(bool on) {
    unattended = on;
}

int show_message(const wchar_t* title, const char* const* lines, int count) {
    char text[MESSAGE_TEXT_SIZE];
    join_message_lines(lines, count, text, sizeof text);
    if (unattended) {
        // Nobody is there to answer: what the window would show is written
        // where the installer can keep it, and flushed before the program
        // goes on, so that it stays in order with the trace lines. The
        // output is text of the ANSI code page: what it lacks shows as "?".
        std::fputs(plat_narrow_shown(PLAT_CP_ANSI, title).c_str(), stdout);
        std::fputs("\n", stdout);
        std::fputs(text, stdout);
        std::fflush(stdout);
        return 1;
    }
    std::wstring rows;
    plat_widen(PLAT_CP_ANSI, text, &rows);
    message_window window(title, KIT_IMAGE_EXCLAMATION, KIT_BUTTON_OK, 1, rows.c_str());
    window.set_modal(true);
    return window.control() == KIT_CODE_OK ? 1 : 0;
}
