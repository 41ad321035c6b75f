// The tracked allocator: permanent and temporary blocks on top of the
// standard heap, each with a header that is the only bookkeeping (there is
// no table of live blocks), the counters, the quota for permanent bytes and
// the probe that measures what the heap could still give.
#include "lib/malloc.h"

#include "lib/tvxerr.h"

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
    void* block = obtain_block(size);
    if (!block) {
        error_report("Wmallocp: No more memory !");
        return nullptr;
    }
    permanent_bytes += size;
    total_bytes += size;
    return start_block(block, size, BLOCK_PERMANENT);
}

void* Wmalloc(std::uint32_t size) {
    void* block = obtain_block(size);
    if (!block) {
        char text[64];
        std::snprintf(text, sizeof text, "Wmalloc(%d) : No more memory !", static_cast<int>(size));
        error_report(text);
        return nullptr;
    }
    total_bytes += size;
    return start_block(block, size, BLOCK_TEMPORARY);
}

void* Wreallocp(void* address, std::uint32_t size) {
    if (!address)
        return Wmallocp(size);
    block_header* h = header_of(address);
    if (h->tag != BLOCK_PERMANENT) {
        if (h->tag == BLOCK_FREED)
            report_fatal_number("Trying to reallocp previously freed memory #%d", h->number);
        else if (h->tag == BLOCK_TEMPORARY)
            report_fatal_number("Trying to reallocp temporary allocated memory#%d", h->number);
        else
            report_fatal_number("Trying to reallocp not allocated or corrupted memory #%d",
                                h->number);
        return nullptr;
    }
    std::uint32_t old = h->size;
    if (size > old && size > MEM_QUOTA_FREE_SIZE && !Wmemfits(size - old))
        return nullptr;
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
    block_header* h = header_of(address);
    if (h->tag != BLOCK_TEMPORARY) {
        if (h->tag == BLOCK_FREED)
            fatal_report("Trying to realloc previously freed memory");
        else if (h->tag == BLOCK_PERMANENT)
            fatal_report("Trying to realloc (tmp) permanently allocated memory");
        else
            fatal_report("Trying to realloc (tmp) not allocated or corrupted memory");
        return nullptr;
    }
    std::uint32_t old = h->size;
    h->tag = BLOCK_FREED;
    void* block = resize_block(h, size);
    if (!block) {
        h->tag = BLOCK_TEMPORARY;
        report_error("Wrealloc: unable to increase size from %d to %d.", static_cast<int>(old),
                     static_cast<int>(size));
        return nullptr;
    }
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
    block_header* h = header_of(address);
    if (h->tag == BLOCK_PERMANENT || h->tag == BLOCK_TEMPORARY) {
        if (h->tag == BLOCK_PERMANENT)
            permanent_bytes -= h->size;
        total_bytes -= h->size;
        h->tag = BLOCK_FREED;
        heap->release(h);
        return 0;
    }
    if (h->tag == BLOCK_FREED)
        fatal_report("Trying to free previously freed memory");
    else
        fatal_report("Trying to free not allocated or corrupted memory");
    return -1;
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
