// References and their resolution: the `+` signs of a redefinition folded to
// references of its earlier definition, and the chains resolved back to text.
#include "lib/messages/internal.h"

namespace messages_internal {

// --- References -------------------------------------------------------------
//
// A redefinition folds each `+` of its value that is not one of a `++`
// pair into a reference "+(%08X)" to the text of the definition that it
// replaces. A store writes each reference back as the `+` it was; a
// resolution puts the value of the text it names in its place.

// Where a redefinition folds its `+` signs into references: in the value,
// from the first `=` on, never in the name (a name holding `+` must be
// found again). A text without `=` has no name and is folded whole.
const char* fold_start(const char* text) {
    const char* equal = std::strchr(text, '=');
    return equal ? equal + 1 : text;
}

// The value of each character as a hexadecimal digit, -1 for none: looked
// up rather than compared, since the digits of offsets follow no pattern
// that a processor could predict.
struct hex_table {
    signed char value[256];
    constexpr hex_table() : value() {
        for (int c = 0; c < 256; ++c)
            value[c] = static_cast<signed char>(c >= '0' && c <= '9'   ? c - '0'
                                                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                                       : -1);
    }
};
constexpr hex_table hex_digits;

int hex_digit(char c) {
    return hex_digits.value[static_cast<unsigned char>(c)];
}

// Reads what the `+` at `p` begins. A reference typed by hand counts with
// fewer digits or lower-case ones too; the references that a redefinition
// folds in always have eight upper-case digits.
plus_sign read_plus(const char* p) {
    if (p[1] == '+')
        return {PLUS_PAIR, 2, 0};
    if (p[1] == '(') {
        uint32_t offset = 0;
        std::size_t i = 2;
        for (int digit; i < 10 && (digit = hex_digit(p[i])) >= 0; ++i)
            offset = offset * 16 + static_cast<uint32_t>(digit);
        if (i > 2 && p[i] == ')')
            return {PLUS_REFERENCE, i + 1, offset};
    }
    return {PLUS_ALONE, 1, 0};
}

// The length of a reference as a redefinition folds it in: "+(%08X)".
const std::size_t FOLDED_REFERENCE = 11;

// Whether the `+` at p, followed by at least ten more characters, begins
// a reference of eight digits, the form that every folded one has; its
// offset then. The digits are looked up without a test at each one.
inline bool folded_reference(const char* p, uint32_t* offset) {
    if (p[1] != '(' || p[10] != ')')
        return false;
    const unsigned char* q = reinterpret_cast<const unsigned char*>(p) + 2;
    const signed char* v = hex_digits.value;
    int d0 = v[q[0]], d1 = v[q[1]], d2 = v[q[2]], d3 = v[q[3]];
    int d4 = v[q[4]], d5 = v[q[5]], d6 = v[q[6]], d7 = v[q[7]];
    if ((d0 | d1 | d2 | d3 | d4 | d5 | d6 | d7) < 0)
        return false;
    *offset = static_cast<uint32_t>(d0) << 28 | static_cast<uint32_t>(d1) << 24 |
              static_cast<uint32_t>(d2) << 20 | static_cast<uint32_t>(d3) << 16 |
              static_cast<uint32_t>(d4) << 12 | static_cast<uint32_t>(d5) << 8 |
              static_cast<uint32_t>(d6) << 4 | static_cast<uint32_t>(d7);
    return true;
}

// read_plus for a `+` followed by at least ten more characters.
plus_sign read_folded(const char* p) {
    uint32_t offset;
    if (folded_reference(p, &offset))
        return {PLUS_REFERENCE, FOLDED_REFERENCE, offset};
    return read_plus(p);
}

// The reference that a redefinition folds in for the text at `offset`.
std::string reference_to(int32_t offset) {
    // "+(%08X)", without the cost of a formatted print.
    static const char digits[] = "0123456789ABCDEF";
    char reference[11] = {'+', '('};
    uint32_t value = static_cast<uint32_t>(offset);
    for (int i = 0; i < 8; ++i)
        reference[2 + i] = digits[(value >> (28 - 4 * i)) & 0xF];
    reference[10] = ')';
    return std::string(reference, sizeof reference);
}

// Whether a text set by the program is stored as a line that the loader
// reads back as this very text: no line breaks or end-of-data mark, no
// line that reads as a section header or a keyword or that the loader
// skips as empty, and a line that the loader takes in one piece, its line
// end included, once each `#` is doubled.
bool storable(const char* text) {
    std::size_t length = 0, line = 0;
    for (const char* p = text; *p; ++p, ++length) {
        if (*p == '\r' || *p == '\n' || *p == '\x1A')
            return false;
        line += *p == '#' ? 2 : 1;
    }
    const char* first = skip_blanks(text);
    if (!*first || *first == '[' || (*first == '/' && first[1] != '/'))
        return false;
    return length <= MSG_TEXT_MAX && line + 1 <= MSG_LINE_BUFFER - 1;
}

int scan_parameter(dyn_storage* texts, dyn_storage* section, const char* name, std::size_t length,
                   bool skip_removed, parameter_found* found) {
    int count = slot_count(section);
    for (int i = 0; i < count; ++i) {
        int32_t offset;
        message_record record;
        const char* text;
        if (!read_slot(section, i, &offset) || !read_record(texts, offset, &record, &text))
            return -2;
        if (skip_removed && (record.flags & MSG_REMOVED))
            continue;
        if (const char* equal = named_equal(text, end_of(texts), name, length)) {
            if (found)
                *found = {offset, text, equal, record.flags};
            return i;
        }
    }
    return -1;
}

// --- Resolution -----------------------------------------------------------------

// The work areas of a resolution: kept from one resolution to the next, so
// that a resolution allocates nothing once they have grown. A resolution
// that starts while another runs (a report hook may look a value up) takes
// areas of its own.
struct inserted_value {
    // Where the inserted value ends, counted back from the end of the work
    // text: a change before it moves it with everything after it, so it is
    // kept without being touched (the counts are taken modulo the size of
    // std::size_t, as positions moved by those changes would be).
    std::size_t from_end;
    int32_t bound; // the offset of the text it came from
};
struct resolution_work {
    // The work text and its terminator lie in `room` from `start` on, with
    // spare room on both sides: a change moves the shorter of the two
    // parts around it, so that a reference at the front (where a chain of
    // redefinitions keeps its own) is replaced without moving the rest.
    std::vector<char> room;
    std::size_t start;
    std::size_t size; // characters of the work text
    std::vector<inserted_value> inserted;
    struct piece {
        const char* text;
        std::size_t length;
    };
    std::vector<piece> pieces;
    bool busy;

