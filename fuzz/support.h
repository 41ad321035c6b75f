// What every fuzz target shares: the input cut into parts, the failure of a
// property (which ends the run so that libFuzzer keeps the input), quiet
// report hooks that record what they were given, a scratch directory of the
// process, an installation tree that TVXHOME names, and the text-stream
// rules of the files as a model.
#ifndef TVX_FUZZ_SUPPORT_H
#define TVX_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The parts of an input: the bytes between the separators 0xFF. A target
// reads part i as its i-th argument; a missing part is absent, which is not
// the same as an empty one.
struct fuzz_parts {
    std::vector<std::string> parts;
    bool has(std::size_t i) const {
        return i < parts.size();
    }
    // Part i, or the empty text when it is missing.
    const std::string& at(std::size_t i) const;
    // The first byte of part i, or `otherwise`.
    unsigned byte(std::size_t i, unsigned otherwise = 0) const;
};
enum { FUZZ_SEPARATOR = 0xFF };
fuzz_parts fuzz_split(const uint8_t* data, std::size_t size);

// A property does not hold: prints what and the texts involved (as escaped
// text) and aborts, so that libFuzzer saves the input.
[[noreturn]] void fuzz_fail(const char* what, const std::string& detail = std::string());
// A target that works in another directory while an input runs names the
// directory it was started in here (null when it is back): a failure
// returns there first, so that libFuzzer's relative paths hold.
void fuzz_on_failure(const char* start_directory);
// The text with every byte outside printable ASCII as \xNN.
std::string fuzz_escaped(const std::string& text);
// Fails unless the two texts are equal.
void fuzz_expect_equal(const char* what, const std::string& got, const std::string& expected);

// The report hooks record instead of printing, and a fatal report returns
// to the library (which then fails the operation) instead of ending the
// process. Installed by fuzz_setup.
struct fuzz_reports {
    std::vector<std::string> errors;
    std::vector<std::string> fatals;
    void clear() {
        errors.clear();
        fatals.clear();
    }
};
fuzz_reports& fuzz_reported();

// Once per process: the quiet hooks, a scratch directory, and an
// installation tree that TVXHOME names (config\environ.cfg with an empty
// section var and only an empty ENV in section path), loaded at once, so
// that a lookup that misses the process environment finds nothing instead
// of ending the process; TMP names a directory of the scratch tree.
// Returns the scratch directory (library form). The tree is removed when
// the process ends.
const std::string& fuzz_setup();

// The text a text stream reads back from bytes (CR LF becomes "\n", a
// Ctrl-Z ends the data). What it writes for a text is crlf() of
// tests/fixtures/environ_tree.h.
std::string fuzz_text_read_back(const std::string& bytes);

// The text with the letters A to Z turned into a to z, or a to z into A to
// Z; no other character changes.
std::string fuzz_lower(const std::string& text);
std::string fuzz_upper(const std::string& text);

// Fails the run when `directory` holds a temporary or lock file of the
// platform's write through a temporary (a name with ".tvx-"): a writer
// that ended, whatever happened, leaves none.
void fuzz_expect_no_leftovers(const std::string& directory);

// The lines a text stream hands to fgets with a buffer of `size` bytes:
// each at most size - 1 characters, the line feed included when it fits.
std::vector<std::string> fuzz_pieces(const std::string& text, std::size_t size);

// A copy of the text in a heap block of exactly its length, without a
// terminator, so that the sanitizer sees any access past it.
class fuzz_block {
  public:
    explicit fuzz_block(const std::string& bytes);
    fuzz_block(std::size_t size, char fill);
    ~fuzz_block();
    fuzz_block(const fuzz_block&) = delete;
    fuzz_block& operator=(const fuzz_block&) = delete;
    char* data() {
        return data_;
    }
    int size() const {
        return static_cast<int>(size_);
    }
    std::string bytes() const {
        return std::string(data_, size_);
    }

  private:
    char* data_;
    std::size_t size_;
};

#endif
