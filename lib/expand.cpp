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

#include <cstdint>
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
    std::string text = field_text(input, n);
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

// What ends a bare name: one of these characters, or the terminator.
constexpr char bare_delimiters_variable[] = "$/\\ .,;{()}";
constexpr char bare_delimiters_path[] = "?/\\ .,;{()}";
// What ends a run of ordinary characters: a reference, or the terminator.
constexpr char run_delimiters[] = "$?";

// The same as a table of every byte, [row][byte], so that a name or a run
// is read without a search of the list per character.
enum { ENDS_VARIABLE_NAME = 0, ENDS_PATH_NAME = 1, ENDS_RUN = 2 };
struct delimiter_table {
    bool ends[3][256];
    constexpr delimiter_table() : ends() {
        const char* lists[3] = {bare_delimiters_variable, bare_delimiters_path, run_delimiters};
        for (int kind = 0; kind < 3; ++kind) {
            ends[kind][0] = true;
            for (const char* d = lists[kind]; *d; ++d)
                ends[kind][static_cast<unsigned char>(*d)] = true;
        }
    }
};
constexpr delimiter_table delimiters;

// Where a terminated text's first `$` or `?` (or its terminator) lies.
std::size_t run_length(const char* text) {
    const bool* ends = delimiters.ends[ENDS_RUN];
    std::size_t k = 0;
    while (!ends[static_cast<unsigned char>(text[k])])
        ++k;
    return k;
}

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

// --- The failures -------------------------------------------------------------
//
// Every way an expansion can fail, with its status, the hook that hears of
// it and the words of its report, " expchaine(<input>) : <words>". A `$`
// and a `?` reference fail alike but for the words of two of them, which
// are the system's own and kept as they are.

enum failure {
    FAIL_TOO_DEEP,       // nesting or scanning beyond its bounds
    FAIL_NO_ROOM_CHAR,   // an ordinary character after the output is full
    FAIL_NO_ROOM_DOUBLE, // the `$` of `$$` (`?` of `??`) after the output is full
    FAIL_SYNTAX,         // `(` or `{` without its closing bracket
    FAIL_NO_MEMORY,      // no block for the copy of a name
    FAIL_NO_ROOM_VALUE   // a value longer than the room that is left
};

struct failure_report {
    int status;
    report_hook* hook; // null: the status alone, no report
    const char* words;
    const char* long_words; // the words after a long input, when they differ
};

// [failure][0 for `$`, 1 for `?`]
const failure_report failure_reports[][2] = {
    {{EXP_TOO_DEEP, &error_report, "too many nested references !", nullptr},
     {EXP_TOO_DEEP, &error_report, "too many nested references !", nullptr}},
    {{EXP_NO_ROOM, nullptr, nullptr, nullptr}, {EXP_NO_ROOM, nullptr, nullptr, nullptr}},
    {{EXP_NO_ROOM, &error_report, "buffer too small !", nullptr},
     {EXP_NO_ROOM, &error_report, "buffer too small !", nullptr}},
    {{EXP_SYNTAX, &trace_report, "syntax error !", nullptr},
     {EXP_SYNTAX, &trace_report, "syntax error !", nullptr}},
    // "memeory" is the system's own spelling of this report (kept, as is
    // the correct spelling of the long form and of the `?` form).
    {{EXP_NO_MEMORY, &trace_report, "no more memeory !", "no more memory !"},
     {EXP_NO_MEMORY, &trace_report, "no more memory !", nullptr}},
    // "buffer is too small !" beside "buffer too small !" is the system's
    // own wording too.
    {{EXP_NO_ROOM, &trace_report, "buffer is too small !", nullptr},
     {EXP_NO_ROOM, &error_report, "buffer too small !", nullptr}}};

// Reports a failure of the expansion of input[0 .. n - 1] of a `$` (or,
// with `path`, a `?`) reference and returns its status.
int fail(failure kind, bool path, const char* input, int n) {
    const failure_report& f = failure_reports[kind][path ? 1 : 0];
    if (f.hook)
        report_failure(*f.hook, input, n, f.words, f.long_words);
    return f.status;
}

