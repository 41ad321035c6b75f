// The assistant's message window: a title and a few lines of text in a
// modal window with the exclamation icon and one OK button. In an
// unattended run the same title and lines go to standard output instead.
#ifndef TVX_ASSISTANT_MESSAGE_H
#define TVX_ASSISTANT_MESSAGE_H

#include <cstddef>

// Size of the text of one message window.
enum { MESSAGE_TEXT_SIZE = 1024 };

// Joins the lines, each followed by a line feed, into `buffer` (`size`
// bytes); a text that does not fit is cut at size - 1. Returns its length.
std::size_t join_message_lines(const char* const* lines, int count, char* buffer, std::size_t size);

// Shows the window and waits until it is closed: 1 when it was closed with
// its OK button, 0 otherwise. In an unattended run no window is shown: the
// title and the lines are written to standard output, one line each (lost
// when the program has none), and the result is 1, as if OK had been
// pressed. The title is wide text (it may name a directory in any script);
// the lines are texts of the ANSI code page. (Windows build only.)
int show_message(const wchar_t* title, const char* const* lines, int count);

// Switches unattended runs on or off for the whole process (off at start).
void set_message_unattended(bool on);

#endif
