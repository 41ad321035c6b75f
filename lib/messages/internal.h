// The parts of the message base that its source files share: the records of
// a base and of its name indexes, the layout of the offset-addressed areas,
// the module-wide state, and what one part of the module calls in another.
// Only the sources of lib/messages/ include it; lib/messages.h stays the
// module's one public header.
#ifndef TVX_LIB_MESSAGES_INTERNAL_H
#define TVX_LIB_MESSAGES_INTERNAL_H

#include "lib/messages.h"

#include "lib/chartext.h"
#include "lib/dirfuns.h"
#include "lib/dynamic.h"
#include "lib/malloc.h"
#include "lib/tvxerr.h"
#include "platform/platform.h"
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

// A table from names to numbers (see "Name indexes" in index.cpp): open
// addressing with linear probing, each entry 0 (free), a tombstone, or a
// tag (the high half of the name's hash) over the number plus 1.
struct message_name_table {
    uint32_t* entries; // null until built
    uint32_t mask;     // capacity - 1
    int32_t filled;    // entries that are not free, tombstones included
};

// The parameter names of one section: per name, the last slot whose
// newest definition has it; per slot, the next slot of the same name, the
// last one leading back to the first.
struct message_section_index {
    message_name_table names;
    int16_t* next;
    int32_t room; // slots that `next` holds
};

// The resolved values of parameters whose values refer to the ones they
// replace (see "Resolved values" in resolve.cpp): a fixed number of
// entries, each the value of one text, placed by the text's offset.
struct message_resolved_value {
    int32_t offset; // of the text resolved; 0 (where no text lies): a free entry
    int32_t length;
    char value[MSG_TEXT_MAX + 1];
};
const int MSG_RESOLVED_VALUES = 64;
struct message_resolved_values {
    message_resolved_value entries[MSG_RESOLVED_VALUES];
};

// A base is the handle of its base area, with the name indexes kept beside
// its areas: the first section of each section name, and one index per
// section, each built on the first search that needs it; and the resolved
// values of its chains, kept from the first resolution on.
struct message_base {
    dyn_storage* area;
    message_name_table sections;
    message_section_index** indexes;   // per section, null until built
    int32_t index_room;                // sections that `indexes` holds
    message_resolved_values* resolved; // null until a value is kept
};

