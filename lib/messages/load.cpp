// The loader of the message file format: lines, comments, conditional blocks,
// section headers and keywords, read from a file or from any line reader.
#include "lib/messages/internal.h"

namespace messages_internal {

// --- Loading ------------------------------------------------------------------

struct load_state {
    message_base* base;
    bool merge;
    const char* name;
    int32_t origin;
    message_line_reader reader;
    void* context;
    const std::size_t* measured; // where the reader leaves its piece's length; null: measured here
    message_variable_lookup lookup;
    int depth;
    bool active[MSG_NESTING_MAX + 2];
    int section;
    bool error;
    bool stopped;       // a fatal report returned: the load ends without a result
    bool in_comment;    // the line being read goes on inside its comment
    std::size_t length; // characters of the buffer's text, up to its terminator
    int line;
    char buffer[MSG_LINE_BUFFER];
};

void load_fatal(load_state* s, const char* format, ...) {
    va_list args;
    va_start(args, format);
    report_vformat(fatal_report, format, args);
    va_end(args);
    s->stopped = true;
}

// Where the comment of a line of `length` characters begins: its first `#`
// that is not one of a doubled pair; null when it has none. The `#` are
// found with memchr, so the text between them costs next to nothing.
const char* comment_start(const char* line, std::size_t length) {
    const char* end = line + length;
    const char* p = line;
    while (p < end) {
        p = static_cast<const char*>(std::memchr(p, '#', static_cast<std::size_t>(end - p)));
        if (!p)
            return nullptr;
        if (p + 1 == end || p[1] != '#')
            return p;
        p += 2;
    }
    return nullptr;
}

// Reads the next line into the buffer and measures it; false at the end or
// on a failure (which sets the error flag). A line longer than one read
// comes in pieces, each counted as a line; but once a line's comment has
// begun, its further pieces are comment too and are passed over here, each
// still taking its line number.
//
// Whether a piece reached its line end is told by what the reader wrote,
// not by the piece's text: a zero byte inside a line ends the text of its
// piece (nothing after it is read), yet the line went on to its line end,
// and the next piece is the next line. The last byte of the buffer is set
// before each read: a reader changes it only when it fills the buffer.
bool next_line(load_state* s) {
    const int last = MSG_LINE_BUFFER - 1;
    for (;;) {
        s->buffer[last] = '\x01';
        int result = s->reader(s->buffer, MSG_LINE_BUFFER, s->context);
        if (result < 0)
            s->error = true;
        if (result <= 0)
            return false;
        std::size_t n = s->measured ? *s->measured : std::strlen(s->buffer);
        bool whole = (n > 0 && s->buffer[n - 1] == '\n') || s->buffer[last] != '\0' ||
                     s->buffer[last - 1] == '\n';
        s->length = n;
        if (!s->in_comment) {
            s->in_comment = !whole && comment_start(s->buffer, n) != nullptr;
            return true;
        }
        s->in_comment = !whole;
        ++s->line;
    }
}

// Cuts trailing blanks (the line end among them), then the comment; a
// doubled `#` becomes one. Works on the line's measured length and copies
// the runs between the `#`, not one character at a time.
void reduce_line(char* line, std::size_t n) {
    n = trimmed_length(line, n);
    char* end = line + n;
    char* hash = static_cast<char*>(std::memchr(line, '#', n));
    if (!hash) {
        *end = '\0';
        return;
    }
    // No `#` comes before the first: the comment is sought from there.
    if (const char* comment = comment_start(hash, static_cast<std::size_t>(end - hash))) {
        end = line + (comment - line);
        if (comment == hash) {
            *end = '\0';
            return;
        }
    }
    // Every `#` left is the first of a doubled pair: keep it, drop its mate.
    char* out = hash + 1;
    const char* in = hash + 2;
    while (in < end) {
        const char* next =
            static_cast<const char*>(std::memchr(in, '#', static_cast<std::size_t>(end - in)));
        const char* stop = next ? next + 1 : end;
        std::size_t run = static_cast<std::size_t>(stop - in);
        std::memmove(out, in, run);
        out += run;
        in = next ? next + 2 : end;
    }
    *out = '\0';
}

// Passes over an inactive block, from the line just read to the `/else`
// or `/endif` that ends it, counting the blocks nested inside it.
void skip_block(load_state* s) {
    int nested = 0;
    for (;;) {
        const char* p = skip_blanks(s->buffer);
        if (starts_with(p, "/if")) {
            ++nested;
        } else if (starts_with(p, "/else")) {
            if (nested == 0) {
                s->active[s->depth] = true;
                return;
            }
        } else if (starts_with(p, "/endif")) {
            if (nested == 0) {
                --s->depth;
                return;
            }
            --nested;
        }
        bool more = next_line(s);
        ++s->line;
        if (s->error)
            return;
        if (!more) {
            // As the system words it: no colon after the line number.
            load_fatal(s, "load_messages: file '%s', line %d '/if' without '/endif'\n", s->name,
                       s->line);
            return;
        }
    }
}

// Opens a block for the condition text after "/if".
void open_block(load_state* s, const char* condition) {
    char* line = s->buffer;
    ++s->depth;
    if (s->depth > MSG_NESTING_MAX) {
        // As the system words it: no comma after the file name, one after
        // the line number.
        load_fatal(s, "load_messages: file '%s' line %d, too many nested conditions: %s\n", s->name,
                   s->line, line);
        return;
    }
    s->active[s->depth] = false;
    const char* c = skip_blanks(condition);
    // The condition ends the line: its trailing blanks, `)` and `}` go from
    // both, so the reports show the line without them. Blanks inside the
    // bracket are no part of the condition: "/if ( NAME == value )" reads
    // as "/if (NAME == value)".
    char* end = line + std::strlen(line);
    while (end > c && (is_blank(end[-1]) || end[-1] == ')' || end[-1] == '}'))
        --end;
    *end = '\0';
    if (*c == '(' || *c == '{')
        c = skip_blanks(c + 1);
    const char* name_end = c;
    while (*name_end && !is_blank(*name_end))
        ++name_end;
    std::string name(c, name_end);
    const char* rest = skip_blanks(name_end);
    if (name.empty()) {
        // "/if" with nothing to test. As the system words it: no comma
        // after the file name, one after the line number.
        load_fatal(s, "load_messages: file '%s' line %d, invalid condition: %s\n", s->name, s->line,
                   line);
        return;
    }
    const char* value = s->lookup ? s->lookup(name.c_str()) : nullptr;
    if (!*rest) {
        s->active[s->depth] = value != nullptr;
        return;
    }
    if (!value) {
        // As the system words it: no comma after the file name, a blank
        // before the colon.
        report_format(error_report, "load_messages: file '%s' line %d, unknown variable : %s\n",
                      s->name, s->line, line);
        return;
    }
    const char* op_end = rest;
    while (*op_end && !is_blank(*op_end))
        ++op_end;
    std::string op(rest, op_end);
    const char* compared = skip_blanks(op_end);
    if (op == "==") {
        s->active[s->depth] = std::strcmp(value, compared) == 0;
    } else if (op == "!=") {
        s->active[s->depth] = std::strcmp(value, compared) != 0;
    } else {
        // As the system words it: no comma after the file name.
        load_fatal(s, "load_messages: file '%s' line %d, invalid condition: %s\n", s->name, s->line,
                   line);
    }
}

void keyword_line(load_state* s, const char* keyword) {
    if (starts_with(keyword, "if")) {
        open_block(s, keyword + 2);
    } else if (starts_with(keyword, "else")) {
        if (s->depth == 0)
            load_fatal(s, "load_messages: file '%s', line %d: '/else' without '/if'\n", s->name,
                       s->line);
        else
            s->active[s->depth] = !s->active[s->depth];
    } else if (starts_with(keyword, "endif")) {
        if (s->depth == 0)
            load_fatal(s, "load_messages: file '%s', line %d: '/endif' without '/if'\n", s->name,
                       s->line);
        else
            --s->depth;
    } else {
        // As the system words it: a capital U, a blank before the second
        // colon.
        load_fatal(s, "load_messages: file '%s', line %d: Unknown keyword : '/%s'\n", s->name,
                   s->line, keyword);
    }
}

void header_line(load_state* s, const char* header) {
    const char* close = std::strchr(header, ']');
    std::size_t length = close ? static_cast<std::size_t>(close - header) : std::strlen(header);
    if (length > MSG_SECTION_NAME_MAX)
        length = MSG_SECTION_NAME_MAX;
    std::string name(header, length);
    int section = s->merge ? find_section(s->base, name.c_str()) : -1;
    if (section < 0)
        section = new_section(s->base, name.c_str());
    s->section = section;
    if (section < 0)
        s->error = true;
}

void message_line(load_state* s, const char* text) {
    if (s->section < 0)
        return;
    uint16_t section = static_cast<uint16_t>(s->section);
    int16_t line = static_cast<int16_t>(s->line);
    int result = s->merge ? set_parameter(s->base, section, text, s->origin, line)
                          : append_message(s->base, section, text, s->origin, line);
    if (result != 0)
        s->error = true;
}

void trim_base(message_base* base) {
    base_head head;
    if (!read_head(base, &head))
        return;
    for (int i = 0; i < head.count; ++i)
        dyn_trim(section_area(base, static_cast<uint16_t>(i)));
    dyn_trim(head.texts);
    dyn_trim(area_of(base));
}

// A file read in large blocks, as its bytes, and handed out a line at a
// time in its text form, each line written as fgets writes it from a text
// stream: up to and with its line end, or as much as the room holds, then
// a terminator. The text form is the Windows run time's: a carriage return
// before a line feed is dropped (so "\r\n" reads as "\n"), any other stays,
// and a Ctrl-Z ends the data. Since only a line end can take a carriage
// return away, each line is translated where its end is found, in the one
// pass that copies it, finds its end and measures its text; one read takes
// a whole block. (fgets takes the stream's lock and its buffer a character
// at a time, and the run time translates every character; under Wine that
// and the string functions' passes over each line cost more than the rest
// of the load.)
const std::size_t FILE_BLOCK = 1 << 16;
static_assert(FILE_BLOCK > static_cast<std::size_t>(MSG_LINE_BUFFER),
              "a block holds the longest piece of a line and its carriage return");

struct file_lines {
    FILE* file;
    std::unique_ptr<char[]> block; // FILE_BLOCK bytes; [start, end) not yet handed out
    std::size_t start;
    std::size_t end;
    bool ended;         // no data after `end`: the file's end, a Ctrl-Z or a failure
    bool failed;        // a read failed: reported once what was read is handed out
    std::size_t length; // of the last piece's text, up to its first zero byte
};

// Moves what is left of the block to its front and reads behind it.
void fill_lines(file_lines* f) {
    std::size_t have = f->end - f->start;
    std::memmove(f->block.get(), f->block.get() + f->start, have);
    f->start = 0;
    f->end = have;
    std::size_t got = 0;
    if (plat_fread(f->file, f->block.get() + have, FILE_BLOCK - have, &got) != 0)
        f->failed = f->ended = true;
    else if (got == 0)
        f->ended = true;
    f->end += got;
}

int read_file_line(char* buffer, int size, void* context) {
    const std::size_t none = static_cast<std::size_t>(-1);
    file_lines* f = static_cast<file_lines*>(context);
    if (size < 2)
        return 0;
    const std::size_t room = static_cast<std::size_t>(size - 1);
    for (;;) {
        const char* text = f->block.get() + f->start;
        std::size_t have = f->end - f->start;
        // A piece of `room` characters may take one byte more: the carriage
        // return of its line end. The bytes up to the first line feed or
        // Ctrl-Z among them are copied, and the first zero byte is noted.
        std::size_t span = std::min(room + 1, have);
        std::size_t i = 0;
        std::size_t zero = none;
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
        for (;;) {
            // Every byte above the Ctrl-Z is a plain character.
            while (i < span && bytes[i] > 0x1A) {
                buffer[i] = text[i];
                ++i;
            }
            if (i == span || text[i] == '\n' || text[i] == '\x1A')
                break;
            if (text[i] == '\0' && zero == none)
                zero = i;
            buffer[i] = text[i];
            ++i;
        }
        std::size_t n = 0;
        if (i < span && text[i] == '\n') {
            std::size_t kept = i > 0 && text[i - 1] == '\r' ? i - 1 : i;
            if (kept + 1 <= room) {
                buffer[kept] = '\n';
                buffer[kept + 1] = '\0';
                f->start += i + 1;
                f->length = std::min(zero, kept + 1);
                return 1;
            }
            n = room; // the line end comes in a later piece
        } else if (i < span) {
            // A Ctrl-Z: the data ends before it.
            f->end = f->start + i;
            f->ended = true;
            n = i;
        } else if (have > room) {
            n = room;
        } else if (f->ended) {
            n = have; // the last line, without a line end
        } else {
            fill_lines(f);
            continue;
        }
        if (n == 0)
            return f->failed ? -1 : 0;
        // No line feed among these bytes, so each carriage return stays.
        buffer[n] = '\0';
        f->start += n;
        f->length = std::min(zero, n);
        return 1;
    }
}

} // namespace messages_internal

