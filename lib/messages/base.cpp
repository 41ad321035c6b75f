// The message base itself: a base and its sections, messages and parameters
// as the public entry points give them, and the module-wide switches.
#include "lib/messages/internal.h"

namespace messages_internal {

// --- Module-wide state --------------------------------------------------------

int persistence = 1;

resolution_area resolution_record = {{-1, -1, 0, 0, 0}, {0}};

char empty_text[] = "";

uint8_t new_flags() {
    return persistence ? MSG_PERSISTENT : 0;
}

// --- Parameter names ----------------------------------------------------------

// The parameter name of a message text: from its first non-blank character
// to the last non-blank one before the first `=`. Gives that `=`, or null
// when the text has none.
const char* parameter_name(const char* text, const char** name, std::size_t* length) {
    const char* start = skip_blanks(text);
    const char* equal = std::strchr(start, '=');
    if (!equal)
        return nullptr;
    const char* end = equal;
    while (end > start && is_blank(end[-1]))
        --end;
    *name = start;
    *length = static_cast<std::size_t>(end - start);
    return equal;
}

namespace {

// Whether a byte of the eight is `=`.
inline bool holds_equal(uint64_t bytes) {
    return bytes_equal(bytes, '=') != 0;
}

// Whether the `length` bytes at p are those of the name, none of them
// `=`. Read a word at a time where the bytes up to `end` hold them, else
// one by one: then a text shorter than the name stops the loop at its
// terminator, which the name does not hold.
inline bool name_bytes(const char* p, const char* end, const char* name, std::size_t length) {
    if (length >= 4 && end - p >= static_cast<std::ptrdiff_t>(length)) {
        std::size_t i = 0;
        for (; i + 8 <= length; i += 8) {
            uint64_t own = load8(name + i);
            if (own != load8(p + i) || holds_equal(own))
                return false;
        }
        if (i == length)
            return true;
        if (length >= 8) {
            uint64_t own = load8(name + length - 8);
            return own == load8(p + length - 8) && !holds_equal(own);
        }
        uint64_t own = load4to8(name, length);
        return own == load4to8(p, length) && !holds_equal(own);
    }
    for (std::size_t i = 0; i < length; ++i)
        if (p[i] != name[i] || name[i] == '=')
            return false;
    return true;
}

} // namespace

// The `=` that ends the parameter name of a text when that name is `name`,
// else null; the text's bytes may be read as far as `end`. The text is
// read only as far as the name and the blanks after it: parameter_name
// gives `name` exactly when the text begins with it past its blanks, the
// name holding no `=` (the `=` after it is then the first) and not ending
// with a blank, and only blanks lie between it and an `=`.
const char* named_equal(const char* text, const char* end, const char* name, std::size_t length) {
    if (length > 0 && is_blank(name[length - 1]))
        return nullptr;
    const char* p = skip_blanks(text);
    if (!name_bytes(p, end, name, length))
        return nullptr;
    p = skip_blanks(p + length);
    return *p == '=' ? p : nullptr;
}

// The value: after the first `=` and the blanks that follow; empty when
// the text holds no `=`.
const char* parameter_value(const char* text) {
    // A loop of its own rather than strchr: the `=` lies a name's length
    // away, and a resolution looks for it in every text of a chain.
    const char* equal = text;
    while (*equal && *equal != '=')
        ++equal;
    return *equal ? skip_blanks(equal + 1) : empty_text;
}

} // namespace messages_internal

using namespace messages_internal;

// --- The base -------------------------------------------------------------------

message_base* new_messages() {
    message_base* base = static_cast<message_base*>(Wmallocp(sizeof(message_base)));
    if (!base)
        return nullptr;
    std::memset(base, 0, sizeof *base);
    base->area = dyn_create(128);
    dyn_storage* texts = base->area ? dyn_create(1024) : nullptr;
    if (!texts || dyn_reserve(base->area, BASE_HEAD_SIZE) < 0) {
        if (texts)
            dyn_destroy(texts);
        dyn_destroy(base->area);
        Wfree(base);
        return nullptr;
    }
    base_head head;
    std::memset(&head, 0, sizeof head);
    head.count = 0;
    head.texts = texts;
    std::memcpy(at(base->area, 0), &head, sizeof head);
    return base;
}

int free_messages(message_base* base) {
    if (!base)
        return 0;
    base_head head;
    if (read_head(base, &head)) {
        for (int i = 0; i < head.count; ++i)
            if (dyn_storage* section = section_area(base, static_cast<uint16_t>(i)))
                dyn_destroy(section);
        dyn_destroy(head.texts);
    }
    dyn_destroy(area_of(base));
    free_indexes(base);
    free_resolutions(base);
    Wfree(base);
    return 0;
}

int16_t section_count(message_base* base) {
    base_head head;
    return read_head(base, &head) ? head.count : 0;
}

int message_count(message_base* base, uint16_t section) {
    dyn_storage* area = section_area(base, section);
    return area ? slot_count(area) : -1;
}

