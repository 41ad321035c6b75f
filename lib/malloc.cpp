// The tracked allocator: permanent and temporary blocks on top of the
// standard heap, each with a header, the counters, the quota for permanent
// bytes and the probe that measures what the heap could still give.
//
// Misuse is decided from the allocator's own bookkeeping, never by reading
// memory that went back to the heap (the heap may have overwritten it, or
// given it back to the system): a hash set of the live blocks' addresses
// and a bounded record of the addresses released last. Only the header of a
// live block is read.
#include "lib/malloc.h"

#include "lib/tvxerr.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void* standard_obtain(std::size_t size) {
    return std::malloc(size);
}
void* standard_resize(void* block, std::size_t size) {
    return std::realloc(block, size);
}
void standard_release(void* block) {
    std::free(block);
}
const mem_heap standard_heap = {standard_obtain, standard_resize, standard_release};
const mem_heap* heap = &standard_heap;

// Process-wide counters, all unsigned 32-bit; reports print them signed.
std::uint32_t total_bytes = 0;
std::uint32_t permanent_bytes = 0;
std::uint32_t next_number = 0;
std::uint32_t limit = MEM_START_LIMIT;

// --- Bookkeeping of live and released blocks -------------------------------

// A block is known by the address of its header, as an integer: a foreign
// address is only compared, never followed.
typedef std::uintptr_t block_key;

block_key key_of(const void* address) {
    return reinterpret_cast<block_key>(address) - BLOCK_HEADER_SIZE;
}

// The live blocks: an open-addressing hash set with linear probing (0 marks
// a free slot; no header lies at address 0), at most half full. Its table
// comes from the C heap itself, not from the allocator's heap routines: it
// is no block of anyone's. The first table is static, so that small
// programs never allocate one.
enum { LIVE_FIRST_SLOTS = 256 };
block_key live_first_table[LIVE_FIRST_SLOTS];
block_key* live_table = live_first_table;
std::size_t live_slots = LIVE_FIRST_SLOTS; // a power of two
std::size_t live_count = 0;

inline std::size_t live_home(block_key key, std::size_t slots) {
    // The address without its alignment bits, with higher bits folded in:
    // blocks that the heap aligns to pages still spread over the table.
    std::size_t mixed = static_cast<std::size_t>((key >> 4) ^ (key >> 12) ^ (key >> 20));
    return mixed & (slots - 1);
}

// The slot that holds the key, or the free slot where it would go.
inline std::size_t live_find(block_key key) {
    std::size_t i = live_home(key, live_slots);
    while (live_table[i] != 0 && live_table[i] != key)
        i = (i + 1) & (live_slots - 1);
    return i;
}

// Doubles the live set's table; false when no larger table can be had.
bool live_grow() {
    if (live_slots > SIZE_MAX / 2 / sizeof(block_key))
        return false;
    std::size_t slots = live_slots * 2;
    block_key* table = static_cast<block_key*>(std::calloc(slots, sizeof(block_key)));
    if (!table)
        return false;
    for (std::size_t i = 0; i < live_slots; ++i) {
        block_key key = live_table[i];
        if (key == 0)
            continue;
        std::size_t j = live_home(key, slots);
        while (table[j] != 0)
            j = (j + 1) & (slots - 1);
        table[j] = key;
    }
    if (live_table != live_first_table)
        std::free(live_table);
    live_table = table;
    live_slots = slots;
    return true;
}

// Makes room for one more live block before the heap is asked for it, so
// that noting the block afterwards cannot fail; false when no larger table
// can be had.
inline bool live_reserve() {
    return (live_count + 1) * 2 <= live_slots || live_grow();
}

// After live_reserve.
inline void live_insert(block_key key) {
    std::size_t i = live_find(key);
    if (live_table[i] == 0) {
        live_table[i] = key;
        ++live_count;
    }
}

