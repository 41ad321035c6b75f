// instassist: the setup assistant's main operation and its two modes. Run
// without arguments it tells the user about the earlier installation; run
// with the directory the user picked it either takes the earlier procdos
// out of the PATH of C:\AUTOEXEC.BAT and warns about the default folder,
// or removes the old Start-menu group. It reports nothing but the trace
// lines of the rewrite (the values it found, and what failed when
// C:\AUTOEXEC.BAT could not be read or rewritten) and always ends with
// status 0. A last argument /S makes the run unattended: the same
// work, with each window's title and rows written to standard output
// instead of shown. /? prints the usage line and does nothing else.
#include "assistant/groups.h"
#include "assistant/message.h"
#include "assistant/previous.h"
#include "assistant/rewrite.h"
#include "kit/entry.h"
#include "kit/window.h"

#include "assistant/autoexec.h"
#include "platform/win32/wide.h"

#include <cstring>
#include <cwchar>
#include <string>

namespace {

const char* const notice_lines[] = {
    "- If you select this directory, setup will rename your old installation",
    "    and update it.",
    " ",
    "- If you select a new directory, setup will perform a new installation.",
    "    You MUST do so if you wish to run both versions.",
};

const char* const warning_lines[] = {
    "If you want to be able to continue using the previous version,",
    "  DO NOT select the default folder (Tavrix), but type a new one !",
};

// 1 when the texts are equal but for the case of the letters A to Z.
int equal_nocase(const wchar_t* a, const wchar_t* b) {
    auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c; };
    for (; *a != L'\0' && *b != L'\0'; ++a, ++b)
        if (lower(*a) != lower(*b))
            return 0;
    return *a == *b;
}

void announce_previous_installation() {
    const wchar_t* earlier = find_previous_installation();
    if (earlier == nullptr)
        return;
    // The title is formed in 512 characters.
    std::wstring title = std::wstring(L"Previous version found in ") + earlier;
    if (title.size() > 511)
        title.resize(511);
    show_message(title.c_str(), notice_lines, 5);
}

// The rewrite compares the directory with the PATH of C:\AUTOEXEC.BAT, which
// is text of the OEM code page: a directory that the page cannot hold is
// in no PATH of the file, and nothing is rewritten.
void rewrite_for(const wchar_t* earlier) {
    std::string oem;
    if (plat_narrow(PLAT_CP_OEM, earlier, &oem))
        rewrite_autoexec_path(oem.c_str());
}

void check_target_directory(const wchar_t* target) {
    const wchar_t* earlier = find_previous_installation();
    if (earlier == nullptr)
        return;
    if (!equal_nocase(target, earlier)) {
        rewrite_for(earlier);
        show_message(L"Important Warning", warning_lines, 2);
    } else {
        remove_old_program_group();
    }
}

} // namespace

int assistant_main(int argc, wchar_t** argv) {
    // An installer in silent mode passes /S after the usual arguments, so
    // that no window waits for an OK that nobody will press. It is taken
    // off before the mode is chosen; only the last argument counts.
    if (argc > 1 && std::wcscmp(argv[argc - 1], L"/S") == 0) {
        set_message_unattended(true);
        argv[--argc] = nullptr;
    }
    // "/?" names no directory (no name may hold a "?"): it asks how the
    // program is used, and nothing else is done.
    if (argc > 1 && std::wcscmp(argv[1], L"/?") == 0) {
        std::printf("Usage: instassist [picked installation directory] [/S]\n");
        std::fflush(stdout);
        return 0;
    }
    if (argc == 1)
        announce_previous_installation();
    else
        check_target_directory(argv[1]);
    kit_event_loop();
    return 0;
}
