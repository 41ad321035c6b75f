// The tracked allocator: quota boundaries, counters, serial numbers, the
// misuse reports for released, temporary and foreign blocks, heap refusals
// and the bounded probe.
#include "lib/malloc.h"
#include "tests/support/capture.h"
#include "tests/support/support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

block_header* header(void* address) {
    return reinterpret_cast<block_header*>(static_cast<unsigned char*>(address) -
                                           BLOCK_HEADER_SIZE);
}

// Permanent and total bytes as the report line shows them.
struct counters {
    int permanent, total;
};
counters read_counters() {
    char line[MEM_INFO_SIZE];
    counters c{-1, -1};
    std::sscanf(Wmeminfo(line), "data base memory : %d/%d", &c.permanent, &c.total);
    return c;
}

// Every test starts from the start limit and no live blocks, with a test
// heap and the reports captured.
class Malloc : public ::testing::Test {
  protected:
    void SetUp() override {
        Wsetlimit(MEM_START_LIMIT);
        ASSERT_EQ(Wmemused(), 0u);
    }
    void TearDown() override {
        Wsetlimit(MEM_START_LIMIT);
    }
    test_heap heap;
    failure_capture reports;
};

TEST_F(Malloc, HeaderFieldsAndAlignment) {
    EXPECT_EQ(BLOCK_HEADER_SIZE % alignof(std::max_align_t), 0u);
    Wsetheap(nullptr);
    void* p = Wmallocp(10);
    void* t = Wmalloc(3);
    ASSERT_TRUE(p && t);
    EXPECT_EQ(header(p)->size, 10u);
    EXPECT_EQ(header(p)->tag, BLOCK_PERMANENT);
    EXPECT_EQ(header(t)->size, 3u);
    EXPECT_EQ(header(t)->tag, BLOCK_TEMPORARY);
    EXPECT_EQ(header(t)->number, header(p)->number + 1);
    p = Wreallocp(p, 100000);
    t = Wrealloc(t, 70000);
    ASSERT_TRUE(p && t);
    for (void* a : {p, t})
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % alignof(std::max_align_t), 0u);
    EXPECT_EQ(Wfree(p), 0);
    EXPECT_EQ(Wfree(t), 0);
}