// Empties the slot of a live key (found with live_find).
inline void live_erase_at(std::size_t i) {
    // Backward-shift deletion: the keys after the hole that would no
    // longer be found move into it.
    std::size_t mask = live_slots - 1;
    std::size_t j = i;
    for (;;) {
        j = (j + 1) & mask;
        if (live_table[j] == 0)
            break;
        std::size_t home = live_home(live_table[j], live_slots);
        // The key at j may fill the hole at i unless its home lies in (i, j].
        bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
        if (stays)
            continue;
        live_table[i] = live_table[j];
        i = j;
    }
    live_table[i] = 0;
    --live_count;
}

// The blocks released last, with the numbers their headers held, so that
// a second release (or resize) of one is told from a foreign address. A
// released address that the heap hands out again is live first. Kept
// small, so that it stays in the cache beside the live set.
enum { RELEASED_RECORDED = 1024 };
block_key released_keys[RELEASED_RECORDED];
std::uint32_t released_numbers[RELEASED_RECORDED];
std::size_t released_next = 0; // the slot the next release takes

inline void note_released(block_key key, std::uint32_t number) {
    released_keys[released_next] = key;
    released_numbers[released_next] = number;
    released_next = (released_next + 1) % RELEASED_RECORDED;
}

// The number of the released block at the key (the latest release when
// the address was released more than once); false when none is recorded.
bool find_released(block_key key, std::uint32_t* number) {
    if (key == 0)
        return false;
    for (std::size_t n = 1; n <= RELEASED_RECORDED; ++n) {
        std::size_t i = (released_next + RELEASED_RECORDED - n) % RELEASED_RECORDED;
        if (released_keys[i] == key) {
            *number = released_numbers[i];
            return true;
        }
    }
    return false;
}

// Bytes to ask the heap for a block of `size` caller's bytes; 0 when that
// does not fit in a size_t (only possible on a 32-bit platform).
std::size_t whole_size(std::uint32_t size) {
    std::size_t whole = static_cast<std::size_t>(size) + BLOCK_HEADER_SIZE;
    return whole < BLOCK_HEADER_SIZE ? 0 : whole;
}

void* obtain_block(std::uint32_t size) {
    std::size_t whole = whole_size(size);
    return whole ? heap->obtain(whole) : nullptr;
}

void* resize_block(void* block, std::uint32_t size) {
    std::size_t whole = whole_size(size);
    return whole ? heap->resize(block, whole) : nullptr;
}

block_header* header_of(void* address) {
    return reinterpret_cast<block_header*>(static_cast<unsigned char*>(address) -
                                           BLOCK_HEADER_SIZE);
}

void* caller_bytes(void* block) {
    return static_cast<unsigned char*>(block) + BLOCK_HEADER_SIZE;
}

// Fills a fresh block's header and hands out its caller's bytes.
void* start_block(void* block, std::uint32_t size, std::uint32_t tag) {
    block_header* h = static_cast<block_header*>(block);
    h->size = size;
    h->tag = tag;
    h->number = next_number++;
    return caller_bytes(block);
}

void report_error(const char* format, int a, int b) {
    char text[128];
    std::snprintf(text, sizeof text, format, a, b);
    error_report(text);
}

void report_fatal_number(const char* format, std::uint32_t number) {
    char text[128];
    std::snprintf(text, sizeof text, format, static_cast<int>(number));
    fatal_report(text);
}

std::uint32_t measured_limit() {
    if (limit == 0) {
        // Stored as a double before it is truncated: on x87 the product is
        // otherwise kept in extended precision and can truncate one lower.
        volatile double product = static_cast<double>(Wmemprobe()) * 0.7;
        limit = static_cast<std::uint32_t>(product);
    }
    return limit;
}

} // namespace

void* Wmallocp(std::uint32_t size) {
    if (size > MEM_QUOTA_FREE_SIZE && !Wmemfits(size))
        return nullptr;
    void* block = live_reserve() ? obtain_block(size) : nullptr;
    if (!block) {
        error_report("Wmallocp: No more memory !");
        return nullptr;
    }
    live_insert(reinterpret_cast<block_key>(block));
    permanent_bytes += size;
    total_bytes += size;
    return start_block(block, size, BLOCK_PERMANENT);
}

