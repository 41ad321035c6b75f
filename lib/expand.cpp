// Variable expansion: the reference syntax `$NAME` and `?NAME` with its
// bracketed forms, the substitutes of undefined names, nested expansion of
// values, and the path folding of the path entry points.
//
// Every call copies its input into a scratch block of its own and builds
// the result in another, both from the run-time heap; nested values are
// expanded straight into the room left in that result. The field is written
// only when the expansion succeeds (or ends with undefined names only), so
// a failed call leaves it as it was. No state survives a call.
#include "lib/expand.h"

#include "lib/dirfuns.h"
#include "lib/environ.h"
#include "lib/tvxerr.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// A scratch block of the run-time heap, released on every path.
class heap_block {
  public:
    explicit heap_block(std::size_t size) : data_(static_cast<char*>(std::malloc(size))) {}
    ~heap_block() {
        std::free(data_);
    }
    heap_block(const heap_block&) = delete;
    heap_block& operator=(const heap_block&) = delete;
    char* get() const {
        return data_;
    }

  private:
    char* data_;
};

// " expchaine(<input>) : <words>" to the hook, the input without its
// trailing blanks (input[0 .. n - 1]); a long input takes the long form,
// whose wording may differ (`long_words`).
void report_failure(report_hook hook, const char* input, int n, const char* words,
                    const char* long_words = nullptr) {
    std::string text(input, static_cast<std::size_t>(field_length(input, n)));
    bool is_long = text.size() > TEXT_SHOWN_MAX;
    std::string line = " expchaine(" + shown(text) + ") : ";
    line += is_long && long_words ? long_words : words;
    hook(line.c_str());
}

// The trace line of a defined reference: "  - NAME = 'value' <origin>".
void trace_reference(bool path, const char* name, const char* value) {
    char origin[ENV_ORIGIN_SIZE];
    if (path)
        path_variable_origin(origin, name, value);
    else
        variable_origin(origin, name, value);
    std::string line = std::string("  - ") + name + " = '" + shown(value) + "' " + origin;
    trace_report(line.c_str());
}

// The value that stands for an undefined name: TVXNULL with its first `$`
// replaced by the name, or "Undefined_NAME" when TVXNULL is undefined.
std::string substitute(const char* name) {
    const char* null_value = get_variable("TVXNULL");
    if (!null_value)
        return std::string("Undefined_") + name;
    std::string value = null_value;
    std::size_t dollar = value.find('$');
    if (dollar != std::string::npos)
        value.replace(dollar, 1, name);
    return value;
}

const char bare_delimiters_variable[] = "$/\\ .,;{()}";
const char bare_delimiters_path[] = "?/\\ .,;{()}";

// One expansion: the output that the input and every nested value are
// expanded into, and what it may still take.
struct expansion {
    char* output;
    int limit; // most characters the result may hold: the field length - 1
    int used;  // characters of the output written
    // Input characters that the expansion may still scan, nested values
    // included: what keeps values that fan out into many references (each
    // expanding to little or nothing) from taking exponential time.
    long long work_left;
    bool undefined; // a reference at some depth was undefined
};

// A copy of a text in a scratch block of its own, terminated; empty (null
// data) when no block was available.
struct text_copy {
    text_copy(const char* text, std::size_t n) : block(n + 1) {
        if (block.get()) {
            std::memcpy(block.get(), text, n);
            block.get()[n] = '\0';
        }
    }
    heap_block block;
};

