// show_message on the kit's message window; see assistant/message.h.
#include "assistant/message.h"

#include "kit/window.h"

int show_message(const char* title, const char* const* lines, int count) {
    char text[MESSAGE_TEXT_SIZE];
    join_message_lines(lines, count, text, sizeof text);
    message_window window(title, KIT_IMAGE_EXCLAMATION, KIT_BUTTON_OK, 1, text);
    window.set_modal(true);
    return window.control() == KIT_CODE_OK ? 1 : 0;
}
