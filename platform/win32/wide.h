// The Windows programs' bridge between wide text (what the system keeps:
// command lines, the environment, registry values, window texts, file
// names) and the byte texts of the library and of C:\AUTOEXEC.BAT. Every
// conversion is exact or refused: a character that the code page lacks is
// never replaced by a look-alike ("best fit") or by "?", which would name
// another file or store another value. Windows build only.
#ifndef TVX_PLATFORM_WIN32_WIDE_H
#define TVX_PLATFORM_WIN32_WIDE_H

#include "platform/platform.h"

#include <string>

// The bytes of the code page as wide text: false (and `wide` empty) when
// they are not a valid text of the page.
bool plat_widen(plat_code_page page, const char* text, std::wstring* wide);

// The wide text in the code page: false (and `bytes` empty) when the page
// lacks one of its characters.
bool plat_narrow(plat_code_page page, const wchar_t* text, std::string* bytes);

// The wide text as a message shows it in the code page: what the page
// lacks is "?". Never a name or a value to use.
std::string plat_narrow_shown(plat_code_page page, const wchar_t* text);

#endif
