// The SET line of setuservar's fallback: the line builder in buffers of
// every size, and the append to a file.
//
// Input: part 0 is the name, part 1 the value (each up to its first zero
// byte); part 2, when present, the bytes of the file before the append
// (when missing there is no file).
//
// format_set_line, in a heap block of exactly each size from 1 to 600:
// "SET name=value\n" when it fits, else SET_LINE_TOO_LONG; a name or value
// holding a carriage return, a line feed or a Ctrl-Z is refused; a refusal
// leaves the empty text. append_autoexec_set_at: a refused text or a value
// that the file already sets (letter case aside) leaves the file as it
// was; otherwise the file keeps its bytes (less one Ctrl-Z at its very end)
// and gains the SET line as a line of its own, so that its text reads as
// the old lines and then the SET line, and the reader then finds the value
// as it reads values (upper case, up to the first blank).
#include "assistant/autoexec.h"
#include "fuzz/support.h"
#include "platform/platform.h"
#include "setter/setline.h"
#include "tests/support/support.h"

#include <cstring>

namespace {

bool holds_break(const std::string& text) {
    return text.find_first_of("\r\n\x1A") != std::string::npos;
}

bool equal_but_case(const std::string& a, const std::string& b) {
    return fuzz_upper(a) == fuzz_upper(b);
}

void check_builder(const std::string& name, const std::string& value) {
    std::string line = "SET " + name + "=" + value + "\n";
    bool refused = holds_break(name) || holds_break(value);
    for (std::size_t size = 1; size <= 600; ++size) {
        fuzz_block buffer(size, 'x');
        int result = format_set_line(name.c_str(), value.c_str(), buffer.data(), size);
        int expected = refused               ? SET_LINE_BAD_CHARACTER
                       : line.size() >= size ? SET_LINE_TOO_LONG
                                             : SET_LINE_OK;
        if (result != expected)
            fuzz_fail("format_set_line gives another result than the model",
                      "size " + std::to_string(size) + ": " + std::to_string(result));
        std::size_t end = buffer.bytes().find('\0');
        if (end == std::string::npos)
            fuzz_fail("format_set_line leaves no terminated text");
        fuzz_expect_equal("the line format_set_line builds", buffer.bytes().substr(0, end),
                          expected == SET_LINE_OK ? line : std::string());
    }
}

// The messages of the append in progress.
int reports = 0;
void count_report(const char* text) {
    if (!*text)
        fuzz_fail("the append reports an empty message");
    ++reports;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string& scratch = fuzz_setup();
    fuzz_parts input = fuzz_split(data, size);
    std::string name = input.at(0).c_str();
    std::string value = input.at(1).c_str();
    if (name.size() > 700 || value.size() > 700)
        return 0;
    check_builder(name, value);

    std::string path = scratch + "\\AUTOEXEC.BAT";
    plat_remove(path.c_str());
    bool existed = input.has(2);
    const std::string& before = input.at(2);
    if (existed && !write_bytes(path, before))
        fuzz_fail("cannot write the file");
    char found[AUTOEXEC_LINE_SIZE];
    bool same = read_autoexec_file(path.c_str(), name.c_str(), found, AUTOEXEC_SET_MODE) == 0 &&
                equal_but_case(found, value);
    char line[SET_LINE_SIZE];
    bool refused = format_set_line(name.c_str(), value.c_str(), line, sizeof line) != SET_LINE_OK;

    std::string kept = before;
    if (!kept.empty() && kept.back() == '\x1A')
        kept.pop_back();
    std::string old_text = fuzz_text_read_back(kept);
    // A Ctrl-Z before the last byte would hide an appended line from every
    // text reader: such a file is refused, unless it already sets the value.
    if (!same && kept.find('\x1A') != std::string::npos)
        refused = true;

    reports = 0;
    int result = append_autoexec_set_at(path.c_str(), name.c_str(), value.c_str(), count_report);
    // A failure says why in one message; a success says nothing.
    if (reports != (result == 0 ? 0 : 1))
        fuzz_fail("the append reports other than one message per failure",
                  std::to_string(reports) + " messages, result " + std::to_string(result));
    fuzz_expect_no_leftovers(scratch);
    bool exists = plat_file_kind(path.c_str()) == PLAT_FILE;
    if (refused || same) {
        if (result != (refused ? -1 : 0))
            fuzz_fail("append_autoexec_set_at gives another result than the model");
        if (exists != existed || (exists && read_bytes(path) != before))
            fuzz_fail(refused ? "a refused SET line changed the file"
                              : "a value the file already sets was appended again");
        return 0;
    }
    if (result != 0 || !exists)
        fuzz_fail("the SET line was not appended");
    std::string after = read_bytes(path);
    fuzz_expect_equal("the file keeps its bytes before the SET line", after.substr(0, kept.size()),
                      kept);
    std::string expected_text = old_text;
    if (!expected_text.empty() && expected_text.back() != '\n')
        expected_text += '\n';
    expected_text += "SET " + name + "=" + value + "\n";
    fuzz_expect_equal("the file reads as its old lines and the SET line",
                      fuzz_text_read_back(after), expected_text);

    if (name.find('=') == std::string::npos) {
        std::size_t start = value.find_first_not_of(' ');
        std::string shown = start == std::string::npos ? "" : value.substr(start);
        shown = fuzz_upper(shown.substr(0, shown.find(' ')));
        int read = read_autoexec_file(path.c_str(), name.c_str(), found, AUTOEXEC_SET_MODE);
        if (read != (shown.empty() ? AUTOEXEC_NOT_FOUND : 0))
            fuzz_fail("the reader does not find the appended value");
        fuzz_expect_equal("the reader finds the appended value", found, shown);
    }
    return 0;
}