// --- Reading, looking up, assembling -------------------------------------------

// One reference of the input: `$` or `?`, the name's place, and where the
// input goes on after it.
struct reference {
    bool path;
    int name_start;
    int name_length;
    int resume;
};

// Reads the reference at input[i] (a `$` or `?` that is not doubled); 0,
// or EXP_SYNTAX after its report.
int read_reference(const char* input, int n, int i, reference* r) {
    r->path = input[i] == '?';
    char next = input[i + 1]; // the terminator at the end of the input
    if (next == '(' || next == '{') {
        // Bracketed: everything up to the first closing bracket, taken
        // literally; brackets do not nest.
        char close = next == '(' ? ')' : '}';
        r->name_start = i + 2;
        const void* end =
            std::memchr(input + r->name_start, close, static_cast<std::size_t>(n - r->name_start));
        if (!end)
            return fail(FAIL_SYNTAX, r->path, input, n);
        r->name_length = static_cast<int>(static_cast<const char*>(end) - (input + r->name_start));
        r->resume = r->name_start + r->name_length + 1;
    } else {
        // Bare: up to the first delimiter, which is read next as input.
        const bool* ends = delimiters.ends[r->path ? ENDS_PATH_NAME : ENDS_VARIABLE_NAME];
        r->name_start = i + 1;
        int j = r->name_start;
        while (j < n && !ends[static_cast<unsigned char>(input[j])])
            ++j;
        r->name_length = j - r->name_start;
        r->resume = j;
    }
    return 0;
}

// The value of a named reference from its lookup's text (`found`, null
// when undefined), copied at once (a later lookup may overwrite the text a
// lookup returned): traced when defined; reported, marked in the
// expansion and replaced by its substitute when not.
std::string look_up(expansion& e, bool path, const char* name, const char* found) {
    if (found) {
        std::string value = found;
        // Formatted only when someone will see it: the origin alone asks
        // the environment and the message base.
        if (trace_wanted())
            trace_reference(path, name, found);
        return value;
    }
    // The blank before the colon is the system's own.
    std::string message = path ? std::string("Undefined path : '?") + name + "'"
                               : std::string("Undefined variable : '$") + name + "'";
    error_report(message.c_str());
    e.undefined = true;
    return substitute(name);
}

int expand_into(expansion& e, const char* input, int n, int depth);

// Appends a value to the output, expanding it when it holds references;
// 0 or the status that ends the whole expansion. The whole value must fit
// the room that is left before it is expanded.
int append_value(expansion& e, const std::string& value, bool path, const char* input, int n,
                 int depth) {
    int value_length = static_cast<int>(value.size());
    if (value_length > e.limit - e.used)
        return fail(FAIL_NO_ROOM_VALUE, path, input, n);
    if (value.find_first_of("$?") != std::string::npos) {
        // Expanded into the room that is left, and not scanned again
        // here. The whole value is expanded, its trailing blanks
        // included: blanks are cut only at the end of the field.
        return expand_into(e, value.c_str(), value_length, depth + 1);
    }
    std::memcpy(e.output + e.used, value.data(), value.size());
    e.used += value_length;
    return 0;
}

// Appends the value of a named reference to the output: a defined value
// without references, when no trace is wanted, straight from the lookup's
// text (before any other lookup can overwrite it); every other value
// through look_up and append_value. 0 or the status that ends the whole
// expansion.
int append_reference(expansion& e, bool path, const char* name, const char* input, int n,
                     int depth) {
    const char* found = path ? get_path_variable(name) : get_variable(name);
    if (found && !trace_wanted()) {
        std::size_t plain = run_length(found);
        if (found[plain] == '\0') {
            if (plain > static_cast<std::size_t>(e.limit - e.used))
                return fail(FAIL_NO_ROOM_VALUE, path, input, n);
            std::memcpy(e.output + e.used, found, plain);
            e.used += static_cast<int>(plain);
            return 0;
        }
    }
    return append_value(e, look_up(e, path, name, found), path, input, n, depth);
}

