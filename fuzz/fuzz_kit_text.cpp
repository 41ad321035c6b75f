// The command-line and row splitting of the window layer (kit/text).
//
// Input: the whole input is a command line (up to its first zero byte);
// the same text is also split into window rows.
//
// The models follow the splitting rules: the program name (a quoted name
// to its closing quote, else up to the first blank or control character)
// and the blanks and control characters after it go; blanks and tabs
// separate arguments; a double quote starts an argument that runs to the
// next double quote or the end; any other character one that runs to a
// blank, a tab, a double quote or the end; backslashes are ordinary. Rows
// end at line feeds, the last one at a final line feed or the end. Besides:
// arguments without double quotes, each written between double quotes
// after a program name, split back into themselves; rows joined with line
// feeds give the text back.
#include "fuzz/support.h"
#include "kit/text.h"

#include <string>
#include <vector>

namespace {

bool blank_or_control(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 1 && u <= 32;
}

std::size_t model_skip_name(const std::string& line) {
    std::size_t p = 0;
    if (!line.empty() && line[0] == '"') {
        std::size_t close = line.find('"', 1);
        p = close == std::string::npos ? line.size() : close + 1;
    } else {
        while (p < line.size() && !blank_or_control(line[p]))
            ++p;
    }
    while (p < line.size() && blank_or_control(line[p]))
        ++p;
    return p;
}

std::vector<std::string> model_split(const std::string& text) {
    std::vector<std::string> args;
    std::size_t p = 0;
    for (;;) {
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t'))
            ++p;
        if (p == text.size())
            return args;
        if (text[p] == '"') {
            std::size_t close = text.find('"', p + 1);
            std::size_t end = close == std::string::npos ? text.size() : close;
            args.push_back(text.substr(p + 1, end - p - 1));
            p = close == std::string::npos ? end : close + 1;
        } else {
            std::size_t end = text.find_first_of(" \t\"", p);
            end = end == std::string::npos ? text.size() : end;
            args.push_back(text.substr(p, end - p));
            p = end;
        }
    }
}

std::vector<std::string> model_rows(const std::string& text) {
    std::vector<std::string> rows;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            rows.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    if (start != text.size())
        rows.push_back(text.substr(start));
    return rows;
}

std::string shown(const std::vector<std::string>& list) {
    std::string out;
    for (const std::string& s : list)
        out += "[" + fuzz_escaped(s) + "]";
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string line(reinterpret_cast<const char*>(data), size);
    line = line.c_str();

    const char* rest = kit_skip_program_name(line.c_str());
    if (rest < line.c_str() || rest > line.c_str() + line.size())
        fuzz_fail("kit_skip_program_name points outside the command line");
    std::size_t skipped = static_cast<std::size_t>(rest - line.c_str());
    if (skipped != model_skip_name(line))
        fuzz_fail("kit_skip_program_name takes another program name than the rules",
                  fuzz_escaped(line));

    std::vector<std::string> args;
    kit_split_arguments(rest, &args);
    fuzz_expect_equal("kit_split_arguments splits as the rules say", shown(args),
                      shown(model_split(line.substr(skipped))));

    // Arguments without double quotes come back from a line that quotes
    // each of them.
    std::vector<std::string> plain;
    for (const std::string& a : args)
        if (a.find('"') == std::string::npos)
            plain.push_back(a);
    std::string quoted = "prog.exe";
    for (const std::string& a : plain)
        quoted += " \"" + a + "\"";
    std::vector<std::string> again;
    kit_split_arguments(kit_skip_program_name(quoted.c_str()), &again);
    fuzz_expect_equal("quoted arguments split back into themselves", shown(again), shown(plain));

    std::vector<std::string> rows;
    kit_split_rows(line.c_str(), &rows);
    fuzz_expect_equal("kit_split_rows splits at line feeds", shown(rows), shown(model_rows(line)));
    std::string joined;
    for (std::size_t i = 0; i < rows.size(); ++i)
        joined += (i ? "\n" : "") + rows[i];
    if (!line.empty() && line.back() == '\n')
        joined += "\n";
    fuzz_expect_equal("the rows joined give the text back", joined, line);
    return 0;
}
