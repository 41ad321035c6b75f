// Message files: the message base kept in offset-addressed storages, the
// parameters with their chains of definitions, the loader of the message
// file format and the writers that store a base back into its file.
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

// A table from names to numbers (see "Name indexes" below): open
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

// A base is the handle of its base area, with the name indexes kept beside
// its areas: the first section of each section name, and one index per
// section, each built on the first search that needs it.
struct message_base {
    dyn_storage* area;
    message_name_table sections;
    message_section_index** indexes; // per section, null until built
    int32_t index_room;              // sections that `indexes` holds
};

namespace {

// --- Texts and reports ------------------------------------------------------

const char* skip_blanks(const char* s) {
    while (is_blank(*s))
        ++s;
    return s;
}

bool starts_with(const char* s, const char* prefix) {
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

std::string vformat(const char* format, va_list args) {
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0)
        std::vsnprintf(&text[0], text.size() + 1, format, again);
    va_end(again);
    return text;
}

// Formats a text and hands it to one of the report hooks.
//
// The texts of these reports are the system's own, read by people and
// matched by scripts as they are. Where one looks like a slip (a blank
// before a colon, a comma or a line end that the others have or lack), a
// comment at it says so: keep it as it stands.
void vreport(report_hook hook, const char* format, va_list args) {
    va_list again;
    va_copy(again, args);
    std::string text;
    bool formatted = true;
    try {
        text = vformat(format, args);
    } catch (const std::bad_alloc&) {
        formatted = false;
    }
    if (formatted) {
        hook(text.c_str());
    } else {
        // A heap that has run out still hears of what happened: the text,
        // cut if it must be, in an area of its own.
        char cut[1024];
        std::vsnprintf(cut, sizeof cut, format, again);
        hook(cut);
    }
    va_end(again);
}

void report(report_hook hook, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vreport(hook, format, args);
    va_end(args);
}

// --- Layout of the areas ----------------------------------------------------

int round4(std::size_t n) {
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

dyn_storage* area_of(message_base* base) {
    return base->area;
}

// The address of an offset of an area. Offsets inside the area are taken
// here at once; any other goes to dyn_address, which refuses and reports it.
inline char* at(dyn_storage* area, int offset) {
    if (area && offset >= 0 && offset < area->used)
        return static_cast<char*>(area->data) + offset;
    return static_cast<char*>(dyn_address(area, offset));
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
int32_t reserve(message_base* base, dyn_storage* area, int32_t n) {
    if (dyn_make_room(area, n) != 0) {
        trim_base(base);
        dyn_make_room(area, n);
    }
    return dyn_reserve(area, n);
}

// The fields are copied rather than addressed: an area gives no promise
// of alignment for handles.
bool read_head(message_base* base, base_head* head) {
    if (!base)
        return false;
    char* p = at(area_of(base), 0);
    if (!p)
        return false;
    std::memcpy(head, p, sizeof *head);
    return true;
}

void write_count16(char* p, int16_t count) {
    std::memcpy(p, &count, sizeof count);
}

int16_t read_count16(const char* p) {
    int16_t count;
    std::memcpy(&count, p, sizeof count);
    return count;
}

dyn_storage* text_area(message_base* base) {
    base_head head;
    return read_head(base, &head) ? head.texts : nullptr;
}

dyn_storage* section_area(message_base* base, uint16_t section) {
    base_head head;
    if (!read_head(base, &head) || section >= head.count)
        return nullptr;
    char* p = at(area_of(base), BASE_HEAD_SIZE + section * HANDLE_SIZE);
    if (!p)
        return nullptr;
    dyn_storage* area;
    std::memcpy(&area, p, sizeof area);
    return area;
}

int slot_count(dyn_storage* section) {
    char* p = at(section, COUNT_AT);
    return p ? read_count16(p) : 0;
}

bool read_slot(dyn_storage* section, int index, int32_t* offset) {
    char* p = at(section, SLOT0 + index * 4);
    if (!p)
        return false;
    std::memcpy(offset, p, sizeof *offset);
    return true;
}

void write_slot(dyn_storage* section, int index, int32_t offset) {
    std::memcpy(at(section, SLOT0 + index * 4), &offset, sizeof offset);
}

// The header of the record whose text begins at `text` lies directly
// before it.
message_record header_before(const char* text) {
    message_record record;
    std::memcpy(&record, text - MSG_RECORD_HEADER, sizeof record);
    return record;
}

// The text of the record that owns a position: the walk back from the
// character before it, at most 256 characters and not below `low`, to the
// first zero byte, which is the separator at the end of the record's
// header. Null when there is none, or when no whole header lies between
// `low` and that byte.
const char* owning_text(const char* low, const char* position) {
    std::size_t room = static_cast<std::size_t>(position - low);
    for (std::size_t back = 1; back <= 256 && back <= room; ++back) {
        const char* q = position - back;
        if (*q == '\0')
            return room - back >= MSG_RECORD_HEADER - 1 ? q + 1 : nullptr;
    }
    return nullptr;
}

// The header and text of the record whose text lies at `offset`.
bool read_record(dyn_storage* texts, int32_t offset, message_record* record, const char** text) {
    if (!texts || offset < MSG_RECORD_HEADER)
        return false;
    char* p = at(texts, offset);
    if (!p)
        return false;
    *record = header_before(p);
    *text = p;
    return true;
}

void write_record(dyn_storage* texts, int32_t offset, const message_record& record) {
    std::memcpy(at(texts, offset) - MSG_RECORD_HEADER, &record, sizeof record);
}

// Adds a text to the text area, after a record header when one is given,
// and gives the offset of the text or -1. The rounding bytes are zeroed,
// so every byte in use is defined and the area ends with a zero.
int32_t add_text(message_base* base, const char* text, std::size_t length,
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

// --- Module-wide state --------------------------------------------------------

int persistence = 1;

// The resolved value of get_parameter lives in the text of this record, so
// that message_origin calls it "set by program".
struct resolution_area {
    message_record header;
    char text[MSG_TEXT_MAX + 1];
};
resolution_area resolution_record = {{-1, -1, 0, 0, 0}, {0}};

char empty_text[] = "";

uint8_t new_flags() {
    return persistence ? MSG_PERSISTENT : 0;
}

// --- Parameter names ----------------------------------------------------------

// The parameter name of a message text: from its first non-blank character
// to the last non-blank one before the first `=`; false without `=`.
bool parameter_name(const char* text, const char** name, std::size_t* length) {
    const char* start = skip_blanks(text);
    const char* equal = std::strchr(start, '=');
    if (!equal)
        return false;
    const char* end = equal;
    while (end > start && is_blank(end[-1]))
        --end;
    *name = start;
    *length = static_cast<std::size_t>(end - start);
    return true;
}

bool has_name(const char* text, const char* name, std::size_t length) {
    const char* own;
    std::size_t own_length;
    return parameter_name(text, &own, &own_length) && own_length == length &&
           std::memcmp(own, name, length) == 0;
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

// --- Name indexes -------------------------------------------------------------
//
// Beside its areas a base keeps an index of its section names and one of
// the parameter names of each section, so that a search by name costs
// about the same whatever the size of the section or the base. An index
// holds numbers only, never names: a name is read from the area or the
// text it indexes whenever it is compared. It leads to every slot of a
// name in slot order, and the search takes the first of them that
// qualifies, so it gives exactly the answer of the scan from the first
// slot: first match wins, removed definitions are passed over where the
// scan passes over them, and nothing in the areas changes.
//
// An index is built by the first search that needs it and kept up to date
// by every change after that. It lives on the standard heap, outside the
// allocator's quota: it is a cache, and must never take the room that the
// base's own data needs. When memory for it runs out it is dropped, and
// the searches scan until it can be built again; so do they while the
// switch of set_name_index is off.

bool index_switch = true;

const uint32_t TAG_BITS = 0xFFFF0000u;
const uint32_t TOMBSTONE = TAG_BITS; // a tag over no number

uint32_t name_hash(const char* name, std::size_t length) {
    uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < length; ++i) {
        h ^= static_cast<unsigned char>(name[i]);
        h *= 16777619u;
    }
    // Mixed once more, so that the low bits (the place in the table) and
    // the high bits (the tag) both depend on every character.
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

uint32_t table_entry(uint32_t hash, int number) {
    return (hash & TAG_BITS) | static_cast<uint32_t>(number + 1);
}

int entry_number(uint32_t entry) {
    return static_cast<int>(entry & ~TAG_BITS) - 1;
}

void table_free(message_name_table* table) {
    std::free(table->entries);
    *table = {nullptr, 0, 0};
}

// An empty table in which `names` names fill at most half the entries;
// false when memory runs out.
bool table_create(message_name_table* table, int names) {
    uint32_t capacity = 16;
    while (capacity < 2u * static_cast<uint32_t>(names) + 2u)
        capacity *= 2;
    table->entries = static_cast<uint32_t*>(std::calloc(capacity, sizeof(uint32_t)));
    table->mask = capacity - 1;
    table->filled = 0;
    return table->entries != nullptr;
}

// Whether a further entry keeps the table at most three quarters full.
bool table_has_room(const message_name_table& table) {
    return (static_cast<uint64_t>(table.filled) + 1) * 4 <=
           (static_cast<uint64_t>(table.mask) + 1) * 3;
}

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

// Enters a name that the table does not hold; the table has room.
void table_put(message_name_table* table, uint32_t hash, int number) {
    uint32_t i = hash & table->mask;
    while (table->entries[i] != 0 && table->entries[i] != TOMBSTONE)
        i = (i + 1) & table->mask;
    if (table->entries[i] == 0)
        ++table->filled;
    table->entries[i] = table_entry(hash, number);
}

// The parameter name of a slot's newest definition; false when it has
// none.
bool slot_name(dyn_storage* texts, dyn_storage* section, int slot, const char** name,
               std::size_t* length) {
    int32_t offset;
    message_record record;
    const char* text;
    return read_slot(section, slot, &offset) && read_record(texts, offset, &record, &text) &&
           parameter_name(text, name, length);
}

// The place of a parameter name in a section's index, or -1.
int32_t find_name(const message_section_index* index, dyn_storage* texts, dyn_storage* section,
                  uint32_t hash, const char* name, std::size_t length) {
    return table_find(index->names, hash, [&](int slot) {
        const char* own;
        std::size_t own_length;
        return slot_name(texts, section, slot, &own, &own_length) && own_length == length &&
               std::memcmp(own, name, length) == 0;
    });
}

void free_section_index(message_section_index* index) {
    if (!index)
        return;
    table_free(&index->names);
    std::free(index->next);
    std::free(index);
}

// Makes `next` hold the slot; false when memory runs out.
bool next_room(message_section_index* index, int slot) {
    if (slot < index->room)
        return true;
    int32_t room = index->room > 0 ? index->room : 16;
    while (room <= slot)
        room *= 2;
    void* next = std::realloc(index->next, static_cast<std::size_t>(room) * sizeof(int16_t));
    if (!next)
        return false;
    index->next = static_cast<int16_t*>(next);
    index->room = room;
    return true;
}

// Puts a slot, which the index does not hold yet, in the list of its
// name, in slot order. False when memory runs out or a new name finds the
// table full: the index must then be built afresh.
bool link_slot(message_section_index* index, dyn_storage* texts, dyn_storage* section, int slot,
               const char* name, std::size_t length) {
    if (!next_room(index, slot))
        return false;
    uint32_t hash = name_hash(name, length);
    int32_t place = find_name(index, texts, section, hash, name, length);
    int16_t* next = index->next;
    int16_t own = static_cast<int16_t>(slot);
    if (place < 0) {
        if (!table_has_room(index->names))
            return false;
        table_put(&index->names, hash, slot);
        next[slot] = own;
        return true;
    }
    int last = entry_number(index->names.entries[place]);
    int first = next[last];
    if (slot > last) {
        next[slot] = static_cast<int16_t>(first);
        next[last] = own;
        index->names.entries[place] = table_entry(hash, slot);
    } else if (slot < first) {
        next[slot] = static_cast<int16_t>(first);
        next[last] = own;
    } else {
        int before = first;
        while (next[before] < slot)
            before = next[before];
        next[slot] = next[before];
        next[before] = own;
    }
    return true;
}

// Takes a slot out of the list of its name, while the slot still holds
// the text that it was entered with. False when the index does not hold
// it, which only an index out of step with the base could give.
bool unlink_slot(message_section_index* index, dyn_storage* texts, dyn_storage* section, int slot,
                 const char* name, std::size_t length) {
    uint32_t hash = name_hash(name, length);
    int32_t place = find_name(index, texts, section, hash, name, length);
    if (place < 0 || slot >= index->room)
        return false;
    int16_t* next = index->next;
    int after = next[slot];
    if (after == slot) {
        index->names.entries[place] = TOMBSTONE;
        return true;
    }
    int before = after;
    while (next[before] != slot)
        before = next[before];
    next[before] = static_cast<int16_t>(after);
    if (entry_number(index->names.entries[place]) == slot)
        index->names.entries[place] = table_entry(hash, before);
    return true;
}

// The index of a section's slots as they are, or null when memory runs
// out.
message_section_index* build_section_index(dyn_storage* texts, dyn_storage* section) {
    int count = slot_count(section);
    message_section_index* index =
        static_cast<message_section_index*>(std::calloc(1, sizeof(message_section_index)));
    if (!index)
        return nullptr;
    bool ok = table_create(&index->names, count) && next_room(index, count);
    for (int slot = 0; ok && slot < count; ++slot) {
        const char* name;
        std::size_t length;
        if (slot_name(texts, section, slot, &name, &length))
            ok = link_slot(index, texts, section, slot, name, length);
    }
    if (!ok) {
        free_section_index(index);
        return nullptr;
    }
    return index;
}

// The index of a section if it has one, without building it.
message_section_index* kept_index(message_base* base, uint16_t section) {
    return section < base->index_room ? base->indexes[section] : nullptr;
}

// Replaces a section's index by one built afresh (or by none when memory
// runs out).
void rebuild_index(message_base* base, uint16_t section, dyn_storage* texts, dyn_storage* area) {
    free_section_index(base->indexes[section]);
    base->indexes[section] = build_section_index(texts, area);
}

// The index that answers a search in a section: the one it has, or one
// built now; null when the searches scan.
message_section_index* search_index(message_base* base, uint16_t section, dyn_storage* texts,
                                    dyn_storage* area) {
    if (!index_switch)
        return nullptr;
    if (message_section_index* index = kept_index(base, section))
        return index;
    if (section >= base->index_room) {
        int32_t room = base->index_room > 0 ? base->index_room : 16;
        while (room <= section)
            room *= 2;
        void* grown = std::realloc(base->indexes,
                                   static_cast<std::size_t>(room) * sizeof(message_section_index*));
        if (!grown)
            return nullptr;
        base->indexes = static_cast<message_section_index**>(grown);
        for (int32_t i = base->index_room; i < room; ++i)
            base->indexes[i] = nullptr;
        base->index_room = room;
    }
    base->indexes[section] = build_section_index(texts, area);
    return base->indexes[section];
}

// A new slot at the end of a section, once it holds its text, enters the
// section's index.
void index_appended(message_base* base, uint16_t section, dyn_storage* area, int slot) {
    message_section_index* index = kept_index(base, section);
    if (!index)
        return;
    dyn_storage* texts = text_area(base);
    const char* name;
    std::size_t length;
    if (slot_name(texts, area, slot, &name, &length) &&
        !link_slot(index, texts, area, slot, name, length))
        rebuild_index(base, section, texts, area);
}

// Points a slot at its new definition and moves it in the section's index
// when the new definition has another name than the one it replaces.
void point_slot(message_base* base, uint16_t section, dyn_storage* area, int slot, int32_t offset) {
    message_section_index* index = kept_index(base, section);
    if (!index) {
        write_slot(area, slot, offset);
        return;
    }
    dyn_storage* texts = text_area(base);
    const char *old_name = nullptr, *new_name = nullptr;
    std::size_t old_length = 0, new_length = 0;
    message_record record;
    const char* text;
    bool had = slot_name(texts, area, slot, &old_name, &old_length);
    bool has =
        read_record(texts, offset, &record, &text) && parameter_name(text, &new_name, &new_length);
    if (had && has && old_length == new_length &&
        std::memcmp(old_name, new_name, old_length) == 0) {
        write_slot(area, slot, offset);
        return;
    }
    bool kept = !had || unlink_slot(index, texts, area, slot, old_name, old_length);
    write_slot(area, slot, offset);
    if (!kept || (has && !link_slot(index, texts, area, slot, new_name, new_length)))
        rebuild_index(base, section, texts, area);
}

// The section names: the first section of each name.
bool same_section(message_base* base, int section, const char* name) {
    const char* own = section_name(base, static_cast<uint16_t>(section));
    return own && std::strcmp(own, name) == 0;
}

bool build_section_names(message_base* base) {
    table_free(&base->sections);
    int count = section_count(base);
    message_name_table table;
    if (!table_create(&table, count))
        return false;
    for (int i = 0; i < count; ++i) {
        const char* name = section_name(base, static_cast<uint16_t>(i));
        if (!name)
            continue;
        uint32_t hash = name_hash(name, std::strlen(name));
        if (table_find(table, hash, [&](int s) { return same_section(base, s, name); }) < 0)
            table_put(&table, hash, i);
    }
    base->sections = table;
    return true;
}

// A new section enters the index of section names, unless an earlier one
// has its name.
void index_section(message_base* base, int section) {
    if (!base->sections.entries)
        return;
    const char* name = section_name(base, static_cast<uint16_t>(section));
    uint32_t hash = name_hash(name, std::strlen(name));
    if (table_find(base->sections, hash, [&](int s) { return same_section(base, s, name); }) >= 0)
        return;
    if (table_has_room(base->sections))
        table_put(&base->sections, hash, section);
    else if (!build_section_names(base))
        table_free(&base->sections);
}

void free_indexes(message_base* base) {
    for (int32_t i = 0; i < base->index_room; ++i)
        free_section_index(base->indexes[i]);
    std::free(base->indexes);
    base->indexes = nullptr;
    base->index_room = 0;
    table_free(&base->sections);
}

// The first slot of a section whose newest definition has the parameter
// name, passing over removed ones when asked to, as the scan below finds
// it; -1 when none has, -2 for an unreadable slot met first (the scan's
// own answer: every slot holds a text that the base wrote, so none is
// unreadable). Every search of a parameter by its name goes through here.
int scan_parameter(dyn_storage* texts, dyn_storage* section, const char* name, std::size_t length,
                   bool skip_removed);

int find_parameter(message_base* base, uint16_t section, dyn_storage* texts, dyn_storage* area,
                   const char* name, std::size_t length, bool skip_removed) {
    message_section_index* index = search_index(base, section, texts, area);
    if (!index)
        return scan_parameter(texts, area, name, length, skip_removed);
    int32_t place = find_name(index, texts, area, name_hash(name, length), name, length);
    if (place < 0)
        return -1;
    int last = entry_number(index->names.entries[place]);
    int slot = index->next[last];
    while (skip_removed) {
        int32_t offset;
        message_record record;
        const char* text;
        if (!read_slot(area, slot, &offset) || !read_record(texts, offset, &record, &text))
            return -2;
        if (!(record.flags & MSG_REMOVED))
            break;
        if (slot == last)
            return -1;
        slot = index->next[slot];
    }
    return slot;
}

// Adds a section under a name as given, cut to the name field: the
// loader's form, which takes the header of a file as it was read.
int16_t new_section(message_base* base, const char* name) {
    base_head head;
    if (!read_head(base, &head) || head.count >= COUNT_MAX)
        return -1;
    if (reserve(base, area_of(base), HANDLE_SIZE) < 0)
        return -1;
    dyn_storage* section = dyn_create(80);
    if (!section)
        return -1;
    if (dyn_reserve(section, SLOT0) < 0) {
        dyn_destroy(section);
        return -1;
    }
    char* p = at(section, 0);
    std::memset(p, 0, static_cast<std::size_t>(SLOT0));
    std::strncpy(p, name, MSG_SECTION_NAME_MAX);
    write_count16(p + COUNT_AT, 0);
    std::memcpy(at(area_of(base), BASE_HEAD_SIZE + head.count * HANDLE_SIZE), &section,
                sizeof section);
    int16_t index = head.count;
    write_count16(at(area_of(base), 0), static_cast<int16_t>(index + 1));
    index_section(base, index);
    return index;
}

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
                   bool skip_removed) {
    int count = slot_count(section);
    for (int i = 0; i < count; ++i) {
        int32_t offset;
        message_record record;
        const char* text;
        if (!read_slot(section, i, &offset) || !read_record(texts, offset, &record, &text))
            return -2;
        if (skip_removed && (record.flags & MSG_REMOVED))
            continue;
        if (has_name(text, name, length))
            return i;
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

// Unfolds the `+` signs of a parameter value into the resolution record.
// A reference counts only when it names a text older than the one that
// holds it, as every folded reference does; so a reference written by
// hand can never send the resolution round in circles.
char* resolve(message_base* base, dyn_storage* texts, uint16_t section, const char* text,
              int32_t own, const char* name) {
    // The traces are formatted only for someone who will see them: the
    // origins and texts they show cost more than the resolution itself.
    bool traced = trace_wanted() != 0;
    char origin[MSG_ORIGIN_SIZE];
    if (traced) {
        message_origin(origin, base, text);
        // "   - %s " and the origin right after its blank.
        report(trace_report, "   - %s %s", shown(skip_blanks(text)).c_str(), origin);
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
    work.assign(parameter_value(text));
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
                    report(trace_report, "   %08X -> %s %s", static_cast<unsigned>(inner),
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
            work.replace(i, 1, "$(TVXNULL)", 10);
            spent += 10;
        }
        pos = i;
    }
    work.busy = false;
    if (too_long || work.size > MSG_TEXT_MAX) {
        // Worded as set_parameter's own report, the blank before the colon
        // included.
        report(error_report,
               "get_parameter : The value of the parameter '%s' of section [%s] is longer "
               "than %d characters once resolved\n",
               name, section_name(base, section), MSG_TEXT_MAX);
        return nullptr;
    }
    std::memcpy(resolution_record.text, work.text(), work.size + 1);
    return resolution_record.text;
}

// --- Loading ------------------------------------------------------------------

struct load_state {
    message_base* base;
    bool merge;
    const char* name;
    int32_t origin;
    message_line_reader reader;
    void* context;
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
    vreport(fatal_report, format, args);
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
        std::size_t n = std::strlen(s->buffer);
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
    while (n > 0 && is_blank(line[n - 1]))
        --n;
    if (const char* comment = comment_start(line, n))
        n = static_cast<std::size_t>(comment - line);
    char* end = line + n;
    char* hash = static_cast<char*>(std::memchr(line, '#', n));
    if (!hash) {
        *end = '\0';
        return;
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
        report(error_report, "load_messages: file '%s' line %d, unknown variable : %s\n", s->name,
               s->line, line);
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

int read_file_line(char* buffer, int size, void* context) {
    FILE* file = static_cast<FILE*>(context);
    if (std::fgets(buffer, size, file))
        return 1;
    return std::ferror(file) ? -1 : 0;
}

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
            report(fatal_report, "Store messages : error opening file '%s'", failure.file.c_str());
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

} // namespace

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
        report(error_report,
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
    dyn_storage* area = section_area(base, section);
    if (!area)
        return nullptr;
    dyn_storage* texts = text_area(base);
    int slot = find_parameter(base, section, texts, area, name, std::strlen(name), true);
    int32_t offset;
    message_record record;
    const char* text;
    if (slot < 0 || !read_slot(area, slot, &offset) || !read_record(texts, offset, &record, &text))
        return nullptr;
    const char* value = parameter_value(text);
    if (!std::strchr(value, '+'))
        return const_cast<char*>(value);
    try {
        return resolve(base, texts, section, text, offset, name);
    } catch (const std::bad_alloc&) {
        report(error_report, "get_parameter : no more memory to resolve the parameter '%s'\n",
               name);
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

int replace_message(message_base* base, uint16_t section, uint16_t message, const char* text,
                    int32_t origin, int16_t line) {
    dyn_storage* area = section_area(base, section);
    int32_t current;
    if (!area || message >= slot_count(area) || !read_slot(area, message, &current))
        return -1;
    // Most redefinitions hold no `+`: their text is stored as it is, and
    // the reference is formatted only for a text that takes it. The folded
    // text is built in a work text; a heap that refuses it is memory run
    // out.
    const char* value = fold_start(text);
    std::size_t length = std::strlen(text);
    std::string folded;
    if (std::strchr(value, '+')) {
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
    point_slot(base, section, area, message, offset);
    return 0;
}

int put_message(message_base* base, uint16_t section, uint16_t message, const char* text) {
    dyn_storage* area = section_area(base, section);
    if (!area)
        return -1;
    if (!storable(text)) {
        // Worded as set_parameter's own report, the blank before the colon
        // included.
        report(error_report,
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

namespace {

int define_parameter(message_base* base, uint16_t section, const char* text, int32_t origin,
                     int16_t line, bool by_program) {
    dyn_storage* area = section_area(base, section);
    if (!area)
        return -1;
    dyn_storage* texts = text_area(base);
    text = skip_blanks(text);
    const char* name;
    std::size_t length;
    if (!parameter_name(text, &name, &length)) {
        if (by_program) {
            // As the system words it: a blank before the first colon.
            report(error_report,
                   "set_parameter : The program is trying to modify a non-parameter message: "
                   "[%s] %s\n",
                   section_name(base, section), text);
        } else {
            const char* file = at(texts, origin);
            report(error_report,
                   "load_messages: file '%s', trying to modify a non-parameter message: [%s] "
                   "%s\n",
                   file ? file : "", section_name(base, section), text);
        }
        return -1;
    }
    if (by_program && !storable(text)) {
        // Worded as the report above, the blank before the colon included.
        report(error_report,
               "set_parameter : The program is trying to set a message that cannot be stored "
               "as it is: [%s] %s\n",
               section_name(base, section), text);
        return -1;
    }
    int slot = find_parameter(base, section, texts, area, name, length, false);
    if (slot == -2)
        return -1;
    if (slot >= 0)
        return replace_message(base, section, static_cast<uint16_t>(slot), text, origin, line);
    return append_message(base, section, text, origin, line);
}

} // namespace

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
        length = std::strlen(name);
        while (length > 0 && is_blank(name[length - 1]))
            --length;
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

int store_messages(message_base* base, const char* path) {
    return store(base, path, false);
}

int store_all_messages(message_base* base, const char* path) {
    return store(base, path, true);
}

// --- The loader -------------------------------------------------------------------

namespace {

// The loader; `size` is what the source holds in bytes, when known (else
// -1): the text area then makes room ahead for all of it at once, so that
// the area does not move while it fills.
message_base* load_from(message_base* base, const char* origin, message_line_reader reader,
                        void* context, message_variable_lookup lookup, long long size) {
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
    // A message takes its text, a header of 12 bytes and up to 4 bytes of
    // alignment where its line took its text and a line end: about a
    // quarter more than the file for lines of a usual length. Room that
    // the quota refuses is left to the usual growth, and what is left over
    // goes back when the areas are trimmed.
    if (size > 0 && size < INT_MAX / 2)
        dyn_make_room(text_area(s.base), static_cast<int32_t>(size + size / 4 + 1024));
    s.reader = reader;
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
            report(fatal_report, "fatal error loading file %s\n", s.name);
        }
        return nullptr;
    }
    trim_base(s.base);
    return s.base;
}

} // namespace

message_base* load_messages_from(message_base* base, const char* origin, message_line_reader reader,
                                 void* context, message_variable_lookup lookup) {
    return load_from(base, origin, reader, context, lookup, -1);
}

message_base* load_message_file(message_base* base, const char* path,
                                message_variable_lookup lookup) {
    FILE* file = nullptr;
    try {
        file = plat_fopen(path, "r");
    } catch (const std::bad_alloc&) {
        // Memory ran out before anything was read: as for the origin name.
        report(error_report, "load_messages: file '%s', no more memory\n", path);
        return base;
    }
    if (!file) {
        if (dir_exists(path)) {
            // As the system words it: a blank before the question mark, no
            // line end.
            report(fatal_report, "load_messages: Error opening file '%s', currently used ?", path);
        }
        return base;
    }
    message_base* result = load_from(base, path, read_file_line, file, lookup,
                                     mem_guard(-1LL, [&] { return plat_file_size(path); }));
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
