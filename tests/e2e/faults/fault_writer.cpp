// fault_writer: the suite's three writers, called natively through the
// functions that the programs call, for the fault and interruption tests
// of this folder (faults.sh, interrupt.sh).
//
//   fault_writer store NAME VALUE [VALUE2]   write_site_variable, as regtocfg
//                                            writes the site environ.cfg
//                                            (TVXHOME names the installation)
//   fault_writer rewrite DIRECTORY           rewrite_autoexec_path, as instassist
//                                            rewrites C:\AUTOEXEC.BAT
//   fault_writer append NAME VALUE [VALUE2]  append_autoexec_set, setuservar's
//                                            fallback
//   fault_writer loop WRITER ARGS...         the writer again and again until
//                                            the process is killed; VALUE and
//                                            VALUE2 take turns, so that every
//                                            round changes the file
//
// Natively C:\AUTOEXEC.BAT is the relative path C:/AUTOEXEC.BAT, so the
// tests run the driver in a directory whose entry "C:" stands for the drive.
// Exit status: 0 when the writer reports success, 1 when it reports a
// failure, 2 for a wrong command line; a fatal report of the library ends
// it with -1 as it ends the programs. The rewrite, like instassist, names
// a failure in a trace line on standard output and ends with 0.
#include "assistant/rewrite.h"
#include "migrate/regtocfg.h"
#include "setter/setline.h"

#include <cstdio>
#include <cstring>

namespace {

int usage() {
    std::fprintf(stderr, "usage: fault_writer [loop] store|append NAME VALUE [VALUE2]\n"
                         "       fault_writer [loop] rewrite DIRECTORY\n");
    return 2;
}

// The append's refusals and failures, on standard output as setuservar
// prints them.
void print_report(const char* text) {
    std::fputs(text, stdout);
}

// One run of the writer named by argv[0]; `turn` picks VALUE or VALUE2.
// Returns 0, 1 or 2 as the exit status above.
int run_writer(int argc, char** argv, unsigned long turn) {
    if (argc < 1)
        return usage();
    const char* writer = argv[0];
    if (std::strcmp(writer, "rewrite") == 0) {
        if (argc != 2)
            return usage();
        rewrite_autoexec_path(argv[1]);
        return 0;
    }
    if (argc != 3 && argc != 4)
        return usage();
    const char* value = (argc == 4 && turn % 2 == 1) ? argv[3] : argv[2];
    if (std::strcmp(writer, "store") == 0) {
        if (write_site_variable(argv[1], value))
            return 0;
        const site_failure& why = site_last_failure();
        std::printf("fault_writer: write_site_variable(%s, %s) reports failure: %s: %s\n", argv[1],
                    value, why.file.c_str(), why.reason.c_str());
        return 1;
    }
    if (std::strcmp(writer, "append") == 0) {
        if (append_autoexec_set(argv[1], value, print_report) == 0)
            return 0;
        std::printf("fault_writer: append_autoexec_set(%s, %s) reports failure\n", argv[1], value);
        return 1;
    }
    return usage();
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "loop") == 0) {
        // Until killed; a refused command line ends it at once.
        for (unsigned long turn = 0;; ++turn) {
            std::fflush(stdout);
            if (run_writer(argc - 2, argv + 2, turn) == 2)
                return 2;
        }
    }
    return run_writer(argc - 1, argv + 1, 0);
}
