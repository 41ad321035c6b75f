// Expansion through every entry point, in fields and buffers of every size
// from 1 to FIELD_MAX.
//
// Input: part 0 is the text to expand; part 1 holds definitions, one a
// line, NAME=value, set as process variables while the input runs (a path
// variable P is the process variable PPATH; TVXNULL may be among them).
// The variables the fuzz installation needs (TVXHOME, TVXTMPDIR) are not
// changed.
//
// Every field and buffer is a heap block of exactly its size, so that the
// sanitizer sees any access past it. For each size: the status is one the
// entry point may give; a result fits (at most size - 1 characters, blanks
// after them); a failure leaves the field as it was (for the copying entry
// points, the copied source); the copying and the text entry points give
// what expchaine and expand_path give on the same field; expand_path fails
// and succeeds with expchaine and leaves no `/`. Once the field holds the
// whole text, a status other than EXP_NO_ROOM is final: every wider field
// gives the same status and the same result. An expansion ends within the
// time libFuzzer allows (-timeout), however its values refer to each other,
// and nothing reports a fatal error.
#include "fuzz/support.h"
#include "lib/expand.h"
#include "platform/platform.h"

#include <cstring>
#include <map>
#include <optional>

namespace {

enum { FIELD_MAX = 320, TEXT_MAX = 600, DEFINITIONS_MAX = 40, VALUE_MAX = 300 };

// The definitions of an input, set in the process environment while it
// runs; what the names held before comes back afterwards.
class definitions {
  public:
    explicit definitions(const std::string& lines) {
        std::size_t i = 0;
        while (i < lines.size() && values_.size() < DEFINITIONS_MAX) {
            std::size_t end = lines.find('\n', i);
            std::string line = lines.substr(i, end == std::string::npos ? end : end - i);
            i = end == std::string::npos ? lines.size() : end + 1;
            std::size_t equal = line.find('=');
            if (equal == 0 || equal == std::string::npos || line.size() - equal > VALUE_MAX)
                continue;
            std::string name = line.substr(0, equal).c_str();
            std::string value = line.substr(equal + 1).c_str();
            if (name.empty() || name == "TVXHOME" || name == "TVXTMPDIR" || values_.count(name))
                continue;
            const char* before = plat_getenv(name.c_str());
            before_[name] = before ? std::optional<std::string>(before) : std::nullopt;
            if (plat_setenv(name.c_str(), value.c_str()) == 0)
                values_[name] = value;
        }
    }
    ~definitions() {
        for (const auto& b : before_) {
            if (b.second)
                plat_setenv(b.first.c_str(), b.second->c_str());
            else
                plat_unsetenv(b.first.c_str());
        }
    }
    definitions(const definitions&) = delete;
    definitions& operator=(const definitions&) = delete;
    // The value the expansion finds for a name, or null.
    const char* lookup(bool path, const std::string& name) const {
        return plat_getenv(path ? (name + "PATH").c_str() : name.c_str());
    }