void* Wmalloc(std::uint32_t size) {
    void* block = live_reserve() ? obtain_block(size) : nullptr;
    if (!block) {
        char text[64];
        // The blank before the colon (none after "Wmallocp") is the
        // system's own.
        std::snprintf(text, sizeof text, "Wmalloc(%d) : No more memory !", static_cast<int>(size));
        error_report(text);
        return nullptr;
    }
    live_insert(reinterpret_cast<block_key>(block));
    total_bytes += size;
    return start_block(block, size, BLOCK_TEMPORARY);
}

namespace {

// What an address passed to a resize or release is, from the bookkeeping:
// the header is read only for a live block.
enum block_state { STATE_LIVE, STATE_RELEASED, STATE_FOREIGN };

struct block_lookup {
    block_state state;
    std::size_t slot;              // of a live block in the live set
    std::uint32_t released_number; // of a released block
};

inline block_lookup look_up(void* address) {
    block_key key = key_of(address);
    block_lookup found = {STATE_FOREIGN, live_find(key), 0};
    if (live_table[found.slot] == key)
        found.state = STATE_LIVE;
    else if (find_released(key, &found.released_number))
        found.state = STATE_RELEASED;
    return found;
}

// A live block now lies at `to` (resized, perhaps moved, from `from`).
void moved_block(block_header* from, std::uint32_t number, void* to) {
    if (to == from)
        return;
    block_key key = reinterpret_cast<block_key>(from);
    live_erase_at(live_find(key));
    note_released(key, number);
    live_insert(reinterpret_cast<block_key>(to));
}

} // namespace

void* Wreallocp(void* address, std::uint32_t size) {
    if (!address)
        return Wmallocp(size);
    block_lookup found = look_up(address);
    block_state state = found.state;
    block_header* h = header_of(address);
    if (state == STATE_RELEASED) {
        report_fatal_number("Trying to reallocp previously freed memory #%d",
                            found.released_number);
        return nullptr;
    }
    if (state == STATE_FOREIGN || h->tag != BLOCK_PERMANENT) {
        // The number word of a foreign address is shown as it reads. The
        // missing blank in "memory#%d" is the system's own.
        if (state == STATE_LIVE && h->tag == BLOCK_TEMPORARY)
            report_fatal_number("Trying to reallocp temporary allocated memory#%d", h->number);
        else
            report_fatal_number("Trying to reallocp not allocated or corrupted memory #%d",
                                h->number);
        return nullptr;
    }
    std::uint32_t old = h->size;
    std::uint32_t number = h->number;
    if (size > old && size > MEM_QUOTA_FREE_SIZE && !Wmemfits(size - old))
        return nullptr;
    if (!live_reserve()) {
        report_error("Wreallocp: unable to increase size from %d to %d.", static_cast<int>(old),
                     static_cast<int>(size));
        return nullptr;
    }
    // Marked released before the heap sees it: when the heap moves the block,
    // its old place reads as released.
    h->tag = BLOCK_FREED;
    void* block = resize_block(h, size);
    if (!block) {
        block = obtain_block(size);
        if (!block) {
            h->tag = BLOCK_PERMANENT;
            report_error("Wreallocp: unable to increase size from %d to %d.", static_cast<int>(old),
                         static_cast<int>(size));
            return nullptr;
        }
        std::memcpy(block, h, BLOCK_HEADER_SIZE + (old < size ? old : size));
        heap->release(h);
    }
    moved_block(h, number, block);
    block_header* moved = static_cast<block_header*>(block);
    moved->size = size;
    moved->tag = BLOCK_PERMANENT;
    permanent_bytes += size - old;
    total_bytes += size - old;
    return caller_bytes(block);
}

