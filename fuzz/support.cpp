// The shared part of the fuzz targets; see fuzz/support.h.
#include "fuzz/support.h"

#include "lib/environ.h"
#include "lib/tvxerr.h"
#include "platform/platform.h"
#include "platform/platform_test.h"
#include "tests/support/support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The hooks only append here, so a caller that wants the reports of one operation clears them
// through fuzz_reported first.
fuzz_reports reported;

void record_error(const char* text) {
    reported.errors.push_back(text);
}

void record_fatal(const char* text) {
    reported.fatals.push_back(text);
}

void drop_trace(const char*) {}

// Empty until fuzz_setup has made the directory; both fuzz_setup and remove_scratch go by that.
std::string scratch;
// Only the pointer is kept, so the caller's text must live until fuzz_on_failure is called again.
const char* return_to = nullptr;

void remove_scratch() {
    if (!scratch.empty())
        remove_tree(scratch);
}

} // namespace

const std::string& fuzz_parts::at(std::size_t i) const {
    // Static, because the returned reference must outlive the call when the part is missing.
    static const std::string none;
    return i < parts.size() ? parts[i] : none;
}

unsigned fuzz_parts::byte(std::size_t i, unsigned otherwise) const {
    if (i >= parts.size() || parts[i].empty())
        return otherwise;
    return static_cast<unsigned char>(parts[i][0]);
}

fuzz_parts fuzz_split(const uint8_t* data, std::size_t size) {
    fuzz_parts out;
    // The first part exists before any byte is read, so an empty input has one empty part, and n
    // separators give n + 1 parts: "a" followed by a separator gives "a" and an empty part.
    out.parts.emplace_back();
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == FUZZ_SEPARATOR)
            out.parts.emplace_back();
        else
            out.parts.back() += static_cast<char>(data[i]);
    }
    return out;
}

std::string fuzz_escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        // The backslash is escaped too; otherwise the four characters \x0A in a text would look
        // the same as a line feed.
        if (u >= 32 && u < 127 && c != '\\') {
            out += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        }
    }
    return out;
}

void fuzz_on_failure(const char* start_directory) {
    return_to = start_directory;
}

void fuzz_fail(const char* what, const std::string& detail) {
    if (return_to)
        plat_chdir(return_to);
    std::fprintf(stderr, "\n*** property broken: %s\n", what);
    if (!detail.empty())
        std::fprintf(stderr, "%s\n", detail.c_str());
    std::fflush(stderr);
    // Nothing registered with atexit runs on abort, so remove_scratch is not called after a
    // failure.
    std::abort();
}

void fuzz_expect_equal(const char* what, const std::string& got, const std::string& expected) {
    if (got != expected)
        fuzz_fail(what, "  got:      \"" + fuzz_escaped(got) + "\"\n  expected: \"" +
                            fuzz_escaped(expected) + "\"");
}

fuzz_reports& fuzz_reported() {
    return reported;
}

const std::string& fuzz_setup() {
    // Later calls return here, so the hooks, the tree and the exit handler are set up once.
    if (!scratch.empty())
        return scratch;
    // The hooks go in before the load, so that what it reports is recorded for the check at the
    // end.
    error_report = record_error;
    fatal_report = record_fatal;
    trace_report = drop_trace;
    scratch = plat_make_temp_dir("tvxfuzz");
    if (scratch.empty())
        fuzz_fail("no scratch directory");
    // Registered after scratch was constructed, so the handler runs before that string is
    // destroyed.
    std::atexit(remove_scratch);
    std::string home = scratch + "\\home";
    plat_mkdir(home.c_str());
    plat_mkdir((home + "\\config").c_str());
    plat_mkdir((home + "\\tmp").c_str());
    if (!write_bytes(home + "\\config\\environ.cfg", "[var]\r\n[path]\r\nENV =\r\n"))
        fuzz_fail("cannot write the installation file");
    plat_setenv("TVXHOME", home.c_str());
    plat_setenv("TVXTMPDIR", (home + "\\tmp").c_str());
    // Loaded now, so that no input of a target is the one that loads it.
    load_environment();
    if (!environ_base || !reported.errors.empty() || !reported.fatals.empty())
        fuzz_fail("the installation of the fuzz targets does not load");
    return scratch;
}

std::string fuzz_lower(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

void fuzz_expect_no_leftovers(const std::string& directory) {
    for (const std::string& name : list_names(directory))
        if (name.find(".tvx-") != std::string::npos)
            fuzz_fail("the writer leaves a temporary or lock file", name);
}

std::string fuzz_upper(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string fuzz_text_read_back(const std::string& bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (c == '\x1A')
            break;
        // Only a carriage return directly before a line feed is dropped, and the line feed is
        // copied on the next pass: "a\r\r\nb" gives "a\r\nb".
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            continue;
        out += c;
    }
    return out;
}

// The size must be at least 2: with 1, no piece would take a character and the loop would not end.
// With 4, "abcd\ne" gives "abc", "d\n" and "e".
std::vector<std::string> fuzz_pieces(const std::string& text, std::size_t size) {
    std::vector<std::string> pieces;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t n = 0;
        while (n < size - 1 && i + n < text.size()) {
            ++n;
            if (text[i + n - 1] == '\n')
                break;
        }
        pieces.push_back(text.substr(i, n));
        i += n;
    }
    return pieces;
}

// An empty text still asks for one byte, because malloc(0) may return null, which would be taken
// for a failed allocation. The recorded size stays 0.
fuzz_block::fuzz_block(const std::string& bytes)
    : data_(static_cast<char*>(std::malloc(bytes.size() ? bytes.size() : 1))), size_(bytes.size()) {
    if (!data_)
        std::abort();
    std::memcpy(data_, bytes.data(), bytes.size());
}

fuzz_block::fuzz_block(std::size_t size, char fill)
    : data_(static_cast<char*>(std::malloc(size ? size : 1))), size_(size) {
    if (!data_)
        std::abort();
    std::memset(data_, fill, size);
}

fuzz_block::~fuzz_block() {
    // The class cannot be copied, so each block has one owner and is freed once.
    std::free(data_);
}
