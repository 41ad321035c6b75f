// The platform layer's services for tests only (platform/platform_test.h):
// child processes, scratch directories and the running program's path. It
// is its own library, tvx_platform_test, which the test binaries, the fuzz
// targets and the Windows test tools link and the programs never do; this
// file chooses the operating system's implementation, and the text work
// that is the same for both stands here once.
#include "platform/platform_test.h"

#include <cstring>

namespace {

// The quoting rules of the C run time's argument splitting, for byte and
// wide command lines alike.
template <typename Ch>
void append_argument(std::basic_string<Ch>* cmd, const Ch* arg) {
    if (!cmd->empty())
        *cmd += Ch(' ');
    bool plain = *arg != 0;
    for (const Ch* p = arg; *p; ++p)
        if (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '"')
            plain = false;
    if (plain) {
        *cmd += arg;
        return;
    }
    // In quotes: a backslash before each double quote, and the backslashes
    // in front of a double quote or of the closing quote doubled.
    *cmd += Ch('"');
    std::size_t backslashes = 0;
    for (const Ch* p = arg;; ++p) {
        if (*p == '\\') {
            ++backslashes;
            continue;
        }
        if (!*p) {
            cmd->append(backslashes * 2, Ch('\\'));
            break;
        }
        cmd->append(*p == '"' ? backslashes * 2 + 1 : backslashes, Ch('\\'));
        backslashes = 0;
        *cmd += *p;
    }
    *cmd += Ch('"');
}

} // namespace

void plat_append_argument(std::string* cmd, const char* arg) {
    append_argument(cmd, arg);
}

void plat_append_argument(std::wstring* cmd, const wchar_t* arg) {
    append_argument(cmd, arg);
}

#ifdef _WIN32
#include "platform/win32/platform_test.inc"
#else
#include "platform/posix/platform_test.inc"
#endif