// Every search of a section by its name goes through here.
int16_t find_section(message_base* base, const char* name) {
    if (base && index_switch && (base->sections.entries || build_section_names(base))) {
        int32_t place = table_find(base->sections, name_hash(name, std::strlen(name)),
                                   [&](int s) { return same_section(base, s, name); });
        return static_cast<int16_t>(place < 0 ? -1 : entry_number(base->sections.entries[place]));
    }
    int count = section_count(base);
    for (int i = 0; i < count; ++i) {
        const char* own = section_name(base, static_cast<uint16_t>(i));
        if (own && std::strcmp(own, name) == 0)
            return static_cast<int16_t>(i);
    }
    return -1;
}

const char* section_name(message_base* base, uint16_t section) {
    dyn_storage* area = section_area(base, section);
    return area ? at(area, 0) : nullptr;
}

int16_t add_section(message_base* base, const char* name) {
    if (!base)
        return -1;
    // A header line "[name]" reads back as this name only without a line
    // break, an end-of-data mark or a "]", and within the name field.
    if (std::strlen(name) > MSG_SECTION_NAME_MAX || std::strpbrk(name, "\r\n\x1A]")) {
        // Worded as set_parameter's own report, the blank before the colon
        // included.
        report_format(error_report,
                      "add_section : The program is trying to add a section whose name cannot be "
                      "stored as it is: [%s]\n",
                      name);
        return -1;
    }
    return new_section(base, name);
}

const char* get_message(message_base* base, uint16_t section, uint16_t message) {
    dyn_storage* area = section_area(base, section);
    if (!area || message >= slot_count(area))
        return nullptr;
    int32_t offset;
    message_record record;
    const char* text;
    if (!read_slot(area, message, &offset) || !read_record(text_area(base), offset, &record, &text))
        return nullptr;
    return (record.flags & MSG_REMOVED) ? empty_text : text;
}

char* get_parameter(message_base* base, uint16_t section, const char* name) {
    dyn_storage* texts;
    dyn_storage* area = section_area(base, section, &texts);
    if (!area)
        return nullptr;
    parameter_found found;
    if (find_parameter(base, section, texts, area, name, std::strlen(name), true, &found) < 0)
        return nullptr;
    const char* value = skip_blanks(found.equal + 1);
    if (!std::strchr(value, '+'))
        return const_cast<char*>(value);
    if (char* kept = kept_resolution(base, found.offset))
        return kept;
    try {
        return resolve(base, texts, section, found.text, value, found.offset, name);
    } catch (const std::bad_alloc&) {
        report_format(error_report,
                      "get_parameter : no more memory to resolve the parameter '%s'\n", name);
        return nullptr;
    }
}

int message_origin(char* output, message_base* base, const char* position) {
    output[0] = '\0';
    if (!position)
        return -1;
    // The area that holds the position bounds the walk back.
    const char* low = reinterpret_cast<const char*>(&resolution_record);
    const char* high = low + sizeof resolution_record;
    auto inside = [position](const char* lo, const char* hi) {
        uintptr_t p = reinterpret_cast<uintptr_t>(position);
        return p > reinterpret_cast<uintptr_t>(lo) && p <= reinterpret_cast<uintptr_t>(hi);
    };
    dyn_storage* texts = text_area(base);
    if (!inside(low, high)) {
        if (!texts || texts->used <= 0)
            return -1;
        low = at(texts, 0);
        high = low + texts->used;
        if (!inside(low, high))
            return -1;
    }
    const char* owner = owning_text(low, position);
    if (!owner)
        return -1;
    message_record record = header_before(owner);
    if (record.origin == -1) {
        std::snprintf(output, MSG_ORIGIN_SIZE, "set by program");
        return 0;
    }
    const char* name = texts ? at(texts, record.origin) : nullptr;
    if (!name)
        return -1;
    std::snprintf(output, MSG_ORIGIN_SIZE, "from '%s' line %d", name, record.line);
    return 0;
}

int append_message(message_base* base, uint16_t section, const char* text, int32_t origin,
                   int16_t line) {
    dyn_storage* area = section_area(base, section);
    if (!area)
        return -1;
    int count = slot_count(area);
    if (count >= COUNT_MAX || reserve(base, area, 4) < 0)
        return -1;
    message_record header = {origin, -1, line, new_flags(), 0};
    int32_t offset = add_text(base, text, std::strlen(text), &header);
    if (offset < 0)
        return -1;
    write_slot(area, count, offset);
    write_count16(at(area, COUNT_AT), static_cast<int16_t>(count + 1));
    index_appended(base, section, area, count);
    return 0;
}

