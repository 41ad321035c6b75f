// The path record and the cutting functions against models.
//
// Input: part 0 is a path, part 1 a text to cut (up to 1100 characters, so
// that the 1024-character limit is crossed), part 2 gives the character, n
// and the positions for the cuts (one byte each).
//
// The models work on std::string: the split by its four rules with the
// capacities of the record (and the rule that after a failure only the
// fields stored before it have changed), the components, the tilde name,
// text_find_nth and the cuts. Besides: a path that splits joins back to
// itself; a component or a cut can be the input of the next call.
#include "fuzz/support.h"
#include "lib/fileutil.h"
#include "lib/tvxerr.h"

#include <cstring>

namespace {

// Holds the four pieces of a path as strings without a size limit, so the model must test each
// capacity itself. Joined in this order they give the path back: "D:\a\b.c" is "D:", "\a\", "b"
// and ".c".
struct model_parts {
    std::string drive, directory, name, extension;
};

const char old_drive[] = "D:", old_directory[] = "\\old\\", old_name[] = "old", old_ext[] = ".old";

// Splits as path_split; the fields not reached keep `parts`' values.
int model_split(const std::string& path, model_parts* parts) {
    // Each step cuts its piece off the front of the rest, so the order matters: the backslash is
    // looked for only after the drive, and the dot only after the directory. "\a.b\c" therefore
    // has the name "c" and no extension.
    std::string rest = path;
    std::size_t colon = rest.find(':');
    if (colon != std::string::npos) {
        // The colon counts towards the capacity. The test comes before the store, so a failure
        // here leaves all four fields at their old values.
        if (colon + 1 > PATH_DRIVE_MAX)
            return FERR_DRIVE;
        parts->drive = rest.substr(0, colon + 1);
        rest = rest.substr(colon + 1);
    } else {
        parts->drive.clear();
    }
    std::size_t slash = rest.rfind('\\');
    if (slash != std::string::npos) {
        if (slash + 1 > PATH_DIR_MAX)
            return FERR_DIRECTORY;
        parts->directory = rest.substr(0, slash + 1);
        rest = rest.substr(slash + 1);
    } else {
        parts->directory.clear();
    }
    // The last dot starts the extension: "a.b.c" gives "a.b" and ".c", while ".c" gives an empty
    // name.
    std::size_t dot = rest.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : rest.substr(dot);
    if (extension.size() > PATH_EXT_MAX)
        return FERR_EXTENSION;
    // Stored before the name is measured, so a name that is too long leaves the new drive,
    // directory and extension beside the old name.
    parts->extension = extension;
    std::string name = rest.substr(0, rest.size() - extension.size());
    if (name.size() > PATH_NAME_MAX)
        return FERR_NAME;
    parts->name = name;
    return 0;
}

// A path that is too long or does not split has no components, even where its drive alone would
// have been readable. A kind outside the named ones also gives the empty text.
std::string model_component(const std::string& path, int kind) {
    model_parts p;
    if (path.size() > PATH_FULL_MAX || model_split(path, &p) != 0)
        return "";
    switch (kind) {
    case PATH_DRIVE:
        return p.drive;
    case PATH_DRIVE_DIR:
        return p.drive + p.directory;
    case PATH_DIR:
        return p.directory;
    case PATH_NAME_EXT:
        return p.name + p.extension;
    case PATH_NAME:
        return p.name;
    case PATH_EXT:
        return p.extension;
    default:
        return "";
    }
}

std::string model_tilde(const std::string& path) {
    model_parts p;
    if (path.size() > PATH_FULL_MAX || model_split(path, &p) != 0)
        return "";
    // The tilde replaces the first character, so "D:\abc.c" becomes "D:\~bc.c". An empty name has
    // none to replace and grows by one: "D:\" becomes "D:\~".
    if (p.name.empty())
        p.name = "~";
    else
        p.name[0] = '~';
    return p.drive + p.directory + p.name + p.extension;
}

// Gives a position counted from 0, or -1. An n of 1 or more counts from the start; any smaller n
// asks for the last occurrence. In "a\b\c" the backslash is at 3 for n = 2 and for n = 0, and n =
// 3 gives -1.
int model_find_nth(const std::string& text, char c, int n) {
    if (c == '\0')
        return -1;
    int seen = 0, last = -1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != c)
            continue;
        last = static_cast<int>(i);
        if (n >= 1 && ++seen == n)
            return last;
    }
    return n >= 1 ? -1 : last;
}

// A cut as an optional text: "(null)" stands for none.
const std::string none = "(null)";

// Both positions are included and may come in either order: "abcd" with 1 and 2, or 2 and 1, gives
// "bc". An empty text has no cut at all, not an empty one.
std::string model_substring(const std::string& text, int a, int b) {
    int c = static_cast<int>(text.size());
    if (c == 0 || c > TEXT_CUT_MAX)
        return none;
    // Here -1 stands for the text's length, one past its last character. That position is allowed:
    // substr stops at the end, and a cut that starts there is empty.
    if (a == -1)
        a = c;
    if (b == -1)
        b = c;
    if (a < 0 || b < 0 || a > c || b > c)
        return none;
    int low = a < b ? a : b, high = a < b ? b : a;
    return text.substr(static_cast<std::size_t>(low), static_cast<std::size_t>(high - low + 1));
}

