// The text rules of the GUI kit, kept free of any window code so that they
// are tested on every platform: how the program entry splits the process
// command line into arguments, and how a message window splits its text
// into rows. Each is given for byte texts and for wide texts (what the
// Windows entry and windows work on), by the same rules.
#ifndef TVX_KIT_TEXT_H
#define TVX_KIT_TEXT_H

#include <string>
#include <vector>

// The command line after the program name and the blanks and control
// characters that follow it. The name is a leading double-quoted text up to
// its closing quote, otherwise everything up to the first blank or control
// character. Returns a pointer into `command_line`.
const char* kit_skip_program_name(const char* command_line);
const wchar_t* kit_skip_program_name(const wchar_t* command_line);

// Splits what follows the program name into arguments, appended to `args`.
// Blanks and tabs separate arguments. A double quote starts an argument that
// runs to the next double quote (or the end), blanks and tabs included; any
// other character starts one that runs to the next blank, tab, double quote
// or the end. Backslashes are ordinary characters.
void kit_split_arguments(const char* text, std::vector<std::string>* args);
void kit_split_arguments(const wchar_t* text, std::vector<std::wstring>* args);

// The rows of a window text: one per line feed, the last row ending at a
// final line feed or at the end of the text. An empty text has no rows.
void kit_split_rows(const char* text, std::vector<std::string>* rows);
void kit_split_rows(const wchar_t* text, std::vector<std::wstring>* rows);

#endif