namespace messages_internal {

// Gives the slot a new definition, its `+` signs from `value` on folded
// into references to the definition that it replaces. A redefinition
// under the name that the slot's definition has (`same_name`) leaves the
// section's index as it is.
int redefine(message_base* base, uint16_t section, dyn_storage* area, uint16_t message,
             const char* text, const char* value, int32_t origin, int16_t line, bool same_name) {
    int32_t current;
    if (message >= slot_count(area) || !read_slot(area, message, &current))
        return -1;
    // Most redefinitions hold no `+`: their text is stored as it is, and
    // the reference is formatted only for a text that takes it. The folded
    // text is built in a work text; a heap that refuses it is memory run
    // out.
    std::size_t length = std::strlen(text);
    std::string folded;
    if (std::memchr(value, '+', length - static_cast<std::size_t>(value - text))) {
        if (!mem_guard(false, [&] {
                std::string reference = reference_to(current);
                folded.assign(text, value);
                for (const char* p = value; *p;) {
                    const char* plus = std::strchr(p, '+');
                    if (!plus) {
                        folded.append(p);
                        break;
                    }
                    folded.append(p, plus);
                    if (read_plus(plus).kind == PLUS_PAIR) {
                        folded += "++";
                        p = plus + 2;
                    } else {
                        folded += reference;
                        p = plus + 1;
                    }
                }
                return true;
            }))
            return -1;
        text = folded.c_str();
        length = folded.size();
    }
    message_record header = {origin, current, line, new_flags(), 0};
    int32_t offset = add_text(base, text, length, &header);
    if (offset < 0)
        return -1;
    if (same_name)
        write_slot(area, message, offset);
    else
        point_slot(base, section, area, message, offset);
    return 0;
}

} // namespace messages_internal

int replace_message(message_base* base, uint16_t section, uint16_t message, const char* text,
                    int32_t origin, int16_t line) {
    dyn_storage* area = section_area(base, section);
    if (!area)
        return -1;
    return redefine(base, section, area, message, text, fold_start(text), origin, line, false);
}

int put_message(message_base* base, uint16_t section, uint16_t message, const char* text) {
    dyn_storage* area = section_area(base, section);
    if (!area)
        return -1;
    if (!storable(text)) {
        // Worded as set_parameter's own report, the blank before the colon
        // included.
        report_format(
            error_report,
            "put_message : The program is trying to put a message that cannot be stored as "
            "it is: [%s] %s\n",
            section_name(base, section), text);
        return -1;
    }
    while (message > slot_count(area))
        if (append_message(base, section, "undefined message", -1, 0) != 0)
            return -1;
    if (message == slot_count(area))
        return append_message(base, section, text, -1, 0);
    return replace_message(base, section, message, text, -1, 0);
}

// --- Parameters and storing -----------------------------------------------------

namespace messages_internal {

int define_parameter(message_base* base, uint16_t section, const char* text, int32_t origin,
                     int16_t line, bool by_program) {
    dyn_storage* texts;
    dyn_storage* area = section_area(base, section, &texts);
    if (!area)
        return -1;
    text = skip_blanks(text);
    const char* name;
    std::size_t length;
    const char* equal = parameter_name(text, &name, &length);
    if (!equal) {
        if (by_program) {
            // As the system words it: a blank before the first colon.
            report_format(
                error_report,
                "set_parameter : The program is trying to modify a non-parameter message: "
                "[%s] %s\n",
                section_name(base, section), text);
        } else {
            const char* file = at(texts, origin);
            report_format(
                error_report,
                "load_messages: file '%s', trying to modify a non-parameter message: [%s] "
                "%s\n",
                file ? file : "", section_name(base, section), text);
        }
        return -1;
    }
    if (by_program && !storable(text)) {
        // Worded as the report above, the blank before the colon included.
        report_format(
            error_report,
            "set_parameter : The program is trying to set a message that cannot be stored "
            "as it is: [%s] %s\n",
            section_name(base, section), text);
        return -1;
    }
    int slot = find_parameter(base, section, texts, area, name, length, false);
    if (slot == -2)
        return -1;
    // The slot's definition has this name, and so has the new one: the
    // value folds from after the `=` that ends it, the first of the text
    // (where replace_message folds from).
    if (slot >= 0)
        return redefine(base, section, area, static_cast<uint16_t>(slot), text, equal + 1, origin,
                        line, true);
    return append_message(base, section, text, origin, line);
}

} // namespace messages_internal

int set_parameter(message_base* base, uint16_t section, const char* text) {
    return define_parameter(base, section, text, -1, 0, true);
}

int set_parameter(message_base* base, uint16_t section, const char* text, int32_t origin,
                  int16_t line) {
    return define_parameter(base, section, text, origin, line, false);
}

int remove_parameter(message_base* base, uint16_t section, const char* text) {
    dyn_storage* area = section_area(base, section);
    if (!area)
        return -1;
    dyn_storage* texts = text_area(base);
    const char* name;
    std::size_t length;
    if (!parameter_name(text, &name, &length)) {
        name = skip_blanks(text);
        length = trimmed_length(name, std::strlen(name));
    }
    int slot = find_parameter(base, section, texts, area, name, length, false);
    if (slot < 0)
        return slot == -2 ? -1 : -2;
    int32_t offset = -1;
    if (!read_slot(area, slot, &offset))
        return -1;
    message_record record;
    const char* own;
    for (; offset != -1 && read_record(texts, offset, &record, &own); offset = record.previous) {
        record.flags |= MSG_REMOVED;
        write_record(texts, offset, record);
    }
    return 0;
}

int set_persistent(int flag) {
    int previous = persistence;
    persistence = flag != 0;
    return previous;
}

int set_name_index(int flag) {
    int previous = index_switch;
    index_switch = flag != 0;
    return previous;
}
