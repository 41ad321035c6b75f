// The assistant's message window: a title and a few lines of text in a
// modal window with the exclamation icon and one OK button.
#ifndef TVX_ASSISTANT_MESSAGE_H
#define TVX_ASSISTANT_MESSAGE_H

#include <cstddef>

// Size of the text of one message window.
enum { MESSAGE_TEXT_SIZE = 1024 };

// Joins the lines, each followed by a line feed, into `buffer` (`size`
// bytes); a text that does not fit is cut at size - 1. Returns its length.
std::size_t join_message_lines(const char* const* lines, int count, char* buffer, std::size_t size);

// Shows the window and waits until it is closed: 1 when it was closed with
// its OK button, 0 otherwise. (Windows build only.)
int show_message(const char* title, const char* const* lines, int count);

#endif