using namespace messages_internal;

// --- The loader -------------------------------------------------------------------

namespace messages_internal {

// The loader; `size` is what the source holds in bytes, when known (else
// -1): the text area then makes room ahead for all of it at once, so that
// the area does not move while it fills. A reader that measures its pieces
// leaves each one's length (up to its first zero byte) at `measured`.
message_base* load_from(message_base* base, const char* origin, message_line_reader reader,
                        void* context, message_variable_lookup lookup, long long size,
                        const std::size_t* measured) {
    load_state s;
    std::memset(&s, 0, sizeof s);
    s.merge = base != nullptr;
    s.base = base ? base : new_messages();
    if (!s.base)
        return nullptr;
    s.name = origin;
    s.origin = add_text(s.base, origin, std::strlen(origin), nullptr);
    if (s.origin < 0) {
        // Memory ran out before anything was read (the storage has said
        // so): a new base goes, and a base to merge into is given back as
        // it was, as for a file that is not there, since its holder keeps
        // only what the load returns.
        if (s.merge)
            return s.base;
        free_messages(s.base);
        return nullptr;
    }
    // A message takes its text, a terminator, a header of 12 bytes and up
    // to 3 bytes of alignment where its line took its text and a line end:
    // at most 15 bytes more than its line. Half the file more covers lines
    // of 30 characters and longer on average (a file of shorter lines
    // still grows by half its area at a time): the area then never moves,
    // which under a heap that copies a large block to grow it saves a copy
    // of nearly the whole area. Room that the quota refuses is left to the
    // usual growth, and what is left over goes back when the areas are
    // trimmed.
    if (size > 0 && size < INT_MAX / 2)
        dyn_make_room(text_area(s.base), static_cast<int32_t>(size + size / 2 + 1024));
    s.reader = reader;
    s.measured = measured;
    s.context = context;
    s.lookup = lookup;
    s.active[0] = true;
    s.section = -1;
    s.line = 1;
    try {
        while (!s.error && !s.stopped && next_line(&s)) {
            if (!s.active[s.depth]) {
                skip_block(&s);
            } else {
                reduce_line(s.buffer, s.length);
                const char* first = skip_blanks(s.buffer);
                if (*first == '[')
                    header_line(&s, first + 1);
                else if (*first == '/' && first[1] != '/')
                    keyword_line(&s, first + 1);
                else if (*first)
                    message_line(&s, s.buffer);
            }
            ++s.line;
        }
        if (!s.stopped && !s.error && s.depth > 0) {
            // As the system words it: the only one of these texts with a
            // full stop.
            load_fatal(&s, "load_messages: file '%s': '/if' without '/endif' at end of file.\n",
                       s.name);
        }
    } catch (const std::bad_alloc&) {
        // A work text of the load that the heap refused: memory ran out,
        // as when a line is refused for it.
        s.error = true;
    }
    if (s.stopped || s.error) {
        free_messages(s.base);
        if (s.error && !s.stopped) {
            // As the system words it: lower case, no operation name, the
            // file name without quotes.
            report_format(fatal_report, "fatal error loading file %s\n", s.name);
        }
        return nullptr;
    }
    trim_base(s.base);
    return s.base;
}

} // namespace messages_internal

