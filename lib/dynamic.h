// Growable byte areas addressed by offsets. A storage grows in whole steps of
// its initial size (or by half its size, when a caller makes room ahead) and
// may move when it grows, so callers keep the offsets it
// hands out and take an address only at the moment of use. The record and its
// area are permanent tracked blocks, under the allocator's quota.
#ifndef TVX_LIB_DYNAMIC_H
#define TVX_LIB_DYNAMIC_H

#include <cstdint>

struct dyn_storage {
    void* data;            // the area, a permanent tracked block
    std::int32_t used;     // bytes reserved from offset 0, a multiple of 4
    std::int32_t capacity; // size of the area
    std::int32_t step;     // growth step: the initial size
};

// A new storage of the given initial size, or null.
dyn_storage* dyn_create(std::int32_t initial_size);
// Offset of n fresh (uninitialised) bytes, raised to a multiple of 4; -1
// when the area cannot grow (the storage stays usable).
std::int32_t dyn_reserve(dyn_storage* storage, std::int32_t n);
// Address of the byte at offset, valid until the area next grows or is
// trimmed; null for an offset that was not reserved.
void* dyn_address(dyn_storage* storage, std::int32_t offset);
// Offset of a stored copy of the text and its terminator, or -1.
std::int32_t dyn_add_string(dyn_storage* storage, const char* text);
// Shrinks the area to the bytes reserved; later reservations grow it again
// by whole steps.
void dyn_trim(dyn_storage* storage);
// Makes room for n more bytes (raised to a multiple of 4) beyond those
// reserved, in one resize that grows the area by half its size (by at most
// half of what the quota has left, by at least one step): a caller that
// fills an area of unknown final size then moves it a number of times that
// grows with the log of the size only. When the allocator refuses that,
// the area grows by exactly the bytes wanted. Reserves nothing: used, the step
// and every offset stay, and dyn_reserve still grows by steps from the new
// capacity. 0 when the room is there; -1, the storage as it was, when the
// allocator refuses even the exact growth. Nothing is reported here (the quota refuses silently,
// a failing heap is reported by the allocator): the reservation that
// follows takes its steps and reports as it always does.
int dyn_make_room(dyn_storage* storage, std::int32_t n);
// Releases the area and the record.
void dyn_destroy(dyn_storage* storage);

#endif
