// The writers that store a base back into its file, through a temporary file
// that takes the file's place in one step.
#include "lib/messages/internal.h"

namespace messages_internal {

// --- Storing --------------------------------------------------------------------

// A stream that remembers whether any write failed, and why, written in
// blocks: the
// lines gather in `block` and go to the stream whenever it is full. The
// stream is binary and each line ends with CR LF, the bytes a text stream
// writes on Windows, so that no layer converts them once more.
const std::size_t STORE_BLOCK = 64 * 1024;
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
                flush();
        }
    }
    void put(char c) {
        block[used++] = c;
        if (used >= STORE_BLOCK + STORE_SLACK)
            flush();
    }
    void flush() {
        int rc = used > 0 ? plat_fwrite(file, block.get(), used) : 0;
        if (rc != 0 && !failed) {
            failed = true;
            error = rc;
        }
        used = 0;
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
        out->flush();
}

// Writes a definition's text as a message line, each `#` doubled so the
// loader reads one. Only a redefinition (a record with a previous one)
// holds references that the base folded in, and in its value every single
// `+` is one: each goes back to the `+` it was. Any other text is written
// as it is held, so characters such as "+(0000000C)" typed into a value or
// a name stay as they were typed.
void write_message(store_file* out, const message_record& record, const char* text) {
    if (record.previous == -1) {
        put_doubled(out, text, std::strlen(text));
        end_line(out);
        return;
    }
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
int32_t definition_to_store(dyn_storage* texts, int32_t newest, const char* path, bool all,
                            int32_t* same_origin, message_record* record, const char** text) {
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
// what was written, which the definitions take as their origin and line
// only once the file is in place.
struct store_job {
    message_base* base;
    const char* path;
    bool all;
    int32_t origin;
    struct written {
        int32_t offset;
        int line;
    };
    std::vector<written> done;
};

// Writes the stored form of the base into the temporary file; 0 or the
// errno of the first write that failed (ENOMEM when the origin name found
// no room).
int write_stored(FILE* file, void* context) {
    store_job& job = *static_cast<store_job*>(context);
    message_base* base = job.base;
    dyn_storage* texts = text_area(base);
    store_file out = {file, job.origin < 0, 0, nullptr, 0};
    // Without a block the store fails as a failed write would.
    out.block.reset(new (std::nothrow) char[STORE_BLOCK + STORE_SLACK]);
    if (!out.block && !out.failed) {
        out.failed = true;
        out.error = ENOMEM;
    }
    int line = 1;
    int32_t same_origin = -1;
    int sections = section_count(base);
    // Room for a mark of every slot, made once: a growing list would copy
    // the marks of a large base many times over.
    std::size_t slots = 0;
    for (int s = 0; s < sections; ++s) {
        int count = slot_count(section_area(base, static_cast<uint16_t>(s)));
        slots += count > 0 ? static_cast<std::size_t>(count) : 0;
    }
    try {
        job.done.reserve(slots);
    } catch (const std::bad_alloc&) {
        // The marks then grow one by one, as they did.
    }
    for (int s = 0; s < sections && !out.failed; ++s) {
        uint16_t index = static_cast<uint16_t>(s);
        dyn_storage* section = section_area(base, index);
        bool header = false;
        int count = slot_count(section);
        for (int i = -1; i < count && !out.failed; ++i) {
            int32_t chosen = -1;
            message_record record = {-1, -1, 0, 0, 0};
            const char* text = nullptr;
            if (i >= 0) {
                int32_t newest;
                if (!read_slot(section, i, &newest))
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
            if (chosen >= 0) {
                write_message(&out, record, text);
                job.done.push_back({chosen, line});
                ++line;
            }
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
        if (failure.stage == PLAT_WRITE_CREATE) {
            // As the system words it: not the operation's name, a blank
            // before the colon, no line end.
            report_format(fatal_report, "Store messages : error opening file '%s'",
                          failure.file.c_str());
        }
        return -1;
    }
    std::vector<store_job::written>& done = job.done;
    dyn_storage* texts = text_area(base);
    int32_t origin = job.origin;
    for (const store_job::written& w : done) {
        message_record record;
        const char* text;
        if (!read_record(texts, w.offset, &record, &text))
            continue;
        if (!all)
            record.origin = origin;
        record.line = static_cast<int16_t>(w.line);
        write_record(texts, w.offset, record);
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
