// The writers that store a base back into its file, through a temporary file
// that takes the file's place in one step.
#include "lib/messages/internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace messages_internal {

// --- Storing --------------------------------------------------------------------

// A stream that remembers whether any write failed, and why, written in
// blocks: the lines gather in `block`, and each time it is full its first
// STORE_BLOCK bytes go to the stream in one write, so that every write but
// the last is of whole pages at a page's offset; what lies beyond moves to
// the front. The stream keeps no buffer of its own (write_stored): a block
// goes to the system as it is, in one call. The stream is binary and each
// line ends with CR LF, the bytes a text stream writes on Windows, so that
// no layer converts them once more.
const std::size_t STORE_BLOCK = 256 * 1024;
// Room after a full block: one line, each of its characters doubled, and
// its line end.
const std::size_t STORE_SLACK = 4 * MSG_LINE_BUFFER + 16;

struct store_file {
    FILE* file;
    bool failed;
    int error; // the errno of the first write that failed
    std::unique_ptr<char[]> block;
    std::size_t used;
    // Room for what one line adds, however long: a longer text than the
    // slack is written in pieces.
    void put(const char* text, std::size_t length) {
        while (length > 0) {
            std::size_t room = STORE_BLOCK + STORE_SLACK - used;
            std::size_t n = std::min(length, room);
            std::memcpy(block.get() + used, text, n);
            used += n;
            text += n;
            length -= n;
            if (used >= STORE_BLOCK)
                spill();
        }
    }
    void put(char c) {
        block[used++] = c;
        if (used >= STORE_BLOCK + STORE_SLACK)
            spill();
    }
    // Writes the full block, keeping what lies beyond it.
    void spill() {
        write(STORE_BLOCK);
        used -= STORE_BLOCK;
        std::memmove(block.get(), block.get() + STORE_BLOCK, used);
    }
    // Writes all that the block holds.
    void flush() {
        if (used > 0)
            write(used);
        used = 0;
    }
    void write(std::size_t size) {
        int rc = plat_fwrite(file, block.get(), size);
        if (rc != 0 && !failed) {
            failed = true;
            error = rc;
        }
    }
};

// Adds the characters with each `#` doubled, so that the loader reads them
// back as they are; the runs between the `#` are copied whole.
void put_doubled(store_file* out, const char* text, std::size_t length) {
    const char* end = text + length;
    while (text < end) {
        const char* hash =
            static_cast<const char*>(std::memchr(text, '#', static_cast<std::size_t>(end - text)));
        const char* stop = hash ? hash + 1 : end;
        out->put(text, static_cast<std::size_t>(stop - text));
        if (hash)
            out->put('#');
        text = stop;
    }
}

// Ends a line; a full block goes to the stream.
void end_line(store_file* out) {
    out->put('\r');
    out->put('\n');
    if (out->used >= STORE_BLOCK)
        out->spill();
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the word-wide scan of put_line_doubled reads the first character lowest");

// Copies the next piece of `text` to `to` whole and gives how many of its
// characters come before its first `#` or zero, or its width (`*width`)
// when none does. A piece is sixteen characters where the processor
// compares that many at once (SSE2), else eight, and none when `limit`
// (the end of the area's bytes in use, all of them defined) leaves fewer
// to read. `to` has room for a piece.
inline std::size_t copy_piece(const char* text, const char* limit, char* to, std::size_t* width) {
#if defined(__SSE2__)
    if (limit - text >= 16) {
        *width = 16;
        __m128i piece = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), piece);
        int marks = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(piece, _mm_setzero_si128()),
                                                   _mm_cmpeq_epi8(piece, _mm_set1_epi8('#'))));
        return marks == 0 ? 16
                          : static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(marks)));
    }
#endif
    if (limit - text >= 8) {
        *width = 8;
        uint64_t word = load8(text);
        std::memcpy(to, &word, sizeof word);
        uint64_t marks = zero_bytes(word) | bytes_equal(word, '#');
        // The characters are in memory order: the first mark is the
        // lowest on a little-endian processor.
        return marks == 0 ? 8 : static_cast<std::size_t>(__builtin_ctzll(marks) / 8);
    }
    *width = 0;
    return 0;
}

