// The text of a message window, built from its lines; see
// assistant/message.h.
#include "assistant/message.h"

#include <cstring>

std::size_t join_message_lines(const char* const* lines, int count, char* buffer,
                               std::size_t size) {
    std::size_t used = 0;
    buffer[0] = '\0';
    for (int i = 0; i < count; ++i) {
        for (const char* p = lines[i];; ++p) {
            char c = *p != '\0' ? *p : '\n';
            if (used + 1 >= size)
                return used;
            buffer[used++] = c;
            buffer[used] = '\0';
            if (*p == '\0')
                break;
        }
    }
    return used;
}