void* Wrealloc(void* address, std::uint32_t size) {
    if (!address)
        return Wmalloc(size);
    block_state state = look_up(address).state;
    block_header* h = header_of(address);
    if (state != STATE_LIVE || h->tag != BLOCK_TEMPORARY) {
        if (state == STATE_RELEASED)
            fatal_report("Trying to realloc previously freed memory");
        else if (state == STATE_LIVE && h->tag == BLOCK_PERMANENT)
            fatal_report("Trying to realloc (tmp) permanently allocated memory");
        else
            fatal_report("Trying to realloc (tmp) not allocated or corrupted memory");
        return nullptr;
    }
    std::uint32_t old = h->size;
    std::uint32_t number = h->number;
    void* block = nullptr;
    if (live_reserve()) {
        h->tag = BLOCK_FREED;
        block = resize_block(h, size);
    }
    if (!block) {
        h->tag = BLOCK_TEMPORARY;
        report_error("Wrealloc: unable to increase size from %d to %d.", static_cast<int>(old),
                     static_cast<int>(size));
        return nullptr;
    }
    moved_block(h, number, block);
    block_header* moved = static_cast<block_header*>(block);
    moved->size = size;
    moved->tag = BLOCK_TEMPORARY;
    total_bytes += size - old;
    return caller_bytes(block);
}

int Wfree(void* address) {
    // Nothing to release; treated like the standard heap treats it.
    if (!address)
        return 0;
    block_lookup found = look_up(address);
    block_state state = found.state;
    block_header* h = header_of(address);
    if (state == STATE_RELEASED) {
        fatal_report("Trying to free previously freed memory");
        return -1;
    }
    // A live block whose header was overwritten is not released either.
    if (state == STATE_FOREIGN || (h->tag != BLOCK_PERMANENT && h->tag != BLOCK_TEMPORARY)) {
        fatal_report("Trying to free not allocated or corrupted memory");
        return -1;
    }
    if (h->tag == BLOCK_PERMANENT)
        permanent_bytes -= h->size;
    total_bytes -= h->size;
    h->tag = BLOCK_FREED;
    live_erase_at(found.slot);
    note_released(reinterpret_cast<block_key>(h), h->number);
    heap->release(h);
    return 0;
}

int Wmemfits(std::uint32_t n) {
    // Summed in 64 bits: a huge request must not wrap round to a small sum.
    std::uint64_t wanted = static_cast<std::uint64_t>(permanent_bytes) + n;
    return wanted < measured_limit() ? 1 : 0;
}

std::uint32_t Wmemprobe() {
    // Takes plain blocks, halving the request size whenever the heap
    // refuses, and chains them through their first word; it stops counting
    // at the ceiling, since a heap that over-commits never refuses.
    void* chain = nullptr;
    std::uint32_t sum = 0;
    for (std::uint32_t request = 4194304u; request >= 1024u && sum < MEM_PROBE_CEILING;
         request /= 2) {
        while (MEM_PROBE_CEILING - sum >= request) {
            void* block = heap->obtain(request);
            if (!block)
                break;
            *static_cast<void**>(block) = chain;
            chain = block;
            sum += request;
        }
    }
    while (chain) {
        void* next = *static_cast<void**>(chain);
        heap->release(chain);
        chain = next;
    }
    return sum;
}

char* Wmeminfo(char* buffer) {
    std::uint32_t rest = Wmemprobe();
    // "data base" in two words and the blanks before the colons are the
    // system's own.
    std::snprintf(buffer, MEM_INFO_SIZE, "data base memory : %d/%d, rest : %d",
                  static_cast<int>(permanent_bytes), static_cast<int>(total_bytes),
                  static_cast<int>(rest));
    return buffer;
}

std::uint32_t Wmemused() {
    return permanent_bytes;
}

void Wsetlimit(std::uint32_t new_limit) {
    limit = new_limit;
}

std::uint32_t Wgetlimit() {
    return measured_limit();
}

std::uint32_t Wmemleft() {
    std::uint32_t l = measured_limit();
    return permanent_bytes < l ? l - permanent_bytes : 0;
}

void Wsetheap(const mem_heap* new_heap) {
    heap = new_heap ? new_heap : &standard_heap;
}