  private:
    std::map<std::string, std::string> values_;
    std::map<std::string, std::optional<std::string>> before_;
};

bool is_field_blank(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

int significant(const std::string& field) {
    return field_length(field.data(), static_cast<int>(field.size()));
}

std::string field_of(const std::string& text, int length) {
    std::string f = text.substr(0, static_cast<std::size_t>(length));
    f.resize(static_cast<std::size_t>(length), ' ');
    return f;
}

// --- One entry point on one size.

struct outcome {
    int status;
    std::string field; // the whole field or buffer afterwards
};

bool succeeded(int status) {
    return status == 0 || status == EXP_UNDEFINED;
}

void expect_status(const char* entry, int status, bool text_entry) {
    switch (status) {
    case 0:
    case EXP_UNDEFINED:
    case EXP_SYNTAX:
    case EXP_NO_ROOM:
    case EXP_NO_MEMORY:
    case EXP_TOO_DEEP:
        return;
    case EXP_TOO_LONG:
        if (text_entry)
            return;
        break;
    default:
        break;
    }
    fuzz_fail("an entry point gives a status it may not give",
              std::string(entry) + " " + std::to_string(status));
}

// A field after a success: the result, then blanks, and at least the last
// position blank.
void expect_fits(const char* entry, const std::string& field) {
    int n = significant(field);
    if (n > static_cast<int>(field.size()) - 1)
        fuzz_fail("a result fills the whole field", entry);
    for (std::size_t i = static_cast<std::size_t>(n); i < field.size(); ++i)
        if (!is_field_blank(field[i]))
            fuzz_fail("a result is not followed by blanks",
                      std::string(entry) + ": \"" + fuzz_escaped(field) + "\"");
}

outcome run_field(void (*expand)(char*, int*, int), const std::string& field) {
    fuzz_block block(field);
    int status = 12345;
    expand(block.data(), &status, block.size());
    return {status, block.bytes()};
}

outcome run_copy(void (*expand)(const char*, int, char*, int, int*), const std::string& source,
                 int length) {
    fuzz_block from(source);
    fuzz_block to(static_cast<std::size_t>(length), 'z');
    int status = 12345;
    expand(from.data(), from.size(), to.data(), to.size(), &status);
    fuzz_expect_equal("the copying entry points leave their source alone", from.bytes(), source);
    return {status, to.bytes()};
}

// The buffer holds the text, its terminator and then other bytes.
outcome run_text(int (*expand)(char*, int), const std::string& text, int size) {
    fuzz_block block(static_cast<std::size_t>(size), 'q');
    std::string cut = text.substr(0, static_cast<std::size_t>(size - 1));
    std::memcpy(block.data(), cut.c_str(), cut.size() + 1);
    int status = expand(block.data(), size);
    return {status, block.bytes()};
}

std::string terminated(const std::string& buffer) {
    std::size_t end = buffer.find('\0');
    if (end == std::string::npos)
        fuzz_fail("a text entry point leaves no terminator in the buffer");
    return buffer.substr(0, end);
}

std::string trimmed(const std::string& field) {
    return field.substr(0, static_cast<std::size_t>(significant(field)));
}

// What a wider field must give once the field holds the whole text.
struct final_result {
    bool known = false;
    int status = 0;
    std::string result;
};

void expect_final(const char* entry, final_result& f, const outcome& o, bool whole_text) {
    if (!whole_text)
        return;
    std::string result = succeeded(o.status) ? trimmed(o.field) : std::string();
    if (f.known) {
        if (o.status != f.status)
            fuzz_fail("a wider field gives another status",
                      std::string(entry) + ": " + std::to_string(f.status) + " then " +
                          std::to_string(o.status));
        fuzz_expect_equal("a wider field gives the same result", result, f.result);
    } else if (o.status != EXP_NO_ROOM) {
        f = {true, o.status, result};
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz_setup();
    fuzz_reported().clear();
    fuzz_parts input = fuzz_split(data, size);
    std::string text = input.at(0);
    if (text.size() > TEXT_MAX)
        return 0;
    definitions defined(input.at(1));

    int whole = significant(text);
    // The text entry points take the text up to its first zero byte.
    int text_length = static_cast<int>(std::strlen(text.c_str()));
    final_result final_chain, final_path, final_text;
    int settled = 0;
    for (int length = 1; length <= FIELD_MAX; ++length) {
        bool whole_text = length >= static_cast<int>(text.size());
        bool whole_buffer = length > text_length;
        std::string field = field_of(text, length);

        outcome chain = run_field(expchaine, field);
        expect_status("expchaine", chain.status, false);
        if (succeeded(chain.status))
            expect_fits("expchaine", chain.field);
        else
            fuzz_expect_equal("a failed expchaine leaves the field as it was", chain.field, field);
        expect_final("expchaine", final_chain, chain, whole_text);

        outcome path = run_field(expand_path, field);
        expect_status("expand_path", path.status, false);
        if (path.status != chain.status)
            fuzz_fail("expand_path and expchaine give different statuses",
                      std::to_string(path.status) + " and " + std::to_string(chain.status));
        if (succeeded(path.status)) {
            expect_fits("expand_path", path.field);
            if (path.field.find('/') != std::string::npos)
                fuzz_fail("expand_path leaves a '/'", fuzz_escaped(path.field));
            if (significant(path.field) > significant(chain.field))
                fuzz_fail("the folded result is longer than the expanded one");
        } else {
            fuzz_expect_equal("a failed expand_path leaves the field as it was", path.field, field);
        }
        expect_final("expand_path", final_path, path, whole_text);

        // The copying entry points: the significant part of the source,
        // copied and padded, then the same expansion.
        outcome copy = run_copy(expand_copy, text, length);
        outcome path_copy = run_copy(expand_path_copy, text, length);
        if (whole > length) {
            if (copy.status != EXP_NO_ROOM || path_copy.status != EXP_NO_ROOM)
                fuzz_fail("a source longer than the destination is not EXP_NO_ROOM");
            fuzz_expect_equal("a source that does not fit leaves the destination alone",
                              copy.field + path_copy.field,
                              std::string(2u * static_cast<std::size_t>(length), 'z'));
        } else {
            std::string copied = field_of(text.substr(0, static_cast<std::size_t>(whole)), length);
            outcome expected_copy = run_field(expchaine, copied);
            outcome expected_path_copy = run_field(expand_path, copied);
            if (copy.status != expected_copy.status ||
                path_copy.status != expected_path_copy.status)
                fuzz_fail("the copying entry points give another status than on the field");
            fuzz_expect_equal("expand_copy gives what expchaine gives", copy.field,
                              expected_copy.field);
            fuzz_expect_equal("expand_path_copy gives what expand_path gives", path_copy.field,
                              expected_path_copy.field);
        }

        // The text entry points: the buffer as a field of its whole size.
        std::string cut = text.substr(0, static_cast<std::size_t>(length - 1)).c_str();
        std::string buffer_field = field_of(cut, length);
        outcome as_text = run_text(expand_text, text, length);
        std::string got = terminated(as_text.field);
        expect_status("expand_text", as_text.status, true);
        if (succeeded(as_text.status)) {
            outcome expected = run_field(expchaine, buffer_field);
            if (expected.status != as_text.status)
                fuzz_fail("expand_text gives another status than expchaine on its buffer");
            fuzz_expect_equal("expand_text gives what expchaine gives", got,
                              trimmed(expected.field));
        } else {
            fuzz_expect_equal("a failed expand_text leaves the text as it was", got, cut);
        }
        expect_final("expand_text", final_text, {as_text.status, got}, whole_buffer);

        outcome as_path_text = run_text(expand_path_text, text, length);
        expect_status("expand_path_text", as_path_text.status, true);
        if (static_cast<int>(cut.size()) >= length - 1) {
            std::string untouched(static_cast<std::size_t>(length), 'q');
            std::memcpy(&untouched[0], cut.c_str(), cut.size() + 1);
            if (as_path_text.status != EXP_TOO_LONG)
                fuzz_fail("expand_path_text takes a text of size - 1 characters");
            fuzz_expect_equal("expand_path_text leaves a text that is too long alone",
                              as_path_text.field, untouched);
        } else if (succeeded(as_path_text.status)) {
            outcome expected = run_field(expand_path, buffer_field);
            if (expected.status != as_path_text.status)
                fuzz_fail("expand_path_text gives another status than expand_path on its buffer");
            fuzz_expect_equal("expand_path_text gives what expand_path gives",
                              terminated(as_path_text.field), trimmed(expected.field));
        } else {
            fuzz_expect_equal("a failed expand_path_text leaves the text as it was",
                              terminated(as_path_text.field), cut);
        }

        // Once every result is final, a few wider fields and the widest
        // one show that it stays; the others would show nothing new.
        if (whole_buffer && final_chain.known && final_path.known && final_text.known &&
            ++settled == 8 && length < FIELD_MAX - 1)
            length = FIELD_MAX - 1;
    }
    if (!fuzz_reported().fatals.empty())
        fuzz_fail("a fatal report", fuzz_reported().fatals[0]);
    return 0;
}