TEST_F(Malloc, QuotaBoundaries) {
    // held: permanent bytes taken first (each in blocks of at most 1024
    // bytes, which the quota never refuses); then one request.
    const struct {
        std::uint32_t limit, held, request;
        bool granted;
    } cases[] = {
        {MEM_START_LIMIT, 0, 1048575, true},
        {MEM_START_LIMIT, 0, 1048576, false},
        {2000, 2000, 1024, true},
        {2000, 2000, 1025, false},
        {2000, 3000, 1024, true},
        {0x7fffffff, 10, 0xFFFFFFF0u, false},
        {5000, 1000, 3999, true},
        {5000, 1000, 4000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("limit " + std::to_string(c.limit) + " held " + std::to_string(c.held) +
                     " request " + std::to_string(c.request));
        Wsetlimit(c.limit);
        std::vector<void*> held;
        for (std::uint32_t n = 0; n < c.held; n += 1000)
            held.push_back(Wmallocp(c.held - n < 1000 ? c.held - n : 1000));
        ASSERT_EQ(Wmemused(), c.held);
        void* p = Wmallocp(c.request);
        EXPECT_EQ(p != nullptr, c.granted);
        EXPECT_TRUE(reports.errors.empty()) << "a quota refusal is silent";
        Wfree(p);
        for (void* h : held)
            EXPECT_EQ(Wfree(h), 0);
        EXPECT_EQ(Wmemused(), 0u);
    }
}

TEST_F(Malloc, GrowthUnderTheQuota) {
    // A block of `from` bytes grows to `to` while other permanent blocks
    // hold `others` bytes under `limit`.
    const struct {
        std::uint32_t limit, others, from, to;
        bool granted;
    } cases[] = {
        {1000, 1000, 1000, 1024, true},  // to at most 1024: never refused
        {1000, 2000, 10, 1024, true},    // even far above the limit
        {3100, 1000, 1024, 2048, true},  // only the 1024 added bytes count
        {3048, 1000, 1024, 2048, false}, // 1024 + 1000 + 1024 is not below
        {1000, 2000, 4000, 10, true},    // shrinking is never refused
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("limit " + std::to_string(c.limit) + " grow " + std::to_string(c.from) +
                     " to " + std::to_string(c.to));
        Wsetlimit(0xFFFFFFFFu);
        void* p = Wmallocp(c.from);
        std::vector<void*> others;
        for (std::uint32_t n = 0; n < c.others; n += 1000)
            others.push_back(Wmallocp(1000));
        ASSERT_TRUE(p);
        std::memset(p, 'x', c.from);
        std::uint32_t number = header(p)->number;
        Wsetlimit(c.limit);
        void* q = Wreallocp(p, c.to);
        EXPECT_EQ(q != nullptr, c.granted);
        EXPECT_TRUE(reports.errors.empty());
        if (q) {
            EXPECT_EQ(header(q)->number, number);
            EXPECT_EQ(Wmemused(), c.others + c.to);
            p = q;
        } else {
            EXPECT_EQ(header(p)->tag, BLOCK_PERMANENT);
            EXPECT_EQ(header(p)->size, c.from);
            EXPECT_EQ(static_cast<char*>(p)[c.from - 1], 'x');
            EXPECT_EQ(Wmemused(), c.others + c.from);
        }
        EXPECT_EQ(Wfree(p), 0);
        for (void* o : others)
            Wfree(o);
    }
}

TEST_F(Malloc, CountersFollowKindsAndResizes) {
    void* p = Wmallocp(300);
    void* t = Wmalloc(200);
    EXPECT_EQ(read_counters().permanent, 300);
    EXPECT_EQ(read_counters().total, 500);
    std::uint32_t number = header(p)->number;
    p = Wreallocp(p, 100); // shrinking lowers both counters, keeps the number
    ASSERT_TRUE(p);
    EXPECT_EQ(header(p)->number, number);
    EXPECT_EQ(read_counters().permanent, 100);
    EXPECT_EQ(read_counters().total, 300);
    t = Wrealloc(t, 50);
    EXPECT_EQ(read_counters().permanent, 100);
    EXPECT_EQ(read_counters().total, 150);
    EXPECT_EQ(Wfree(t), 0); // a temporary block leaves permanent bytes alone
    EXPECT_EQ(Wmemused(), 100u);
    EXPECT_EQ(read_counters().total, 100);
    EXPECT_EQ(Wfree(p), 0);
    EXPECT_EQ(read_counters().total, 0);
}

TEST_F(Malloc, NullAddressResizeObtainsABlock) {
    void* p = Wreallocp(nullptr, 64);
    void* t = Wrealloc(nullptr, 64);
    ASSERT_TRUE(p && t);
    EXPECT_EQ(header(p)->tag, BLOCK_PERMANENT);
    EXPECT_EQ(header(t)->tag, BLOCK_TEMPORARY);
    EXPECT_EQ(Wmemused(), 64u);
    EXPECT_EQ(Wreallocp(nullptr, MEM_START_LIMIT), nullptr) << "the quota applies";
    EXPECT_EQ(Wfree(p), 0);
    EXPECT_EQ(Wfree(t), 0);
    EXPECT_EQ(Wfree(nullptr), 0);
    EXPECT_TRUE(reports.fatals.empty());
}

TEST_F(Malloc, NumbersAreGivenOnceAndKeptByResizes) {
    void* a = Wmallocp(8);
    a = Wreallocp(a, 4000);
    void* b = Wmalloc(8);
    b = Wrealloc(b, 5000);
    void* c = Wmallocp(8);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(header(b)->number, header(a)->number + 1);
    EXPECT_EQ(header(c)->number, header(a)->number + 2);
    for (void* p : {a, b, c})
        Wfree(p);
}

TVX_CHILD(first_numbers) {
    void* a = Wmalloc(4);
    a = Wrealloc(a, 400);
    void* b = Wmallocp(4);
    std::printf("%u %u", header(a)->number, header(b)->number);
    Wfree(a);
    Wfree(b);
}

TEST(MallocProcess, FirstBlockOfAProcessIsNumberZero) {
    plat_run_result r = run_child("first_numbers");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "0 1");
}