// Appends the expansion of input[0 .. n - 1] (terminated at n) to the
// output; 0 or the status that ends the whole expansion. `depth` counts the
// values being expanded around this one.
int expand_into(expansion& e, const char* input, int n, int depth) {
    e.work_left -= n + 1;
    if (depth > EXP_DEPTH_MAX || e.work_left < 0) {
        report_failure(error_report, input, n, "too many nested references !");
        return EXP_TOO_DEEP;
    }
    int i = 0;
    while (i < n) {
        char c = input[i];
        if (c != '$' && c != '?') {
            if (e.used >= e.limit)
                return EXP_NO_ROOM;
            e.output[e.used++] = c;
            ++i;
            continue;
        }
        bool path = c == '?';
        char next = input[i + 1]; // the terminator at the end of the input
        if (next == c) {
            if (e.used >= e.limit) {
                report_failure(error_report, input, n, "buffer too small !");
                return EXP_NO_ROOM;
            }
            e.output[e.used++] = c;
            i += 2;
            continue;
        }

        int name_start;
        int name_length;
        int resume;
        if (next == '(' || next == '{') {
            // Bracketed: everything up to the first closing bracket, taken
            // literally; brackets do not nest.
            char close = next == '(' ? ')' : '}';
            name_start = i + 2;
            const void* end =
                std::memchr(input + name_start, close, static_cast<std::size_t>(n - name_start));
            if (!end) {
                report_failure(trace_report, input, n, "syntax error !");
                return EXP_SYNTAX;
            }
            name_length = static_cast<int>(static_cast<const char*>(end) - (input + name_start));
            resume = name_start + name_length + 1;
        } else {
            // Bare: up to the first delimiter, which is read next as input.
            const char* delimiters = path ? bare_delimiters_path : bare_delimiters_variable;
            name_start = i + 1;
            int j = name_start;
            while (j < n && !std::strchr(delimiters, input[j]))
                ++j;
            name_length = j - name_start;
            resume = j;
        }

        text_copy name_copy(input + name_start, static_cast<std::size_t>(name_length));
        const char* name = name_copy.block.get();
        if (!name) {
            if (path)
                report_failure(trace_report, input, n, "no more memory !");
            else
                report_failure(trace_report, input, n, "no more memeory !", "no more memory !");
            return EXP_NO_MEMORY;
        }

        // The value is copied at once: a later lookup may overwrite the
        // text a lookup returned.
        const char* found = path ? get_path_variable(name) : get_variable(name);
        std::string value;
        if (found) {
            value = found;
            trace_reference(path, name, found);
        } else {
            std::string message = path ? std::string("Undefined path : '?") + name + "'"
                                       : std::string("Undefined variable : '$") + name + "'";
            error_report(message.c_str());
            e.undefined = true;
            value = substitute(name);
        }

        int value_length = static_cast<int>(value.size());
        if (value_length > e.limit - e.used) {
            if (path)
                report_failure(error_report, input, n, "buffer too small !");
            else
                report_failure(trace_report, input, n, "buffer is too small !");
            return EXP_NO_ROOM;
        }
        if (value.find_first_of("$?") != std::string::npos) {
            // Expanded into the room that is left, and not scanned again
            // here. The whole value is expanded, its trailing blanks
            // included: blanks are cut only at the end of the field.
            int status = expand_into(e, value.c_str(), value_length, depth + 1);
            if (status != 0)
                return status;
        } else {
            std::memcpy(e.output + e.used, value.data(), value.size());
            e.used += value_length;
        }
        i = resume;
    }
    return 0;
}

// The expansion of a field: its significant part is expanded into a
// scratch output that replaces the field only when nothing failed.
void expand_field(char* field, int* status, int length) {
    *status = 0;
    if (length <= 0)
        return;
    int n = field_length(field, length);
    text_copy input(field, static_cast<std::size_t>(n));
    heap_block output(static_cast<std::size_t>(length));
    if (!input.block.get() || !output.get()) {
        *status = EXP_NO_MEMORY;
        return;
    }
    expansion e = {output.get(), length - 1, 0,
                   static_cast<long long>(EXP_WORK_FACTOR) * length * EXP_DEPTH_MAX, false};
    int result;
    try {
        result = expand_into(e, input.block.get(), n, 0);
    } catch (const std::bad_alloc&) {
        // A value or message text that could not be held.
        result = EXP_NO_MEMORY;
    }
    if (result != 0) {
        *status = result;
        return;
    }
    std::memcpy(field, output.get(), static_cast<std::size_t>(e.used));
    field_pad(field, e.used, length);
    *status = e.undefined ? EXP_UNDEFINED : 0;
}

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

// The path entry points' expander; a text entry point's core.
typedef void (*field_expander)(char* field, int* status, int length);

