// The platform layer's services for tests only (platform/platform_test.h):
// child processes, scratch directories and the running program's path. It
// is its own library, tvx_platform_test, which the test binaries, the fuzz
// targets and the Windows test tools link and the programs never do; this
// file chooses the operating system's implementation, and the text work
// that is the same for both stands here once.
#include "platform/platform_test.h"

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
#include "platform/win32/platform_test.inc"
#else
#include "platform/posix/platform_test.inc"
#endif