// Writes a text held in the text area as a line: every character up to its
// terminating zero, each `#` doubled, then the line end. One scan does the
// copy and the search for `#` and the end, a piece at a time (copy_piece),
// character by character only at a mark and where no piece is left.
inline void put_line_doubled(store_file* out, const char* text, const char* limit) {
    // Kept in locals, not in `out`: a character written through a pointer
    // could be its count, and the count would be read again after each.
    char* const block = out->block.get();
    char* const full = block + STORE_BLOCK;
    char* to = block + out->used;
    for (;;) {
        // The slack after a full block takes a piece, a doubled `#` and
        // the line end.
        if (to >= full) {
            out->used = static_cast<std::size_t>(to - block);
            out->spill();
            to = block + out->used;
        }
        std::size_t width;
        std::size_t plain = copy_piece(text, limit, to, &width);
        to += plain;
        text += plain;
        if (plain == width && width > 0)
            continue;
        char c = *text++;
        if (c == '\0')
            break;
        to[0] = c;
        to[1] = '#';
        to += c == '#' ? 2 : 1;
    }
    to[0] = '\r';
    to[1] = '\n';
    out->used = static_cast<std::size_t>(to + 2 - block);
    if (out->used >= STORE_BLOCK)
        out->spill();
}

// Writes the text of a redefinition (a record with a previous one) as a
// message line, each `#` doubled so the loader reads one. Only a
// redefinition holds references that the base folded in, and in its value
// every single `+` is one: each goes back to the `+` it was. Any other
// text is written as it is held (put_line_doubled), so characters such as
// "+(0000000C)" typed into a value or a name stay as they were typed.
void write_redefinition(store_file* out, const char* text) {
    const char* p = fold_start(text);
    put_doubled(out, text, static_cast<std::size_t>(p - text));
    while (*p) {
        const char* plus = std::strchr(p, '+');
        if (!plus) {
            put_doubled(out, p, std::strlen(p));
            break;
        }
        put_doubled(out, p, static_cast<std::size_t>(plus - p));
        plus_sign sign = read_plus(plus);
        out->put(plus, sign.kind == PLUS_REFERENCE ? 1 : static_cast<std::size_t>(sign.length));
        p = plus + sign.length;
    }
    end_line(out);
}

// The definition of a slot that a store writes, or -1 for none; its record
// and text come back with it. `same_origin` remembers an origin offset
// whose name is the path, so that the name is compared once per load, not
// once per line.
inline int32_t definition_to_store(dyn_storage* texts, int32_t newest, const char* path, bool all,
                                   int32_t* same_origin, message_record* record,
                                   const char** text) {
    if (!read_record(texts, newest, record, text))
        return -1;
    if (all)
        return newest;
    if (record->origin == -1)
        return (record->flags & MSG_PERSISTENT) && !(record->flags & MSG_REMOVED) ? newest : -1;
    for (int32_t offset = newest;;) {
        if (record->origin != -1 && !(record->flags & MSG_REMOVED)) {
            if (record->origin == *same_origin)
                return offset;
            const char* name = at(texts, record->origin);
            if (name && std::strcmp(name, path) == 0) {
                *same_origin = record->origin;
                return offset;
            }
        }
        offset = record->previous;
        if (offset == -1 || !read_record(texts, offset, record, text))
            return -1;
    }
}

// What the writing of a stored file needs: the base, what to write, and
// what the definitions written held before they took their origin and
// line in the file. A definition takes them as soon as its line is
// written, while its record is at hand, and only where they change: one
// that is already of the file (its origin names the path; one name is as
// good as another of the same text) and at the same line is left as it
// is. A store that fails gives every definition it changed back what it
// held, so that the base is as it was.
struct store_job {
    message_base* base;
    const char* path;
    bool all;
    int32_t origin;
    struct held {
        int32_t offset;
        int32_t origin;
        int16_t line;
    };
    std::vector<held> before;
};

// The definitions changed take back their origins and lines, the latest
// first, so that a record changed twice ends as it began.
void undo_written(store_job* job) {
    dyn_storage* texts = text_area(job->base);
    for (auto w = job->before.rbegin(); w != job->before.rend(); ++w) {
        message_record record;
        const char* text;
        if (!read_record(texts, w->offset, &record, &text))
            continue;
        record.origin = w->origin;
        record.line = w->line;
        write_record(texts, w->offset, record);
    }
    job->before.clear();
}