std::string model_cut(int which, const std::string& text, char c, int n) {
    int i = model_find_nth(text, c, n);
    if (i < 0)
        return none;
    switch (which) {
    case 0:
        return model_substring(text, 0, i);
    case 1:
        return model_substring(text, i, -1);
    case 2:
        // With the character at 0, i - 1 would be -1, which model_substring takes as the end,
        // giving the whole text instead of none.
        return i == 0 ? none : model_substring(text, 0, i - 1);
    default:
        // When the character is the last one, i + 1 equals the length and the cut is empty, which
        // differs from none.
        return model_substring(text, i + 1, -1);
    }
}

const char* real_cut(int which, const char* text, char c, int n) {
    switch (which) {
    case 0:
        return text_upto(text, c, n);
    case 1:
        return text_from(text, c, n);
    case 2:
        return text_before(text, c, n);
    default:
        return text_after(text, c, n);
    }
}

std::string optional(const char* text) {
    return text ? std::string(text) : none;
}

void check_split(const std::string& path) {
    path_parts parts;
    // Filler without zero bytes, so a field reads as a proper text only if something wrote its
    // terminator.
    std::memset(&parts, 'x', sizeof parts);
    std::strcpy(parts.full, path.c_str());
    std::strcpy(parts.drive, old_drive);
    std::strcpy(parts.directory, old_directory);
    std::strcpy(parts.name, old_name);
    std::strcpy(parts.extension, old_ext);
    // Starts from the same old values as the record, so a field that a failed split never reached
    // must still hold them.
    model_parts expected{old_drive, old_directory, old_name, old_ext};
    int code = path_split(&parts);
    int expected_code = model_split(path, &expected);
    if (code != expected_code)
        fuzz_fail("path_split gives another code than the model",
                  fuzz_escaped(path) + ": " + std::to_string(code) + " instead of " +
                      std::to_string(expected_code));
    fuzz_expect_equal("path_split: the drive", parts.drive, expected.drive);
    fuzz_expect_equal("path_split: the directory", parts.directory, expected.directory);
    fuzz_expect_equal("path_split: the name", parts.name, expected.name);
    fuzz_expect_equal("path_split: the extension", parts.extension, expected.extension);
    fuzz_expect_equal("path_split leaves the full path alone", parts.full, path);
    if (code == 0) {
        // Wipes the full path first, so that path_join has to rebuild it from the four fields.
        std::memset(parts.full, 'y', sizeof parts.full);
        path_join(&parts);
        fuzz_expect_equal("a path that splits joins back to itself", parts.full, path);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz_parts input = fuzz_split(data, size);
    std::string path = input.at(0).c_str();
    std::string text = input.at(1).c_str();
    const std::string& numbers = input.at(2);
    // Lets lengths slightly above both limits through, so the refusals are tested too.
    if (path.size() > PATH_FULL_MAX + 20 || text.size() > TEXT_CUT_MAX + 80)
        return 0;
    char c = numbers.size() > 0 ? numbers[0] : '\\';
    // The remainder keeps the sign, so n runs from -7 to 7 and also covers the requests for the
    // last occurrence.
    int n = numbers.size() > 1 ? static_cast<signed char>(numbers[1]) % 8 : 1;
    int a = numbers.size() > 2 ? static_cast<signed char>(numbers[2]) : 0;
    int b = numbers.size() > 3 ? static_cast<signed char>(numbers[3]) : -1;

    // check_split copies the path into the record with strcpy, so longer paths go only to the
    // functions below.
    if (path.size() <= PATH_FULL_MAX)
        check_split(path);

    for (int kind = -1; kind <= 6; ++kind) {
        std::string expected = model_component(path, kind);
        const char* got = path_component(path.c_str(), kind);
        fuzz_expect_equal("path_component gives the model's component", got, expected);
        // The result, still in the module's area, as the next path.
        for (int next = 0; next <= 5; ++next) {
            const char* again = path_component(path_component(path.c_str(), kind), next);
            fuzz_expect_equal("path_component of a component", again,
                              model_component(expected, next));
        }
    }
    std::string tilde = model_tilde(path);
    fuzz_expect_equal("path_tilde_name gives the model's name", path_tilde_name(path.c_str()),
                      tilde);
    fuzz_expect_equal("path_tilde_name of a tilde name",
                      path_tilde_name(path_tilde_name(path.c_str())), model_tilde(tilde));

    int found = text_find_nth(text.c_str(), c, n);
    if (found != model_find_nth(text, c, n))
        fuzz_fail("text_find_nth differs from the model");
    fuzz_expect_equal("text_substring gives the model's cut",
                      optional(text_substring(text.c_str(), a, b)), model_substring(text, a, b));
    for (int which = 0; which < 4; ++which) {
        std::string expected = model_cut(which, text, c, n);
        fuzz_expect_equal("a cut gives the model's text",
                          optional(real_cut(which, text.c_str(), c, n)), expected);
        // A cut of a cut: the first result lies in the shared area.
        if (expected != none) {
            for (int second = 0; second < 4; ++second) {
                // Cut anew in each round, because the second cut may have overwritten the shared
                // area that held the first.
                const char* first = real_cut(which, text.c_str(), c, n);
                fuzz_expect_equal("a cut of a cut", optional(real_cut(second, first, c, 0)),
                                  model_cut(second, expected, c, 0));
            }
            const char* first = real_cut(which, text.c_str(), c, n);
            fuzz_expect_equal("text_substring of a cut", optional(text_substring(first, a, b)),
                              model_substring(expected, a, b));
        }
    }
    return 0;
}
