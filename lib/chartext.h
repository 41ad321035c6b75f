// The character and text helpers that the whole library shares, so that a
// blank, a list separator, a folded letter and a shortened trace text mean
// the same thing in every module.
//
// A blank is a character with a code from 1 to 32; characters from 128 up
// are ordinary text. The one deliberate difference: inside a blank-padded
// field the code 0 counts as a blank too (is_field_blank), since a field
// may hold an early terminator in its padding. Only the letters A to Z are
// folded; no locale is used.
#ifndef TVX_LIB_CHARTEXT_H
#define TVX_LIB_CHARTEXT_H

#include "platform/platform.h"

#include <cstring>
#include <string>

// Messages and traces show a longer text as its first TEXT_SHOWN_MAX
// characters followed by "...".
enum { TEXT_SHOWN_MAX = 80 };

// A blank of a terminated text: codes 1 to 32.
inline bool is_blank(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 1 && u <= 32;
}

// A blank of a padded field: codes 0 to 32.
inline bool is_field_blank(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

// What separates the elements of a directory list: a blank, a comma or a
// semicolon.
inline bool is_list_separator(char c) {
    return c == ' ' || c == ',' || c == ';';
}

// What separates the components of a path: `/` or `\`.
inline bool is_path_separator(char c) {
    return c == '/' || c == '\\';
}

// The length of the first `length` bytes of `text` without their trailing
// blanks.
inline std::size_t trimmed_length(const char* text, std::size_t length) {
    while (length > 0 && is_blank(text[length - 1]))
        --length;
    return length;
}

// The next element of a directory list, from `*at` on: [*begin, *end) in
// the list, with `*at` moved past it. Runs of separators give no empty
// elements; false when no element is left.
inline bool list_next(const std::string& list, std::size_t* at, std::size_t* begin,
                      std::size_t* end) {
    std::size_t i = *at;
    while (i < list.size() && is_list_separator(list[i]))
        ++i;
    if (i == list.size())
        return false;
    *begin = i;
    while (i < list.size() && !is_list_separator(list[i]))
        ++i;
    *end = *at = i;
    return true;
}

// The same from the last element to the first: `*at` starts at the list's
// size and moves before each element found.
inline bool list_previous(const std::string& list, std::size_t* at, std::size_t* begin,
                          std::size_t* end) {
    std::size_t i = *at;
    while (i > 0 && is_list_separator(list[i - 1]))
        --i;
    if (i == 0)
        return false;
    *end = i;
    while (i > 0 && !is_list_separator(list[i - 1]))
        --i;
    *begin = *at = i;
    return true;
}

// An element [begin, end) of a directory list as a directory: without
// one trailing path separator.
inline std::string list_directory(const std::string& list, std::size_t begin, std::size_t end) {
    std::string directory = list.substr(begin, end - begin);
    if (!directory.empty() && is_path_separator(directory.back()))
        directory.pop_back();
    return directory;
}

// The letter A to Z as upper case (lower case); every other character as
// it is.
inline char upper_of(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
inline char lower_of(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The bytes of the character that starts at `text` in the code page: 2
// for a byte that leads a double-byte character and is followed by one
// more byte, else 1 (0 at the terminator).
inline std::size_t char_size(const char* text, plat_code_page page = PLAT_CP_ANSI);

// The same for a walk that asked plat_has_lead_bytes once: `double_byte`
// is its answer, and without lead bytes every byte is a character.
inline std::size_t char_size_in(const char* text, bool double_byte,
                                plat_code_page page = PLAT_CP_ANSI) {
    if (text[0] == '\0')
        return 0;
    return double_byte && plat_is_lead_byte(page, static_cast<unsigned char>(text[0])) &&
                   text[1] != '\0'
               ? 2
               : 1;
}

inline std::size_t char_size(const char* text, plat_code_page page) {
    return char_size_in(text, plat_has_lead_bytes(page) != 0, page);
}

// `fold` applied in place to every character of `length` bytes (zero bytes
// included) but the second bytes of double-byte characters.
inline void text_fold(char* text, std::size_t length, plat_code_page page, char (*fold)(char)) {
    bool double_byte = plat_has_lead_bytes(page) != 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (double_byte && plat_is_lead_byte(page, static_cast<unsigned char>(text[i])) &&
            i + 1 < length && text[i + 1] != '\0')
            ++i;
        else
            text[i] = fold(text[i]);
    }
}

// The letters A to Z of `length` bytes lowered (raised) in place, the
// second bytes of double-byte characters as they are.
inline void text_fold_lower(char* text, std::size_t length, plat_code_page page = PLAT_CP_ANSI) {
    text_fold(text, length, page, lower_of);
}
inline void text_fold_upper(char* text, std::size_t length, plat_code_page page = PLAT_CP_ANSI) {
    text_fold(text, length, page, upper_of);
}

// Compares the texts as strcmp compares their copies raised by
// text_fold_upper: <0, 0 or >0.
inline int text_compare_folded(const char* a, const char* b, plat_code_page page = PLAT_CP_ANSI) {
    bool double_byte = plat_has_lead_bytes(page) != 0;
    for (;;) {
        // Lead bytes are never letters: both texts stay in step while equal.
        std::size_t n = char_size_in(a, double_byte, page);
        unsigned char x = static_cast<unsigned char>(n == 1 ? upper_of(*a) : *a);
        unsigned char y = static_cast<unsigned char>(n == 1 ? upper_of(*b) : *b);
        if (n == 2 && x == y) {
            x = static_cast<unsigned char>(a[1]);
            y = static_cast<unsigned char>(b[1]);
        }
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            return 0;
        a += n;
        b += n;
    }
}

// The text as messages and traces show it: itself, or its first
// TEXT_SHOWN_MAX characters followed by "..." when it is longer.
inline std::string shown(const char* text, std::size_t length) {
    if (length <= TEXT_SHOWN_MAX)
        return std::string(text, length);
    return std::string(text, TEXT_SHOWN_MAX) + "...";
}
inline std::string shown(const std::string& text) {
    return shown(text.data(), text.size());
}
inline std::string shown(const char* text) {
    return shown(text, std::strlen(text));
}

#endif