message_base* load_messages_from(message_base* base, const char* origin, message_line_reader reader,
                                 void* context, message_variable_lookup lookup) {
    return load_from(base, origin, reader, context, lookup, -1, nullptr);
}

namespace {

// Memory ran out before anything was read: as for the origin name.
message_base* no_memory_to_read(message_base* base, const char* path) {
    report_format(error_report, "load_messages: file '%s', no more memory\n", path);
    return base;
}

} // namespace

message_base* load_message_file(message_base* base, const char* path,
                                message_variable_lookup lookup) {
    FILE* file = nullptr;
    try {
        file = plat_fopen(path, "rb");
    } catch (const std::bad_alloc&) {
        return no_memory_to_read(base, path);
    }
    if (!file) {
        if (dir_exists(path)) {
            // As the system words it: a blank before the question mark, no
            // line end.
            report_format(fatal_report, "load_messages: Error opening file '%s', currently used ?",
                          path);
        }
        return base;
    }
    file_lines lines = {file, nullptr, 0, 0, false, false, 0};
    lines.block.reset(new (std::nothrow) char[FILE_BLOCK]);
    if (!lines.block) {
        plat_fclose(file);
        return no_memory_to_read(base, path);
    }
    message_base* result =
        load_from(base, path, read_file_line, &lines, lookup,
                  mem_guard(-1LL, [&] { return plat_file_size(path); }), &lines.length);
    plat_fclose(file);
    return result;
}

int read_message_text(char* buffer, int size, void* context) {
    message_text_source* source = static_cast<message_text_source*>(context);
    if (size < 2 || source->position >= source->length)
        return 0;
    // Up to the room or the end of the text, cut after the first line feed.
    const char* start = source->text + source->position;
    std::size_t n = std::min(static_cast<std::size_t>(size - 1), source->length - source->position);
    if (const void* end = std::memchr(start, '\n', n))
        n = static_cast<std::size_t>(static_cast<const char*>(end) - start) + 1;
    std::memcpy(buffer, start, n);
    buffer[n] = '\0';
    source->position += n;
    return 1;
}
