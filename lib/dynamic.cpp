// Dynamic storage: a byte area in one permanent tracked block, grown by
// whole steps of its initial size (or, on a caller's request, by half its
// size at once) and addressed by offsets, since the area may move whenever
// it grows.
#include "lib/dynamic.h"

#include "lib/malloc.h"
#include "lib/tvxerr.h"

#include <cstdio>
#include <cstring>

namespace {
const std::int64_t MAX_AREA = 0x7fffffff;
} // namespace

dyn_storage* dyn_create(std::int32_t initial_size) {
    // A step of nothing would never make room.
    if (initial_size < 1)
        return nullptr;
    dyn_storage* storage = static_cast<dyn_storage*>(Wmallocp(sizeof(dyn_storage)));
    if (!storage)
        return nullptr;
    storage->step = initial_size;
    storage->capacity = initial_size;
    storage->used = 0;
    storage->data = Wmallocp(static_cast<std::uint32_t>(initial_size));
    if (!storage->data) {
        Wfree(storage);
        error_report("Dynamic storage: no more memory\n");
        return nullptr;
    }
    return storage;
}

std::int32_t dyn_reserve(dyn_storage* storage, std::int32_t n) {
    if (!storage || n < 0)
        return -1;
    // Whole 32-bit words, so that records at the offsets are aligned.
    std::int64_t wanted = (static_cast<std::int64_t>(n) + 3) & ~static_cast<std::int64_t>(3);
    while (storage->used + wanted > storage->capacity) {
        std::int64_t grown = static_cast<std::int64_t>(storage->capacity) + storage->step;
        void* area = grown > MAX_AREA ? nullptr
                                      : Wreallocp(storage->data, static_cast<std::uint32_t>(grown));
        if (!area) {
            char text[128];
            std::snprintf(text, sizeof text,
                          "Dynamic storage: no more memory, could not expand from %d to %d bytes\n",
                          static_cast<int>(storage->capacity), static_cast<int>(grown));
            error_report(text);
            return -1;
        }
        storage->data = area;
        storage->capacity = static_cast<std::int32_t>(grown);
    }
    std::int32_t offset = storage->used;
    storage->used += static_cast<std::int32_t>(wanted);
    return offset;
}

void* dyn_address(dyn_storage* storage, std::int32_t offset) {
    if (!storage || offset < 0)
        return nullptr;
    if (offset >= storage->used) {
        error_report("Dynamic storage: trying to access unallocated memory\n");
        return nullptr;
    }
    return static_cast<char*>(storage->data) + offset;
}

std::int32_t dyn_add_string(dyn_storage* storage, const char* text) {
    std::size_t length = std::strlen(text);
    if (length >= static_cast<std::size_t>(MAX_AREA))
        return -1;
    std::int32_t offset = dyn_reserve(storage, static_cast<std::int32_t>(length + 1));
    if (offset >= 0)
        std::memcpy(static_cast<char*>(storage->data) + offset, text, length + 1);
    return offset;
}

void dyn_trim(dyn_storage* storage) {
    if (!storage)
        return;
    // Only a failing heap refuses a shrink; the area then stays as it was.
    void* area = Wreallocp(storage->data, static_cast<std::uint32_t>(storage->used));
    if (area) {
        storage->data = area;
        storage->capacity = storage->used;
    }
}

int dyn_make_room(dyn_storage* storage, std::int32_t n) {
    if (!storage || n < 0)
        return -1;
    std::int64_t wanted =
        storage->used + ((static_cast<std::int64_t>(n) + 3) & ~static_cast<std::int64_t>(3));
    if (wanted <= storage->capacity)
        return 0;
    // Half the size, but never more than half of what the quota has left,
    // so that room made ahead does not starve the storages that come later;
    // and never less than a step.
    std::int64_t extra = storage->capacity / 2;
    std::int64_t left = static_cast<std::int64_t>(Wmemleft()) / 2;
    if (extra > left)
        extra = left;
    if (extra < storage->step)
        extra = storage->step;
    std::int64_t grown = static_cast<std::int64_t>(storage->capacity) + extra;
    if (grown < wanted)
        grown = wanted;
    if (grown > MAX_AREA)
        grown = MAX_AREA;
    if (grown < wanted)
        return -1;
    void* area = Wreallocp(storage->data, static_cast<std::uint32_t>(grown));
    // Room ahead never takes the room the data needs: when half is
    // refused, the area grows by exactly what is wanted.
    if (!area && grown > wanted) {
        grown = wanted;
        area = Wreallocp(storage->data, static_cast<std::uint32_t>(grown));
    }
    if (!area)
        return -1;
    storage->data = area;
    storage->capacity = static_cast<std::int32_t>(grown);
    return 0;
}

void dyn_destroy(dyn_storage* storage) {
    if (!storage)
        return;
    Wfree(storage->data);
    Wfree(storage);
}
