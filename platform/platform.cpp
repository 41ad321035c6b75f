// Chooses the operating system's implementation of platform/platform.h.
// This is the only place that tests which platform the suite is built for;
// the few functions that are pure text work stand here once for both.
#include "platform/platform.h"

#include <cstring>

void plat_append_argument(std::string* cmd, const char* arg) {
    if (!cmd->empty())
        *cmd += ' ';
    if (*arg && !std::strpbrk(arg, " \t\n\v\"")) {
        *cmd += arg;
        return;
    }
    // In quotes: a backslash before each double quote, and the backslashes
    // in front of a double quote or of the closing quote doubled.
    *cmd += '"';
    std::size_t backslashes = 0;
    for (const char* p = arg;; ++p) {
        if (*p == '\\') {
            ++backslashes;
            continue;
        }
        if (!*p) {
            cmd->append(backslashes * 2, '\\');
            break;
        }
        cmd->append(*p == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        *cmd += *p;
    }
    *cmd += '"';
}

#ifdef _WIN32
#include "platform/win32/platform.inc"
#else
#include "platform/posix/platform.inc"
#endif