// Writes the stored form of the base into the temporary file; 0 or the
// errno of the first write that failed (ENOMEM when the origin name or a
// note of what a definition held found no room).
int write_stored(FILE* file, void* context) {
    store_job& job = *static_cast<store_job*>(context);
    message_base* base = job.base;
    dyn_storage* texts = text_area(base);
    store_file out = {file, job.origin < 0, 0, nullptr, 0};
    // The blocks go to the system as they are (see store_file); a stream
    // that keeps a buffer would cut each in two writes.
    std::setvbuf(file, nullptr, _IONBF, 0);
    // Without a block the store fails as a failed write would.
    out.block.reset(new (std::nothrow) char[STORE_BLOCK + STORE_SLACK]);
    if (!out.block && !out.failed) {
        out.failed = true;
        out.error = ENOMEM;
    }
    // The end of the texts' bytes in use, all of them defined (add_text),
    // for the wide reads of put_line_doubled.
    const char* texts_end = texts ? end_of(texts) : nullptr;
    int line = 1;
    int32_t same_origin = -1;
    int sections = section_count(base);
    for (int s = 0; s < sections && !out.failed; ++s) {
        uint16_t index = static_cast<uint16_t>(s);
        dyn_storage* section = section_area(base, index);
        bool header = false;
        int count = slot_count(section);
        // The slots read in place when the area holds them all, as it does
        // unless it is damaged; otherwise each is read on its own.
        const char* slots =
            count > 0 && section->used >= SLOT0 + 4 * count ? at(section, SLOT0) : nullptr;
        for (int i = -1; i < count && !out.failed; ++i) {
            int32_t chosen = -1;
            message_record record = {-1, -1, 0, 0, 0};
            const char* text = nullptr;
            if (i >= 0) {
                int32_t newest;
                if (slots)
                    std::memcpy(&newest, slots + 4 * i, sizeof newest);
                else if (!read_slot(section, i, &newest))
                    continue;
                chosen = definition_to_store(texts, newest, job.path, job.all, &same_origin,
                                             &record, &text);
                if (chosen < 0)
                    continue;
            } else if (!job.all) {
                continue;
            }
            if (!header) {
                const char* name = section_name(base, index);
                out.put('[');
                put_doubled(&out, name, std::strlen(name));
                out.put(']');
                end_line(&out);
                header = true;
                ++line;
            }
            if (chosen < 0)
                continue;
            if (record.previous == -1)
                put_line_doubled(&out, text, texts_end);
            else
                write_redefinition(&out, text);
            // Storing only the file's own definitions, each one chosen has
            // an origin named by the path, or none (set by the program).
            bool new_origin = !job.all && record.origin == -1;
            int16_t at_line = static_cast<int16_t>(line++);
            if (!new_origin && record.line == at_line)
                continue;
            try {
                job.before.push_back({chosen, record.origin, record.line});
            } catch (const std::bad_alloc&) {
                out.failed = true;
                out.error = ENOMEM;
                break;
            }
            // The two fields alone: a record read back whole from fields
            // just written would wait for them.
            char* header_at = at(texts, chosen) - MSG_RECORD_HEADER;
            if (new_origin)
                std::memcpy(header_at + offsetof(message_record, origin), &job.origin,
                            sizeof job.origin);
            std::memcpy(header_at + offsetof(message_record, line), &at_line, sizeof at_line);
        }
    }
    out.flush();
    if (!out.failed && std::ferror(file))
        out.failed = true;
    return !out.failed ? 0 : job.origin < 0 ? ENOMEM : out.error != 0 ? out.error : EIO;
}

// Rewrites the file at `path` in one step, through the platform's write
// through a temporary file (platform/platform.h): the content goes to a
// temporary file of this run beside it, and only once every byte of it
// is written and closed does it take the target's place, keeping its
// attributes, under the target's lock. A failure leaves the target as it
// was and no unfinished temporary file; a read-only target is refused.
int store(message_base* base, const char* path, bool all) {
    if (!base)
        return -1;
    store_job job = {base, path, all, -1, {}};
    job.origin = add_text(base, path, std::strlen(path), nullptr);
    plat_write_failure failure;
    // Binary: the lines end with CR LF as written (see store_file).
    if (plat_replace_through(path, "wb", write_stored, &job, &failure) != 0) {
        undo_written(&job);
        if (failure.stage == PLAT_WRITE_CREATE) {
            // As the system words it: not the operation's name, a blank
            // before the colon, no line end.
            report_format(fatal_report, "Store messages : error opening file '%s'",
                          failure.file.c_str());
        }
        return -1;
    }
    return 0;
}

} // namespace messages_internal

using namespace messages_internal;

int store_messages(message_base* base, const char* path) {
    return store(base, path, false);
}

int store_all_messages(message_base* base, const char* path) {
    return store(base, path, true);
}