// Appends the expansion of input[0 .. n - 1] (terminated at n) to the
// output; 0 or the status that ends the whole expansion. `depth` counts the
// values being expanded around this one.
int expand_into(expansion& e, const char* input, int n, int depth) {
    e.work_left -= n + 1;
    if (depth > EXP_DEPTH_MAX || e.work_left < 0)
        return fail(FAIL_TOO_DEEP, false, input, n);
    int i = 0;
    while (i < n) {
        char c = input[i];
        if (c != '$' && c != '?') {
            // A run of ordinary characters is copied at once; it fails as
            // its first character beyond the room would. (A terminator
            // inside a value's text only splits the run.)
            const bool* ends = delimiters.ends[ENDS_RUN];
            int end = i + 1;
            while (end < n && !ends[static_cast<unsigned char>(input[end])])
                ++end;
            if (end - i > e.limit - e.used)
                return fail(FAIL_NO_ROOM_CHAR, false, input, n);
            std::memcpy(e.output + e.used, input + i, static_cast<std::size_t>(end - i));
            e.used += end - i;
            i = end;
            continue;
        }
        bool path = c == '?';
        if (input[i + 1] == c) {
            if (e.used >= e.limit)
                return fail(FAIL_NO_ROOM_DOUBLE, path, input, n);
            e.output[e.used++] = c;
            i += 2;
            continue;
        }
        reference r = {path, 0, 0, 0};
        int status = read_reference(input, n, i, &r);
        if (status != 0)
            return status;
        text_copy name(input + r.name_start, static_cast<std::size_t>(r.name_length));
        if (!name.block.get())
            return fail(FAIL_NO_MEMORY, path, input, n);
        status = append_reference(e, path, name.block.get(), input, n, depth);
        if (status != 0)
            return status;
        i = r.resume;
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
    expansion e = {output.get(), length - 1, 0, EXP_WORK_MAX, false};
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

// Length of field[0 .. n - 1] without the blanks at its end.
static int trimmed_length(const char* field, int n) {
    // The padding is mostly spaces: passed over eight at a time.
    const std::uint64_t spaces = 0x2020202020202020ull;
    while (n >= 8) {
        std::uint64_t word;
        std::memcpy(&word, field + n - 8, sizeof word);
        if (word != spaces)
            break;
        n -= 8;
    }
    while (n > 0 && is_field_blank(field[n - 1]))
        --n;
    return n;
}

int field_length(const char* field, int length) {
    if (length <= 0)
        return 0;
    // The padding is cut first, so that only the text before it is
    // searched for a terminator: the padding itself (a terminator is a
    // blank) ends at the same place either way.
    int n = trimmed_length(field, length);
    const void* zero = std::memchr(field, '\0', static_cast<std::size_t>(n));
    if (zero)
        n = trimmed_length(field, static_cast<int>(static_cast<const char*>(zero) - field));
    return n;
}

std::string field_text(const char* field, int length) {
    return std::string(field, static_cast<std::size_t>(field_length(field, length)));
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
        // the separators after the server fold as any others. The name
        // and its share lie inside the element: a server without a share
        // before the next list separator is no network name.
        int share;
        int server_end = 0;
        if (i == 0 || is_list_separator(field[i - 1])) {
            int element_end = i;
            while (element_end < n && !is_list_separator(field[element_end]))
                ++element_end;
            server_end = dir_network_name(field + i, element_end - i, &share);
        }
        if (server_end) {
            folded[out++] = '\\';
            folded[out++] = '\\';
            std::memcpy(folded + out, field + i + 2, static_cast<std::size_t>(server_end - 2));
            out += server_end - 2;
            i += server_end;
            continue;
        }
        if (!is_path_separator(field[i])) {
            folded[out++] = field[i++];
            continue;
        }
        folded[out++] = '\\';
        do {
            ++i;
            if (i + 1 < n && field[i] == '.' && is_path_separator(field[i + 1]))
                i += 2;
        } while (i < n && is_path_separator(field[i]));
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