int expand_buffer(char* buffer, int size, field_expander expand) {
    if (size <= 0)
        return 0;
    // Everything from the last terminator on becomes blanks, so that the
    // buffer reads as a field.
    int last = size - 1;
    while (last >= 0 && buffer[last] != '\0')
        --last;
    if (last >= 0)
        field_pad(buffer, last, size);
    int status;
    expand(buffer, &status, size);
    if (status != 0 && status != EXP_UNDEFINED) {
        // The field is as it was: give the text its terminator back.
        if (last >= 0)
            buffer[last] = '\0';
        else
            buffer[size - 1] = '\0';
        return status;
    }
    int keep = size - 1;
    while (keep > 0 && is_field_blank(buffer[keep - 1]))
        --keep;
    buffer[keep] = '\0';
    return status;
}

void copy_and_expand(const char* source, int source_length, char* dest, int dest_length,
                     int* status, field_expander expand) {
    int n = field_length(source, source_length);
    if (n > dest_length) {
        *status = EXP_NO_ROOM;
        return;
    }
    std::memmove(dest, source, static_cast<std::size_t>(n));
    field_pad(dest, n, dest_length);
    expand(dest, status, dest_length);
}

} // namespace

int field_length(const char* field, int length) {
    int n = 0;
    while (n < length && field[n] != '\0')
        ++n;
    while (n > 0 && is_field_blank(field[n - 1]))
        --n;
    return n;
}

void field_pad(char* field, int from, int length) {
    if (from < length)
        std::memset(field + from, ' ', static_cast<std::size_t>(length - from));
}

void field_trim_end(char* text) {
    std::size_t n = std::strlen(text);
    while (n > 0 && is_field_blank(text[n - 1]))
        --n;
    text[n] = '\0';
}

void expchaine(char* field, int* status, int length) {
    expand_field(field, status, length);
}

void expand_path(char* field, int* status, int length) {
    expand_field(field, status, length);
    if (*status != 0 && *status != EXP_UNDEFINED)
        return;
    if (expand_fold(field, length) != 0)
        *status = EXP_NO_MEMORY;
}

int expand_fold(char* field, int length) {
    int n = field_length(field, length);
    heap_block folded_block(static_cast<std::size_t>(n) + 1);
    char* folded = folded_block.get();
    if (!folded)
        return EXP_NO_MEMORY;
    int out = 0;
    int i = 0;
    while (i < n) {
        // A network name keeps its two leading separators, `\\server`, at
        // the start of the text and of every element of a directory list;
        // the separators after the server fold as any others.
        int share;
        int server_end = i == 0 || is_list_separator(field[i - 1])
                             ? dir_network_name(field + i, n - i, &share)
                             : 0;
        if (server_end) {
            folded[out++] = '\\';
            folded[out++] = '\\';
            std::memcpy(folded + out, field + i + 2, static_cast<std::size_t>(server_end - 2));
            out += server_end - 2;
            i += server_end;
            continue;
        }
        if (!is_separator(field[i])) {
            folded[out++] = field[i++];
            continue;
        }
        folded[out++] = '\\';
        do {
            ++i;
            if (i + 1 < n && field[i] == '.' && is_separator(field[i + 1]))
                i += 2;
        } while (i < n && is_separator(field[i]));
    }
    std::memcpy(field, folded, static_cast<std::size_t>(out));
    field_pad(field, out, length);
    return 0;
}

int expand_text(char* buffer, int size) {
    return expand_buffer(buffer, size, expchaine);
}

int expand_path_text(char* buffer, int size) {
    if (size <= 0)
        return EXP_TOO_LONG;
    std::size_t n = 0;
    while (n < static_cast<std::size_t>(size) && buffer[n] != '\0')
        ++n;
    if (n >= static_cast<std::size_t>(size) - 1)
        return EXP_TOO_LONG;
    return expand_buffer(buffer, size, expand_path);
}

void expand_copy(const char* source, int source_length, char* dest, int dest_length, int* status) {
    copy_and_expand(source, source_length, dest, dest_length, status, expchaine);
}

void expand_path_copy(const char* source, int source_length, char* dest, int dest_length,
                      int* status) {
    copy_and_expand(source, source_length, dest, dest_length, status, expand_path);
}