namespace messages_internal {

// --- Texts ------------------------------------------------------------------

inline const char* skip_blanks(const char* s) {
    while (is_blank(*s))
        ++s;
    return s;
}

inline bool starts_with(const char* s, const char* prefix) {
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// Eight bytes of a text as one number, however they lie in memory.
inline uint64_t load8(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The bytes of a word that are zero, each marked by its high bit. Only the
// lowest mark is sure (a borrow may mark a byte above a zero one): enough
// to tell whether a word holds a zero byte, and where its first one lies.
inline uint64_t zero_bytes(uint64_t word) {
    const uint64_t ones = 0x0101010101010101ull;
    return (word - ones) & ~word & (ones << 7);
}

// The same for the bytes equal to `c`.
inline uint64_t bytes_equal(uint64_t word, char c) {
    return zero_bytes(word ^ (0x0101010101010101ull * static_cast<unsigned char>(c)));
}

// Four to eight bytes as one number: the first four and the last four,
// overlapping for fewer than eight.
inline uint64_t load4to8(const char* p, std::size_t n) {
    uint32_t first, last;
    std::memcpy(&first, p, sizeof first);
    std::memcpy(&last, p + n - 4, sizeof last);
    return static_cast<uint64_t>(first) << 32 | last;
}

// --- Layout of the areas ----------------------------------------------------

inline int round4(std::size_t n) {
    return static_cast<int>((n + 3) & ~static_cast<std::size_t>(3));
}

// Head of the base area; one section handle per section follows it.
struct base_head {
    int16_t count;
    dyn_storage* texts;
};

const int HANDLE_SIZE = static_cast<int>(sizeof(dyn_storage*));
const int BASE_HEAD_SIZE = round4(sizeof(base_head));
const int SLOT0 = round4(sizeof(message_section));
const int COUNT_AT = static_cast<int>(offsetof(message_section, count));
const int COUNT_MAX = 32767;

// Past this size a resolution is a runaway, whatever it would become.
const std::size_t RESOLUTION_RUNAWAY = 65536;
// The most work a resolution may do, in `+` signs handled and characters
// put in: a small multiple of the longest value it may produce, so that
// references typed by hand that fan out (each naming a text that holds
// several references, down to values with little or nothing in them)
// end with the refusal of a value too long instead of taking exponential
// time, while a chain of redefinitions, whose work grows with what it
// produces, resolves in full.
const std::size_t RESOLUTION_WORK_MAX = 64 * (MSG_TEXT_MAX + 1);

inline dyn_storage* area_of(message_base* base) {
    return base->area;
}

// The address of an offset of an area. Offsets inside the area are taken
// here at once; any other goes to dyn_address, which refuses and reports it.
inline char* at(dyn_storage* area, int offset) {
    if (area && offset >= 0 && offset < area->used)
        return static_cast<char*>(area->data) + offset;
    return static_cast<char*>(dyn_address(area, offset));
}

// The end of the bytes in use of an area.
inline const char* end_of(const dyn_storage* area) {
    return static_cast<const char*>(area->data) + area->used;
}

// Every reservation in a base's areas. Room is made ahead by half the
// area's size at a time, so that filling an area of any size moves it a
// few times only (a heap that copies on every growth by a fixed step made
// loading a large file cost time in the square of its size); where that is
// refused, the reservation grows by steps and reports as it always did.
void trim_base(message_base* base);

// A reservation in one of the base's areas, grown ahead by half (or by
// exactly what it needs, when the quota refuses half). Room made ahead
// must never take the room the data needs: when even the exact growth is
// refused, every area of the base gives back what it holds ahead, and the
// growth is tried once more, so a base fits wherever it fitted when its
// areas grew by their steps alone.
inline int32_t reserve(message_base* base, dyn_storage* area, int32_t n) {
    if (dyn_make_room(area, n) != 0) {
        trim_base(base);
        dyn_make_room(area, n);
    }
    return dyn_reserve(area, n);
}

// The fields are copied rather than addressed: an area gives no promise
// of alignment for handles.
inline bool read_head(message_base* base, base_head* head) {
    if (!base)
        return false;
    char* p = at(area_of(base), 0);
    if (!p)
        return false;
    std::memcpy(head, p, sizeof *head);
    return true;
}

inline void write_count16(char* p, int16_t count) {
    std::memcpy(p, &count, sizeof count);
}

inline int16_t read_count16(const char* p) {
    int16_t count;
    std::memcpy(&count, p, sizeof count);
    return count;
}

inline dyn_storage* text_area(message_base* base) {
    base_head head;
    return read_head(base, &head) ? head.texts : nullptr;
}

// A section's area, and the text area beside it when `texts` is given.
inline dyn_storage* section_area(message_base* base, uint16_t section,
                                 dyn_storage** texts = nullptr) {
    base_head head;
    if (!read_head(base, &head) || section >= head.count)
        return nullptr;
    if (texts)
        *texts = head.texts;
    char* p = at(area_of(base), BASE_HEAD_SIZE + section * HANDLE_SIZE);
    if (!p)
        return nullptr;
    dyn_storage* area;
    std::memcpy(&area, p, sizeof area);
    return area;
}

inline int slot_count(dyn_storage* section) {
    char* p = at(section, COUNT_AT);
    return p ? read_count16(p) : 0;
}

inline bool read_slot(dyn_storage* section, int index, int32_t* offset) {
    char* p = at(section, SLOT0 + index * 4);
    if (!p)
        return false;
    std::memcpy(offset, p, sizeof *offset);
    return true;
}

inline void write_slot(dyn_storage* section, int index, int32_t offset) {
    std::memcpy(at(section, SLOT0 + index * 4), &offset, sizeof offset);
}

// The header of the record whose text begins at `text` lies directly
// before it.
inline message_record header_before(const char* text) {
    message_record record;
    std::memcpy(&record, text - MSG_RECORD_HEADER, sizeof record);
    return record;
}

// The text of the record that owns a position: the walk back from the
// character before it, at most 256 characters and not below `low`, to the
// first zero byte, which is the separator at the end of the record's
// header. Null when there is none, or when no whole header lies between
// `low` and that byte.
inline const char* owning_text(const char* low, const char* position) {
    std::size_t room = static_cast<std::size_t>(position - low);
    for (std::size_t back = 1; back <= 256 && back <= room; ++back) {
        const char* q = position - back;
        if (*q == '\0')
            return room - back >= MSG_RECORD_HEADER - 1 ? q + 1 : nullptr;
    }
    return nullptr;
}

// The header and text of the record whose text lies at `offset`.
inline bool read_record(dyn_storage* texts, int32_t offset, message_record* record,
                        const char** text) {
    if (!texts || offset < MSG_RECORD_HEADER)
        return false;
    char* p = at(texts, offset);
    if (!p)
        return false;
    *record = header_before(p);
    *text = p;
    return true;
}

inline void write_record(dyn_storage* texts, int32_t offset, const message_record& record) {
    std::memcpy(at(texts, offset) - MSG_RECORD_HEADER, &record, sizeof record);
}

// Adds a text to the text area, after a record header when one is given,
// and gives the offset of the text or -1. The rounding bytes are zeroed,
// so every byte in use is defined and the area ends with a zero.
inline int32_t add_text(message_base* base, const char* text, std::size_t length,
                        const message_record* header) {
    dyn_storage* texts = text_area(base);
    std::size_t header_size = header ? MSG_RECORD_HEADER : 0;
    if (!texts || length > static_cast<std::size_t>(INT_MAX / 2))
        return -1;
    std::size_t size = header_size + length + 1;
    int offset = reserve(base, texts, static_cast<int>(size));
    if (offset < 0)
        return -1;
    char* p = at(texts, offset);
    std::memset(p, 0, static_cast<std::size_t>(round4(size)));
    if (header)
        std::memcpy(p, header, sizeof *header);
    std::memcpy(p + header_size, text, length);
    return offset + static_cast<int32_t>(header_size);
}

// --- Module-wide state (base.cpp) -------------------------------------------

extern int persistence;

// The resolved value of get_parameter lives in the text of this record, so
// that message_origin calls it "set by program".
struct resolution_area {
    message_record header;
    char text[MSG_TEXT_MAX + 1];
};
extern resolution_area resolution_record;
extern char empty_text[];
// Whether searches build and use the name indexes (index.cpp).
extern bool index_switch;

// --- Name tables (index.cpp) -------------------------------------------------

const uint32_t TAG_BITS = 0xFFFF0000u;
const uint32_t TOMBSTONE = TAG_BITS; // a tag over no number

// --- References (resolve.cpp) -------------------------------------------------

// What a `+` of a value begins.
enum plus_kind {
    PLUS_PAIR,      // "++": one literal `+`
    PLUS_REFERENCE, // "+(", one to eight hexadecimal digits, ")"
    PLUS_ALONE      // a `+` on its own
};

struct plus_sign {
    plus_kind kind;
    std::size_t length; // characters, the `+` included
    uint32_t offset;    // of a reference: the offset of the text it names
};

// The newest definition of a parameter that a search by name found.
struct parameter_found {
    int32_t offset;    // of its text
    const char* text;  // valid until the base next changes
    const char* equal; // the `=` that ends the name in the text
    uint8_t flags;     // of its record
};

// --- Called from another part of the module --------------------------------

// base.cpp
const char* parameter_name(const char* text, const char** name, std::size_t* length);
const char* named_equal(const char* text, const char* end, const char* name, std::size_t length);
const char* parameter_value(const char* text);

// index.cpp
uint32_t name_hash(const char* name, std::size_t length);
int entry_number(uint32_t entry);
void index_appended(message_base* base, uint16_t section, dyn_storage* area, int slot);
void point_slot(message_base* base, uint16_t section, dyn_storage* area, int slot, int32_t offset);
bool same_section(message_base* base, int section, const char* name);
bool build_section_names(message_base* base);
void free_indexes(message_base* base);
int find_parameter(message_base* base, uint16_t section, dyn_storage* texts, dyn_storage* area,
                   const char* name, std::size_t length, bool skip_removed,
                   parameter_found* found = nullptr);
int16_t new_section(message_base* base, const char* name);

// resolve.cpp
const char* fold_start(const char* text);
plus_sign read_plus(const char* p);
std::string reference_to(int32_t offset);
bool storable(const char* text);
int scan_parameter(dyn_storage* texts, dyn_storage* section, const char* name, std::size_t length,
                   bool skip_removed, parameter_found* found);
char* resolve(message_base* base, dyn_storage* texts, uint16_t section, const char* text,
              const char* own_value, int32_t own, const char* name);
char* kept_resolution(message_base* base, int32_t own);
void free_resolutions(message_base* base);

// store.cpp
int store(message_base* base, const char* path, bool all);

// The place of the entry of a name: the first along the name's probe
// sequence whose tag fits and whose number `same` accepts as holding that
// name; -1 when there is none.
template <typename Same>
int32_t table_find(const message_name_table& table, uint32_t hash, Same same) {
    if (!table.entries)
        return -1;
    uint32_t tag = hash & TAG_BITS;
    for (uint32_t i = hash & table.mask;; i = (i + 1) & table.mask) {
        uint32_t entry = table.entries[i];
        if (entry == 0)
            return -1;
        if (entry != TOMBSTONE && (entry & TAG_BITS) == tag && same(entry_number(entry)))
            return static_cast<int32_t>(i);
    }
}

} // namespace messages_internal

#endif