// One misuse: what is passed, and what the fatal hook must receive.
enum misuse_op { OP_FREE, OP_REALLOC, OP_REALLOCP };
enum misuse_block {
    BL_FREED,           // released, its bytes still as the allocator left them
    BL_FREED_REUSED,    // released, and its header overwritten since, as heaps do
    BL_TEMPORARY,       // live
    BL_PERMANENT,       // live
    BL_CORRUPTED,       // live, its tag overwritten
    BL_FOREIGN,         // bytes with an unknown tag in front
    BL_FOREIGN_LOOKS_P, // bytes that look like a permanent block's header
    BL_FOREIGN_LOOKS_T, // bytes that look like a temporary block's header
};

TEST_F(Malloc, MisuseReportsWithAFatalHookThatReturns) {
    const char* const free_released = "Trying to free previously freed memory";
    const char* const free_foreign = "Trying to free not allocated or corrupted memory";
    const char* const realloc_released = "Trying to realloc previously freed memory";
    const char* const realloc_foreign = "Trying to realloc (tmp) not allocated or corrupted memory";
    const char* const reallocp_released = "Trying to reallocp previously freed memory #%d";
    const char* const reallocp_foreign = "Trying to reallocp not allocated or corrupted memory #%d";
    const struct {
        misuse_op op;
        misuse_block block;
        const char* text; // %d: the block's number
    } cases[] = {
        {OP_FREE, BL_FREED, free_released},
        {OP_FREE, BL_FREED_REUSED, free_released},
        {OP_FREE, BL_CORRUPTED, free_foreign},
        {OP_FREE, BL_FOREIGN, free_foreign},
        {OP_FREE, BL_FOREIGN_LOOKS_P, free_foreign},
        {OP_FREE, BL_FOREIGN_LOOKS_T, free_foreign},
        {OP_REALLOC, BL_FREED, realloc_released},
        {OP_REALLOC, BL_FREED_REUSED, realloc_released},
        {OP_REALLOC, BL_PERMANENT, "Trying to realloc (tmp) permanently allocated memory"},
        {OP_REALLOC, BL_CORRUPTED, realloc_foreign},
        {OP_REALLOC, BL_FOREIGN, realloc_foreign},
        {OP_REALLOC, BL_FOREIGN_LOOKS_P, realloc_foreign},
        {OP_REALLOC, BL_FOREIGN_LOOKS_T, realloc_foreign},
        {OP_REALLOCP, BL_FREED, reallocp_released},
        {OP_REALLOCP, BL_FREED_REUSED, reallocp_released},
        {OP_REALLOCP, BL_TEMPORARY, "Trying to reallocp temporary allocated memory#%d"},
        {OP_REALLOCP, BL_FOREIGN, reallocp_foreign},
        {OP_REALLOCP, BL_FOREIGN_LOOKS_P, reallocp_foreign},
        {OP_REALLOCP, BL_FOREIGN_LOOKS_T, reallocp_foreign},
    };
    // Released blocks stay in place, so that their bytes can be changed as
    // a heap would change them, and nothing else takes their addresses.
    heap.keep_released = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + ", block kind " + std::to_string(c.block));
        reports.clear();
        // A foreign block: bytes that only look like a header.
        alignas(block_header) unsigned char foreign[BLOCK_HEADER_SIZE + 16] = {};
        std::uint32_t tag = c.block == BL_FOREIGN_LOOKS_P   ? BLOCK_PERMANENT
                            : c.block == BL_FOREIGN_LOOKS_T ? BLOCK_TEMPORARY
                                                            : 0x12345678u;
        block_header fake = {16, tag, 4242};
        std::memcpy(foreign, &fake, sizeof fake);
        void* live = nullptr;
        void* address = foreign + BLOCK_HEADER_SIZE;
        std::uint32_t number = 4242;
        if (c.block == BL_FREED || c.block == BL_FREED_REUSED) {
            address = Wmalloc(16);
            number = header(address)->number;
            Wfree(address);
            if (c.block == BL_FREED_REUSED)
                std::memset(header(address), 0xEE, BLOCK_HEADER_SIZE);
        } else if (c.block == BL_TEMPORARY || c.block == BL_CORRUPTED) {
            address = live = Wmalloc(16);
            number = header(address)->number;
        } else if (c.block == BL_PERMANENT) {
            address = live = Wmallocp(16);
            number = header(address)->number;
        }
        if (c.block == BL_CORRUPTED)
            header(live)->tag = 0;
        counters before = read_counters();
        int releases = heap.releases;
        if (c.op == OP_FREE)
            EXPECT_EQ(Wfree(address), -1);
        else if (c.op == OP_REALLOC)
            EXPECT_EQ(Wrealloc(address, 64), nullptr);
        else
            EXPECT_EQ(Wreallocp(address, 64), nullptr);
        EXPECT_EQ(heap.releases, releases) << "nothing goes back to the heap";
        char expected[128];
        std::snprintf(expected, sizeof expected, c.text, static_cast<int>(number));
        EXPECT_EQ(reports.fatals, std::vector<std::string>{expected});
        EXPECT_TRUE(reports.errors.empty());
        EXPECT_EQ(read_counters().permanent, before.permanent);
        EXPECT_EQ(read_counters().total, before.total);
        if (live) {
            EXPECT_EQ(header(live)->size, 16u) << "the block is left as it was";
            if (c.block == BL_CORRUPTED)
                header(live)->tag = BLOCK_TEMPORARY;
            EXPECT_EQ(Wfree(live), 0);
        }
    }
}

