// The name indexes of a base: its section names and, per section, the names
// of its parameters, each built on the first search that needs it.
#include "lib/messages/internal.h"

namespace messages_internal {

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

namespace {

const uint64_t HASH_FACTOR = 0x9E3779B97F4A7C15u;

inline uint64_t hash_mix(uint64_t h, uint64_t v) {
    h = (h ^ v) * HASH_FACTOR;
    return h ^ (h >> 29);
}

} // namespace

// A name is taken eight bytes at a time, its last one to seven bytes in
// loads that overlap rather than one by one, each never past its end: a
// name is mostly shorter than a word, and looked up far more often than
// it is stored.
uint32_t name_hash(const char* name, std::size_t length) {
    uint64_t h = hash_mix(0, length);
    std::size_t rest = length;
    const char* p = name;
    for (; rest > 8; rest -= 8, p += 8)
        h = hash_mix(h, load8(p));
    uint64_t last;
    if (rest == 8)
        last = load8(p);
    else if (rest >= 4)
        last = load4to8(p, rest);
    else if (rest > 0)
        last = static_cast<uint64_t>(static_cast<unsigned char>(p[0])) << 16 |
               static_cast<uint64_t>(static_cast<unsigned char>(p[rest / 2])) << 8 |
               static_cast<unsigned char>(p[rest - 1]);
    else
        last = 0;
    h = hash_mix(h, last) * HASH_FACTOR;
    // The high half of the product depends on every bit of the name: it
    // goes into the low half (the place in the table) and the tag alike.
    return static_cast<uint32_t>(h ^ (h >> 32));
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
message_section_index* new_index(message_base* base, uint16_t section, dyn_storage* texts,
                                 dyn_storage* area);

inline message_section_index* search_index(message_base* base, uint16_t section, dyn_storage* texts,
                                           dyn_storage* area) {
    if (!index_switch)
        return nullptr;
    if (message_section_index* index = kept_index(base, section))
        return index;
    return new_index(base, section, texts, area);
}

// The index of a section that has none yet.
message_section_index* new_index(message_base* base, uint16_t section, dyn_storage* texts,
                                 dyn_storage* area) {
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

// The newest definition of a slot, and where its name ends when that name
// is `name` (equal null otherwise); false for an unreadable slot.
inline bool read_definition(dyn_storage* texts, dyn_storage* section, int slot, const char* name,
                            std::size_t length, parameter_found* found) {
    if (!read_slot(section, slot, &found->offset) || found->offset < MSG_RECORD_HEADER)
        return false;
    const char* text = at(texts, found->offset);
    if (!text)
        return false;
    found->text = text;
    // The flags alone of the header before the text.
    found->flags =
        static_cast<uint8_t>((text - MSG_RECORD_HEADER)[offsetof(message_record, flags)]);
    found->equal = named_equal(text, end_of(texts), name, length);
    return true;
}

// The first slot of a section whose newest definition has the parameter
// name, passing over removed ones when asked to, as the scan finds it
// (scan_parameter); -1 when none has, -2 for an unreadable slot met first
// (the scan's own answer: every slot holds a text that the base wrote, so
// none is unreadable). With `found`, also that slot's definition. Every
// search of a parameter by its name goes through here.
//
// The definition that the probe reads to compare names is the one of the
// name's last slot; most names have one slot only, whose definition then
// is the answer without a second reading.
int find_parameter(message_base* base, uint16_t section, dyn_storage* texts, dyn_storage* area,
                   const char* name, std::size_t length, bool skip_removed,
                   parameter_found* found) {
    message_section_index* index = search_index(base, section, texts, area);
    if (!index)
        return scan_parameter(texts, area, name, length, skip_removed, found);
    parameter_found read;
    int32_t place = table_find(index->names, name_hash(name, length), [&](int slot) {
        return read_definition(texts, area, slot, name, length, &read) && read.equal;
    });
    if (place < 0)
        return -1;
    int last = entry_number(index->names.entries[place]);
    int slot = index->next[last];
    int read_of = last; // the slot whose definition `read` holds
    for (;;) {
        if (slot != read_of && (skip_removed || found)) {
            if (!read_definition(texts, area, slot, name, length, &read))
                return -2;
            read_of = slot;
        }
        if (!skip_removed || !(read.flags & MSG_REMOVED))
            break;
        if (slot == last)
            return -1;
        slot = index->next[slot];
    }
    if (found)
        *found = read;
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

} // namespace messages_internal
