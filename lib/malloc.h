// The library's tracked heap. Every block carries a header that names its
// kind (permanent or temporary) and a serial number, and the allocator
// keeps its own record of the live blocks and of the blocks released last,
// so that misuse of a released, temporary or foreign block is recognised,
// whatever the heap did with released memory, and reported through the
// report hooks. Permanent blocks hold long-lived data (every dynamic
// storage lives in them), count as "data base memory" and are subject to a
// quota; temporary blocks are counted but never refused by the quota.
#ifndef TVX_LIB_MALLOC_H
#define TVX_LIB_MALLOC_H

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

// Tags of the block header.
enum : std::uint32_t {
    BLOCK_PERMANENT = 0xA5A5A5A5u,
    BLOCK_TEMPORARY = 0xFC0DCAB4u,
    BLOCK_FREED = 0xFD0ECBB5u
};

// The header in front of every block, at the address the standard heap
// returned. It is widened to the strictest fundamental alignment so that the
// caller's bytes that follow it are aligned for any type on every platform.
struct alignas(alignof(std::max_align_t)) block_header {
    std::uint32_t size;   // bytes the caller asked for
    std::uint32_t tag;    // BLOCK_PERMANENT, BLOCK_TEMPORARY or BLOCK_FREED
    std::uint32_t number; // serial number given when the block was first obtained
};
enum : std::size_t { BLOCK_HEADER_SIZE = sizeof(block_header) };

// The quota for permanent bytes when the process starts.
enum : std::uint32_t { MEM_START_LIMIT = 1048576u };
// Requests (and growths to a size) of at most this many bytes are never
// refused by the quota.
enum : std::uint32_t { MEM_QUOTA_FREE_SIZE = 1024u };
// The most that Wmemprobe takes from the heap before it stops counting: on
// a heap that over-commits, taking everything would be neither quick nor
// safe.
enum : std::uint32_t { MEM_PROBE_CEILING = 256u * 1024u * 1024u };

// Permanent blocks; null when the quota or the heap refuses (the caller keeps
// what it had).
void* Wmallocp(std::uint32_t size);
void* Wreallocp(void* address, std::uint32_t size);
// Temporary blocks; null when the heap refuses.
void* Wmalloc(std::uint32_t size);
void* Wrealloc(void* address, std::uint32_t size);
// 0 when released, -1 after a misuse report.
int Wfree(void* address);

// 1 when permanent bytes + n is below the limit (measured first when 0).
int Wmemfits(std::uint32_t n);
// Bytes the standard heap could still supply, counted up to
// MEM_PROBE_CEILING.
std::uint32_t Wmemprobe();
// Fills the buffer (at least MEM_INFO_SIZE bytes) with
// "data base memory : %d/%d, rest : %d" and returns it.
enum { MEM_INFO_SIZE = 80 };
char* Wmeminfo(char* buffer);
// Permanent bytes.
std::uint32_t Wmemused();
// Stores the limit; 0 means that the next quota test or query measures it.
void Wsetlimit(std::uint32_t limit);
std::uint32_t Wgetlimit();
// Limit minus permanent bytes, or 0 once permanent bytes reach the limit.
std::uint32_t Wmemleft();

// The standard heap as the allocator sees it. A program or a test may route
// the allocator through its own routines (to count or refuse requests);
// passing null restores the standard heap. Blocks must be released through
// the same routines that obtained them.
struct mem_heap {
    void* (*obtain)(std::size_t size);
    void* (*resize)(void* block, std::size_t size);
    void (*release)(void* block);
};
void Wsetheap(const mem_heap* heap);

// Runs `body` and returns what it returns; when the standard heap runs
// out inside it (a work text of the library or of the platform layer
// throws std::bad_alloc), returns `shortage` instead. The library's
// operations report such a shortage through their own result, never by
// letting it escape; whatever the body held goes with its scope.
template <typename Body>
auto mem_guard(decltype(std::declval<Body&>()()) shortage, Body body) -> decltype(body()) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return shortage;
    }
}

#endif