    // The fields are stored one by one: a record built whole and then
    // copied into the vector made the processor wait at every value.
    void push_inserted(std::size_t from_end, int32_t bound) {
        inserted.emplace_back();
        inserted.back().from_end = from_end;
        inserted.back().bound = bound;
    }
    void push_piece(const char* text, std::size_t length) {
        pieces.emplace_back();
        pieces.back().text = text;
        pieces.back().length = length;
    }

    char* text() {
        return room.data() + start;
    }
    void assign(const char* with) {
        std::size_t length = std::strlen(with);
        start = 2 * (MSG_TEXT_MAX + 1);
        if (room.size() < start + length + 1)
            room.resize(2 * (start + length + 1));
        std::memcpy(room.data() + start, with, length + 1);
        size = length;
    }
    // Replaces n characters at i by `length` characters.
    void replace(std::size_t i, std::size_t n, const char* with, std::size_t length) {
        std::memcpy(open(i, n, length), with, length);
    }
    // Makes the n characters at i `length` characters long, the others
    // kept around them; gives where the new ones are to be written.
    char* open(std::size_t i, std::size_t n, std::size_t length) {
        std::size_t after = size - i - n; // characters behind the replaced ones
        if (length > n) {
            std::size_t more = length - n;
            if (i < after && start >= more) {
                std::memmove(room.data() + start - more, room.data() + start, i);
                start -= more;
            } else {
                if (room.size() < start + size + more + 1)
                    room.resize(2 * (start + size + more + 1));
                char* w = text();
                std::memmove(w + i + length, w + i + n, after + 1);
            }
        } else if (length < n) {
            std::size_t less = n - length;
            if (i < after) {
                std::memmove(room.data() + start + less, room.data() + start, i);
                start += less;
            } else {
                char* w = text();
                std::memmove(w + i + length, w + i + n, after + 1);
            }
        }
        size = size - n + length;
        return text() + i;
    }
};
resolution_work kept_work;

// --- Resolved values ------------------------------------------------------------
//
// What a resolution gives depends on the texts that it reads and on
// nothing else, and a text, once added, never changes: the text area only
// grows, and an offset is never given to another text. So the value
// resolved for the text at an offset stays its value for the life of the
// base, whatever the base becomes, and a base keeps the values that it
// resolved last, placed by the offset of the text, a later one taking the
// place of an earlier one. A new definition is a new text at a new
// offset, and is resolved afresh.
//
// The one text that may change is the plain value of a newest definition,
// which get_parameter hands out for its caller to shorten in place. A
// chain reaches only texts that the text holding each reference replaced
// (the reference folded in by a redefinition), never a newest definition;
// a resolution that follows any other reference, or leaves one out (with
// a report), is not kept. Neither is a traced one: its traces must be
// made again each time. The values live on the standard heap, outside the
// allocator's quota, like the name indexes; when that heap refuses them,
// nothing is kept.

// The entry of a text's offset (offsets are multiples of 4).
message_resolved_value& resolved_entry(message_resolved_values* values, int32_t own) {
    uint32_t place = (static_cast<uint32_t>(own) >> 2) * 2654435761u;
    return values->entries[place >> 26];
}
static_assert(MSG_RESOLVED_VALUES == 64, "the entry of an offset takes 6 bits");

// The kept value of the text at `own`, copied into the resolution record,
// or null when it has none (or a resolution would be traced).
char* kept_resolution(message_base* base, int32_t own) {
    if (!base->resolved || trace_wanted())
        return nullptr;
    const message_resolved_value& entry = resolved_entry(base->resolved, own);
    if (entry.offset != own)
        return nullptr;
    std::memcpy(resolution_record.text, entry.value, static_cast<std::size_t>(entry.length) + 1);
    return resolution_record.text;
}

void keep_resolution(message_base* base, int32_t own, const char* value, std::size_t length) {
    if (!base->resolved) {
        // Zeroed: no text lies at offset 0, so every entry is free.
        base->resolved =
            static_cast<message_resolved_values*>(std::calloc(1, sizeof(message_resolved_values)));
        if (!base->resolved)
            return;
    }
    message_resolved_value& entry = resolved_entry(base->resolved, own);
    entry.offset = own;
    entry.length = static_cast<int32_t>(length);
    std::memcpy(entry.value, value, length + 1);
}

void free_resolutions(message_base* base) {
    std::free(base->resolved);
    base->resolved = nullptr;
}

// Whether the text at `holder` (a text with its record) replaced the one
// at `target`.
inline bool replaced(dyn_storage* texts, int32_t holder, uint32_t target) {
    message_record record = header_before(static_cast<const char*>(texts->data) + holder);
    return static_cast<uint32_t>(record.previous) == target;
}

// Unfolds the `+` signs of a parameter value (`own_value`, the value of
// `text`, the text at `own`) into the resolution record. A reference
// counts only when it names a text older than the one that holds it, as
// every folded reference does; so a reference written by hand can never
// send the resolution round in circles.
char* resolve(message_base* base, dyn_storage* texts, uint16_t section, const char* text,
              const char* own_value, int32_t own, const char* name) {
    // The traces are formatted only for someone who will see them: the
    // origins and texts they show cost more than the resolution itself.
    bool traced = trace_wanted() != 0;
    char origin[MSG_ORIGIN_SIZE];
    if (traced) {
        message_origin(origin, base, text);
        // "   - %s " and the origin right after its blank.
        report_format(trace_report, "   - %s %s", shown(skip_blanks(text)).c_str(), origin);
    }

    resolution_work own_work;
    resolution_work& work = kept_work.busy ? own_work : kept_work;
    // Free again on every way out, a refused work area included.
    struct in_use {
        bool& busy;
        ~in_use() {
            busy = false;
        }
    } using_work{work.busy};
    work.busy = true;
    std::vector<inserted_value>& inserted = work.inserted;
    inserted.clear();
    work.assign(own_value);
    // Whether the value may be kept (see "Resolved values").
    bool keep = !traced;
    std::size_t pos = 0;
    std::size_t spent = 0; // work done, against RESOLUTION_WORK_MAX
    bool too_long = false;
    for (;;) {
        // Mostly the next `+` is the one that an inserted value begins with.
        const char* plus = work.text() + pos;
        if (pos >= work.size || *plus != '+')
            plus = static_cast<const char*>(std::memchr(plus, '+', work.size - pos));
        if (!plus)
            break;
        std::size_t i = static_cast<std::size_t>(plus - work.text());
        // Everything before i is final.
        if (i > MSG_TEXT_MAX || work.size > RESOLUTION_RUNAWAY || ++spent > RESOLUTION_WORK_MAX) {
            too_long = true;
            break;
        }
        while (!inserted.empty() && work.size - inserted.back().from_end <= i)
            inserted.pop_back();
        int32_t bound = inserted.empty() ? own : inserted.back().bound;
        plus_sign sign = work.size - i >= FOLDED_REFERENCE ? read_folded(plus) : read_plus(plus);
        if (sign.kind == PLUS_PAIR) {
            work.replace(i, 1, "", 0);
            pos = i + 1;
            continue;
        }
        const char* target = nullptr;
        if (sign.kind == PLUS_REFERENCE && sign.offset <= static_cast<uint32_t>(INT32_MAX))
            target = at(texts, static_cast<int32_t>(sign.offset));
        if (target && static_cast<int32_t>(sign.offset) < bound) {
            // Every text read so far has its record, so `bound` has one.
            keep = keep && replaced(texts, bound, sign.offset);
            // The value goes in at i, and the scan goes on at i. Where the
            // value begins with a reference that the scan would follow
            // next (as each redefinition of a chain begins with the one
            // before it), that one is followed at once, and so on down the
            // chain; the values, less the references that they begin
            // with, then go in together.
            int32_t inner = static_cast<int32_t>(sign.offset);
            std::size_t behind = work.size - i - sign.length; // characters after the value
            std::size_t grown = work.size - sign.length;      // the size once the value is in
            work.pieces.clear();
            for (;;) {
                if (traced) {
                    message_origin(origin, base, target);
                    // "   %08X -> %s " and the origin right after its blank.
                    report_format(trace_report, "   %08X -> %s %s", static_cast<unsigned>(inner),
                                  shown(target).c_str(), origin);
                }
                const char* value = parameter_value(target);
                std::size_t length = std::strlen(value);
                grown += length;
                spent += length + 1;
                work.push_inserted(behind, inner);
                // Only a folded reference that the scan would follow
                // without a report; anything else is left to the scan,
                // and so is a work text grown past the runaway size. So
                // is a traced resolution: the values held here must not
                // outlive a report hook, which might change the base.
                uint32_t next;
                if (traced || length < FOLDED_REFERENCE || *value != '+' ||
                    !folded_reference(value, &next) || next >= static_cast<uint32_t>(inner) ||
                    next >= static_cast<uint32_t>(texts->used) || grown > RESOLUTION_RUNAWAY ||
                    spent > RESOLUTION_WORK_MAX) {
                    work.push_piece(value, length);
                    break;
                }
                keep = keep && replaced(texts, inner, next);
                work.push_piece(value + FOLDED_REFERENCE, length - FOLDED_REFERENCE);
                behind += length - FOLDED_REFERENCE;
                grown -= FOLDED_REFERENCE;
                inner = static_cast<int32_t>(next);
                // Below used, as tested: the address that dyn_address gives.
                target = static_cast<const char*>(texts->data) + inner;
            }
            char* into = work.open(i, sign.length, grown - (work.size - sign.length));
            for (std::size_t k = work.pieces.size(); k-- > 0;) {
                std::memcpy(into, work.pieces[k].text, work.pieces[k].length);
                into += work.pieces[k].length;
            }
        } else {
            keep = keep && sign.kind == PLUS_ALONE;
            work.replace(i, 1, "$(TVXNULL)", 10);
            spent += 10;
        }
        pos = i;
    }
    work.busy = false;
    if (too_long || work.size > MSG_TEXT_MAX) {
        // Worded as set_parameter's own report, the blank before the colon
        // included.
        report_format(error_report,
                      "get_parameter : The value of the parameter '%s' of section [%s] is longer "
                      "than %d characters once resolved\n",
                      name, section_name(base, section), MSG_TEXT_MAX);
        return nullptr;
    }
    std::memcpy(resolution_record.text, work.text(), work.size + 1);
    if (keep)
        keep_resolution(base, own, work.text(), work.size);
    return resolution_record.text;
}

} // namespace messages_internal
