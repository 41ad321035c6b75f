// The PATH rewrite of C:\AUTOEXEC.BAT with a failure at every file step.
//
// Input: part 0 is the file's bytes; part 1 the earlier installation
// directory (when missing: the TVXHOME value that the file's set lines
// give, so that the rewrite has work to do); part 2, when present, the
// bytes of an older backup that is there before the run.
//
// A first run fails nowhere: when it rewrites, the new file holds the old
// one's lines, each changed as rewrite_path_line says or else byte for
// byte, written as text; when it does nothing, the reader says there was
// nothing to do. Then the rewrite runs once more for every step of its file
// work, that step failing (through the platform's table of file
// operations). Whatever happens, C:\AUTOEXEC.BAT holds the original or the
// new content whole, and the result says which: nothing touched, not read,
// the backup not made (file and older backup as they were), done (the new
// file as in the first run and the backup holding the original), or the new
// file not written (the file as it was, the backup holding its copy).
#include "assistant/autoexec.h"
#include "assistant/rewrite.h"
#include "fuzz/support.h"
#include "platform/platform.h"

#include "tests/fixtures/environ_tree.h"
#include "tests/support/file_faults.h"
#include "tests/support/support.h"
#include <cerrno>

namespace {

void no_trace(const char*) {}

// The new file of a rewrite with the entry: each line of the old text,
// changed or as it is, written as text.
std::string model_new_file(const std::string& bytes, const std::string& entry) {
    std::string text = fuzz_text_read_back(bytes);
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = text.find('\n', i);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(i, end - i);
        std::string changed;
        out += rewrite_path_line(line, entry, &changed) ? changed : line;
        i = end;
    }
    return crlf(out);
}

struct files {
    std::string bat, backup;
    bool backup_before;
    std::string backup_bytes;
};

void lay_out(const files& f, const std::string& bytes) {
    plat_remove(f.bat.c_str());
    plat_remove(f.backup.c_str());
    if (!write_bytes(f.bat, bytes) || (f.backup_before && !write_bytes(f.backup, f.backup_bytes)))
        fuzz_fail("cannot lay out the files");
}

bool exists(const std::string& path) {
    return plat_file_kind(path.c_str()) == PLAT_FILE;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string& scratch = fuzz_setup();
    fuzz_parts input = fuzz_split(data, size);
    const std::string& bytes = input.at(0);
    files f{scratch + "\\AUTOEXEC.BAT", scratch + "\\AUTOEXEC.OLD", input.has(2), input.at(2)};
    lay_out(f, bytes);

    char home[AUTOEXEC_LINE_SIZE];
    char path[AUTOEXEC_LINE_SIZE];
    bool has_home = read_autoexec_file(f.bat.c_str(), "TVXHOME", home, AUTOEXEC_SET_MODE) == 0;
    bool has_path = read_autoexec_file(f.bat.c_str(), "path", path, AUTOEXEC_PATH_MODE) == 0;
    std::string directory = input.has(1) ? input.at(1).c_str() : (has_home ? home : "");
    bool work =
        has_home && has_path && fuzz_lower(path).find(fuzz_lower(directory)) != std::string::npos;
    std::string expected_new = work ? model_new_file(bytes, fuzz_lower(home) + "\\procdos") : "";

    int first, steps;
    {
        file_faults counted;
        first =
            rewrite_autoexec_files(f.bat.c_str(), f.backup.c_str(), directory.c_str(), no_trace);
        steps = counted.steps();
    }
    if (first != (work ? REWRITE_DONE : REWRITE_NOTHING))
        fuzz_fail("a rewrite without failures gives another result than the reader foretells",
                  std::to_string(first));
    if (work) {
        fuzz_expect_equal("the rewritten file", read_bytes(f.bat), expected_new);
        fuzz_expect_equal("the backup holds the original", read_bytes(f.backup), bytes);
    }

    for (int fail_at = 1; fail_at <= steps; ++fail_at) {
        lay_out(f, bytes);
        int result;
        {
            file_faults faults;
            faults.fail_step(fail_at, EIO);
            result = rewrite_autoexec_files(f.bat.c_str(), f.backup.c_str(), directory.c_str(),
                                            no_trace);
        }
        fuzz_expect_no_leftovers(scratch);
        std::string at = "the step that failed: " + std::to_string(fail_at) + " of " +
                         std::to_string(steps) + ", result " + std::to_string(result);
        bool bat_whole = exists(f.bat) && read_bytes(f.bat) == bytes;
        bool backup_whole = exists(f.backup) && read_bytes(f.backup) == bytes;
        switch (result) {
        case REWRITE_NOTHING:
        case REWRITE_UNREADABLE:
        case REWRITE_NO_BACKUP:
            if (!bat_whole)
                fuzz_fail("a rewrite that touched nothing changed the file", at);
            if (exists(f.backup) != f.backup_before ||
                (f.backup_before && read_bytes(f.backup) != f.backup_bytes))
                fuzz_fail("a rewrite that touched nothing changed the older backup", at);
            break;
        case REWRITE_DONE:
            fuzz_expect_equal(
                ("a rewrite that says it is done wrote the whole file (" + at + ")").c_str(),
                read_bytes(f.bat), expected_new);
            if (!backup_whole)
                fuzz_fail("a rewrite that says it is done has no whole backup", at);
            break;
        case REWRITE_NOT_WRITTEN:
            if (!bat_whole)
                fuzz_fail("a rewrite that could not write the new file changed the file", at);
            if (!backup_whole)
                fuzz_fail("a rewrite that could not write the new file has no whole backup", at);
            break;
        default:
            fuzz_fail("the rewrite gives an unknown result", at);
        }
    }
    return 0;
}