// A heap that gives its one slot whenever the slot is free, as a real heap
// gives a released address again.
namespace slot_heap {
alignas(std::max_align_t) unsigned char slot[256];
bool slot_taken = false;
void* obtain(std::size_t size) {
    if (!slot_taken && size <= sizeof slot) {
        slot_taken = true;
        return slot;
    }
    return std::malloc(size);
}
void* resize(void* block, std::size_t size) {
    if (block != slot)
        return std::realloc(block, size);
    void* moved = std::malloc(size);
    if (moved) {
        std::memcpy(moved, slot, size < sizeof slot ? size : sizeof slot);
        slot_taken = false;
    }
    return moved;
}
void release(void* block) {
    if (block == slot)
        slot_taken = false;
    else
        std::free(block);
}
const mem_heap ops = {obtain, resize, release};
} // namespace slot_heap

TEST_F(Malloc, AReleasedAddressThatTheHeapGivesAgainIsLive) {
    Wsetheap(&slot_heap::ops);
    void* a = Wmalloc(32);
    ASSERT_EQ(Wfree(a), 0);
    void* b = Wmallocp(32);
    ASSERT_EQ(b, a) << "the slot is given again";
    void* c = Wreallocp(b, 300); // moves out of the slot
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, b);
    void* d = Wmalloc(16); // the slot once more
    EXPECT_EQ(d, a);
    std::uint32_t d_number = header(d)->number;
    EXPECT_EQ(Wfree(d), 0);
    EXPECT_EQ(Wfree(c), 0);
    EXPECT_TRUE(reports.fatals.empty());
    EXPECT_EQ(Wfree(d), -1);
    EXPECT_EQ(Wreallocp(b, 8), nullptr);
    EXPECT_EQ(reports.fatals,
              (std::vector<std::string>{"Trying to free previously freed memory",
                                        "Trying to reallocp previously freed memory #" +
                                            std::to_string(d_number)}));
    EXPECT_EQ(read_counters().total, 0);
    Wsetheap(nullptr);
}

