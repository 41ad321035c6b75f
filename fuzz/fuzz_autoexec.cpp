// The C:\AUTOEXEC.BAT reader in both modes against a model of its line
// grammar.
//
// Input: part 0 is the file's bytes, part 1 the variable name (up to its
// first zero byte). The file is read in set mode with the name, in path
// mode with the name and with "path", and in a mode other than 1 and 2,
// which is set mode. The value buffer is a heap block of exactly 512 bytes.
//
// The model reads the bytes as a text stream does (CR LF is a line feed, a
// Ctrl-Z ends the data), in pieces of at most 511 characters as fgets hands
// them over with a 512-byte buffer; each piece is a line up to its first
// zero byte. A line is taken when it holds the name and the keyword and no
// "rem" before the keyword (all in a copy lower-cased for A to Z); its value
// starts after the `=` that follows the name (set mode) or after the
// keyword, its blanks and one `=` (path mode), passes over blanks and ends
// at a blank or a line feed. The last taken line decides; an empty value is
// "not found".
#include "assistant/autoexec.h"
#include "fuzz/support.h"
#include "tests/support/support.h"

#include <cstring>

namespace {

// The value of one line, or false when the line is not taken.
bool model_line(const std::string& line, const std::string& name, bool path_mode,
                std::string* value) {
    std::string lc = fuzz_lower(line);
    std::string keyword = path_mode ? "path" : "set";
    std::size_t name_at = lc.find(fuzz_lower(name));
    std::size_t keyword_at = lc.find(keyword);
    std::size_t rem_at = lc.find("rem");
    if (name_at == std::string::npos || keyword_at == std::string::npos)
        return false;
    if (rem_at != std::string::npos && rem_at < keyword_at)
        return false;
    std::size_t p;
    if (path_mode) {
        p = keyword_at + keyword.size();
        while (p < line.size() && line[p] == ' ')
            ++p;
        if (p < line.size() && line[p] == '=')
            ++p;
    } else {
        p = line.find('=', name_at);
        if (p == std::string::npos) {
            value->clear();
            return true;
        }
        ++p;
    }
    while (p < line.size() && line[p] == ' ')
        ++p;
    std::size_t end = p;
    while (end < line.size() && line[end] != ' ' && line[end] != '\n')
        ++end;
    *value = line.substr(p, end - p);
    return true;
}

int model_read(const std::string& bytes, const std::string& name, bool path_mode,
               std::string* value) {
    value->clear();
    for (const std::string& piece : fuzz_pieces(fuzz_text_read_back(bytes), AUTOEXEC_LINE_SIZE)) {
        std::string line = piece.c_str();
        std::string taken;
        if (model_line(line, name, path_mode, &taken))
            *value = taken;
    }
    if (value->empty())
        return AUTOEXEC_NOT_FOUND;
    *value = fuzz_upper(*value);
    return 0;
}

void check(const std::string& path, const std::string& bytes, const std::string& name, int mode) {
    fuzz_block value(AUTOEXEC_LINE_SIZE, 'v');
    int got = read_autoexec_file(path.c_str(), name.c_str(), value.data(), mode);
    std::string expected;
    int expected_result = model_read(bytes, name, mode == AUTOEXEC_PATH_MODE, &expected);
    std::string detail = "mode " + std::to_string(mode) + ", name \"" + fuzz_escaped(name) +
                         "\", file \"" + fuzz_escaped(bytes) + "\"";
    if (std::memchr(value.data(), '\0', AUTOEXEC_LINE_SIZE) == nullptr)
        fuzz_fail("the reader leaves no terminated value", detail);
    if (got != expected_result)
        fuzz_fail("the reader's result differs from the model's", detail);
    fuzz_expect_equal(("the reader's value (" + detail + ")").c_str(), value.data(), expected);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string& scratch = fuzz_setup();
    fuzz_parts input = fuzz_split(data, size);
    const std::string& bytes = input.at(0);
    std::string name = input.at(1).c_str();
    if (name.size() >= AUTOEXEC_LINE_SIZE)
        return 0;
    std::string path = scratch + "\\AUTOEXEC.BAT";
    if (!write_bytes(path, bytes))
        fuzz_fail("cannot write the input file");
    check(path, bytes, name, AUTOEXEC_SET_MODE);
    check(path, bytes, name, AUTOEXEC_PATH_MODE);
    check(path, bytes, "path", AUTOEXEC_PATH_MODE);
    check(path, bytes, name, 7);
    return 0;
}
