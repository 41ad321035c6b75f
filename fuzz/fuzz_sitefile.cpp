// The site-file writer of regtocfg: write_site_variable on any site file,
// name and value.
//
// Input: part 0 is the bytes of $TVXHOME\client\instsite\environ.cfg (when
// missing there is no file), part 1 the name, part 2 the value (each up to
// its first zero byte).
//
// When the writer says it did not write, the file is as it was (or, when
// it was missing, missing or empty); when it says it wrote, a new load of the file
// gives the value for the name in section var, exactly. Either way no
// temporary or lock file is left beside it.
#include "fuzz/message_dump.h"
#include "fuzz/support.h"
#include "lib/messages.h"
#include "migrate/regtocfg.h"
#include "platform/platform.h"
#include "tests/support/support.h"

namespace {

std::string site_directory() {
    std::string directory = fuzz_setup() + "\\home\\client\\instsite";
    plat_mkdir((fuzz_setup() + "\\home\\client").c_str());
    plat_mkdir(directory.c_str());
    return directory;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const std::string directory = site_directory();
    std::string path = directory + "\\environ.cfg";
    fuzz_parts input = fuzz_split(data, size);
    bool existed = input.has(0) && input.parts.size() > 1;
    const std::string& before = input.at(0);
    std::string name = input.at(1).c_str();
    std::string value = input.at(2).c_str();

    plat_remove(path.c_str());
    if (existed && !write_bytes(path, before))
        fuzz_fail("cannot write the site file");
    fuzz_reported().clear();
    int written = write_site_variable(name.c_str(), value.c_str());

    fuzz_expect_no_leftovers(directory);
    bool exists = plat_file_kind(path.c_str()) == PLAT_FILE;
    std::string after = read_bytes(path);
    if (!written) {
        if (existed && !exists)
            fuzz_fail("the writer removed the site file");
        fuzz_expect_equal("a site file the writer did not write is as it was", after,
                          existed ? before : std::string());
        return 0;
    }
    if (!exists)
        fuzz_fail("the writer says it wrote, and there is no site file");
    fuzz_reported().clear();
    message_base* base = load_messages(nullptr, path.c_str());
    if (!base || !fuzz_reported().fatals.empty())
        fuzz_fail("the written site file does not load", fuzz_escaped(after));
    int16_t section = find_section(base, SITE_SECTION);
    const char* got =
        section < 0 ? nullptr : get_parameter(base, static_cast<uint16_t>(section), name.c_str());
    // The format's own rule: a line's text ends at its last character that
    // is not a blank, so the value reads back without the blanks that end it.
    std::string expected = fuzz_trim_end(value);
    std::string detail =
        "name \"" + fuzz_escaped(name) + "\", file \"" + fuzz_escaped(after) + "\"";
    if (!got)
        fuzz_fail("the written site file does not define the name", detail);
    fuzz_expect_equal(("the written site file holds exactly the value (" + detail + ")").c_str(),
                      got, expected);
    free_messages(base);
    return 0;
}
