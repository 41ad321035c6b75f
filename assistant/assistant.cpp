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

#include <cstdio>
#include <cstring>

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

void announce_previous_installation() {
    const char* earlier = find_previous_installation();
    if (earlier == nullptr)
        return;
    char title[512];
    std::snprintf(title, sizeof title, "Previous version found in %s", earlier);
    show_message(title, notice_lines, 5);
}

void check_target_directory(const char* target) {
    const char* earlier = find_previous_installation();
    if (earlier == nullptr)
        return;
    if (!autoexec_equal_nocase(target, earlier)) {
        rewrite_autoexec_path(earlier);
        show_message("Important Warning", warning_lines, 2);
    } else {
        remove_old_program_group();
    }
}

} // namespace

int assistant_main(int argc, char** argv) {
    // An installer in silent mode passes /S after the usual arguments, so
    // that no window waits for an OK that nobody will press. It is taken
    // off before the mode is chosen; only the last argument counts.
    if (argc > 1 && std::strcmp(argv[argc - 1], "/S") == 0) {
        set_message_unattended(true);
        argv[--argc] = nullptr;
    }
    // "/?" names no directory (no name may hold a "?"): it asks how the
    // program is used, and nothing else is done.
    if (argc > 1 && std::strcmp(argv[1], "/?") == 0) {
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