// A block of the size TVX_T_SIZE and kind TVX_T_KIND (p or t), on the
// standard heap, released and then passed again to TVX_T_AGAIN (free,
// realloc or reallocp); its number is printed first.
TVX_CHILD(release_twice) {
    std::uint32_t size = static_cast<std::uint32_t>(std::atol(std::getenv("TVX_T_SIZE")));
    bool permanent = std::string(std::getenv("TVX_T_KIND")) == "p";
    std::string again = std::getenv("TVX_T_AGAIN");
    void* p = permanent ? Wmallocp(size) : Wmalloc(size);
    if (!p)
        return;
    std::memset(p, 'u', size);
    std::printf("%u\n", header(p)->number);
    std::fflush(stdout);
    Wfree(p);
    if (again == "free")
        Wfree(p);
    else if (again == "realloc")
        Wrealloc(p, size * 2);
    else
        Wreallocp(p, size * 2);
    std::printf("not reached");
}

TEST(MallocProcess, ASecondReleaseOfAnySizeIsReportedAndEndsTheProcess) {
    // Blocks of 128 KiB and more go back to the system on a POSIX heap, and
    // the Windows heap writes into every released block: neither may be
    // read to tell a second release.
    const struct {
        const char* size;
        const char* kind;
        const char* again;
        const char* text; // %d: the block's number
    } cases[] = {
        {"16", "t", "free", "Trying to free previously freed memory"},
        {"262144", "t", "free", "Trying to free previously freed memory"},
        {"262144", "p", "free", "Trying to free previously freed memory"},
        {"1048575", "p", "free", "Trying to free previously freed memory"},
        {"24", "t", "realloc", "Trying to realloc previously freed memory"},
        {"262144", "t", "realloc", "Trying to realloc previously freed memory"},
        {"24", "p", "reallocp", "Trying to reallocp previously freed memory #%d"},
        {"262144", "p", "reallocp", "Trying to reallocp previously freed memory #%d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.again) + " of " + c.kind + c.size);
        plat_run_result r = run_child("release_twice", {std::string("TVX_T_SIZE=") + c.size,
                                                        std::string("TVX_T_KIND=") + c.kind,
                                                        std::string("TVX_T_AGAIN=") + c.again});
        EXPECT_EQ(r.status, -1);
        unsigned number = 0;
        ASSERT_EQ(std::sscanf(r.out.c_str(), "%u", &number), 1) << r.out;
        EXPECT_EQ(r.out, std::to_string(number) + stream_text("\n"));
        char expected[128];
        std::snprintf(expected, sizeof expected, c.text, static_cast<int>(number));
        EXPECT_EQ(r.err, stream_text(std::string(expected) + "\n"));
    }
}

TEST_F(Malloc, HeapRefusals) {
    heap.refuse_obtain = true;
    EXPECT_EQ(Wmallocp(100), nullptr);
    EXPECT_EQ(Wmalloc(100), nullptr);
    EXPECT_EQ(reports.errors, (std::vector<std::string>{"Wmallocp: No more memory !",
                                                        "Wmalloc(100) : No more memory !"}));
    EXPECT_EQ(read_counters().total, 0);
    heap.refuse_obtain = false;
    reports.clear();

    // Resize refused, a fresh block granted: the contents and number move.
    void* p = Wmallocp(100);
    ASSERT_TRUE(p);
    std::memset(p, 'p', 100);
    std::uint32_t number = header(p)->number;
    heap.refuse_resize = true;
    int releases = heap.releases;
    void* q = Wreallocp(p, 200);
    ASSERT_TRUE(q);
    EXPECT_NE(q, p);
    EXPECT_EQ(heap.releases, releases + 1) << "the old block goes back to the heap";
    EXPECT_EQ(header(q)->number, number);
    EXPECT_EQ(header(q)->size, 200u);
    EXPECT_EQ(static_cast<char*>(q)[99], 'p');
    EXPECT_EQ(Wmemused(), 200u);
    EXPECT_TRUE(reports.errors.empty());

    // Resize and fresh block refused: the old block stays valid.
    heap.refuse_obtain = true;
    EXPECT_EQ(Wreallocp(q, 300), nullptr);
    void* t = nullptr;
    heap.refuse_obtain = false;
    t = Wmalloc(100);
    heap.refuse_obtain = true;
    EXPECT_EQ(Wrealloc(t, 300), nullptr);
    EXPECT_EQ(reports.errors,
              (std::vector<std::string>{"Wreallocp: unable to increase size from 200 to 300.",
                                        "Wrealloc: unable to increase size from 100 to 300."}));
    EXPECT_EQ(header(q)->tag, BLOCK_PERMANENT);
    EXPECT_EQ(header(t)->tag, BLOCK_TEMPORARY);
    EXPECT_EQ(static_cast<char*>(q)[0], 'p');
    EXPECT_EQ(read_counters().permanent, 200);
    EXPECT_EQ(read_counters().total, 300);
    EXPECT_EQ(Wfree(q), 0);
    EXPECT_EQ(Wfree(t), 0);
    EXPECT_TRUE(reports.fatals.empty());
}

TEST_F(Malloc, SizesNearTheTopOfTheRangeAreRefused) {
    // Size plus header must not wrap round to a small block on a 32-bit
    // platform; the quota is lifted so that only the heap decides.
    Wsetlimit(0xFFFFFFFFu);
    const std::uint32_t huge = 0xFFFFFFF8u;
    EXPECT_EQ(Wmalloc(huge), nullptr);
    EXPECT_EQ(Wmallocp(huge), nullptr);
    void* t = Wmalloc(8);
    void* p = Wmallocp(8);
    ASSERT_TRUE(t && p);
    EXPECT_EQ(Wrealloc(t, huge), nullptr);
    EXPECT_EQ(Wreallocp(p, huge), nullptr);
    EXPECT_EQ(reports.errors, (std::vector<std::string>{
                                  "Wmalloc(-8) : No more memory !", "Wmallocp: No more memory !",
                                  "Wrealloc: unable to increase size from 8 to -8.",
                                  "Wreallocp: unable to increase size from 8 to -8."}));
    EXPECT_EQ(header(t)->size, 8u);
    EXPECT_EQ(header(p)->size, 8u);
    EXPECT_EQ(Wfree(t), 0);
    EXPECT_EQ(Wfree(p), 0);
}

TEST_F(Malloc, ProbeCountsWhatTheHeapGivesAndGivesItBack) {
    heap.budget = 10000000;
    EXPECT_EQ(Wmemprobe(), 9999360u); // whole KiB that fit
    EXPECT_EQ(heap.held(), 0u);
    void* p = Wmallocp(1000);
    std::size_t held = heap.held();
    EXPECT_EQ(Wmemprobe(), (10000000u - held) / 1024u * 1024u);
    EXPECT_EQ(heap.held(), held);
    Wfree(p);
    heap.budget = 1000;
    EXPECT_EQ(Wmemprobe(), 0u);
}

TEST_F(Malloc, ProbeStopsAtItsCeiling) {
    heap.budget = static_cast<std::size_t>(-1);
    EXPECT_EQ(Wmemprobe(), MEM_PROBE_CEILING);
    EXPECT_EQ(heap.held(), 0u);
    Wsetheap(nullptr);
    EXPECT_LE(Wmemprobe(), MEM_PROBE_CEILING);
}

TEST_F(Malloc, ReportLineAndMeasuredLimit) {
    heap.budget = 10000000;
    char line[MEM_INFO_SIZE];
    EXPECT_STREQ(Wmeminfo(line), "data base memory : 0/0, rest : 9999360");
    Wsetlimit(0);
    void* p = Wmallocp(500);          // at most 1024 bytes: no quota test, no measure
    EXPECT_EQ(Wgetlimit(), 6999552u); // 70 % of the probe, truncated
    EXPECT_EQ(Wmemleft(), 6999552u - 500u);
    EXPECT_EQ(Wgetlimit(), 6999552u) << "measured once, then kept";
    Wsetlimit(400);
    EXPECT_EQ(Wmemleft(), 0u);
    EXPECT_EQ(Wmemfits(0), 0);
    Wsetlimit(501);
    EXPECT_EQ(Wmemfits(0), 1);
    EXPECT_EQ(Wmemfits(1), 0);
    Wfree(p);
    Wsetlimit(0);
    EXPECT_EQ(Wmemfits(6999551), 1);
    EXPECT_EQ(Wmemfits(6999552), 0);
}

} // namespace
