// Dynamic storage: offsets rounded to words, growth by whole steps (one
// resize per step) and by room made ahead, offsets that survive growth,
// trimming, and the reports when growth or access fails.
#include "lib/dynamic.h"
#include "lib/malloc.h"
#include "tests/support/capture.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

class Dynamic : public ::testing::Test {
  protected:
    void SetUp() override {
        Wsetlimit(MEM_START_LIMIT);
    }
    void TearDown() override {
        Wsetlimit(MEM_START_LIMIT);
        EXPECT_EQ(Wmemused(), 0u) << "every storage was destroyed";
    }
    test_heap heap;
    failure_capture reports;
};

TEST_F(Dynamic, ReservationsRoundToWordsAndGrowByWholeSteps) {
    const struct {
        std::int32_t initial;
        std::vector<std::int32_t> sizes;
        std::vector<std::int32_t> offsets;
        std::int32_t used, capacity;
        int resizes;
    } cases[] = {
        {100, {1, 4, 3}, {0, 4, 8}, 12, 100, 0}, {100, {0}, {0}, 0, 100, 0},
        {100, {5, 0, 2}, {0, 8, 8}, 12, 100, 0}, {100, {250}, {0}, 252, 300, 2},
        {100, {100, 1}, {0, 100}, 104, 200, 1},  {10, {7, 7, 7}, {0, 8, 16}, 24, 30, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("initial " + std::to_string(c.initial) + ", first size " +
                     std::to_string(c.sizes[0]));
        dyn_storage* s = dyn_create(c.initial);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->step, c.initial);
        int resizes = heap.resizes;
        std::vector<std::int32_t> offsets;
        for (std::int32_t n : c.sizes)
            offsets.push_back(dyn_reserve(s, n));
        EXPECT_EQ(offsets, c.offsets);
        EXPECT_EQ(s->used, c.used);
        EXPECT_EQ(s->capacity, c.capacity);
        EXPECT_EQ(heap.resizes - resizes, c.resizes);
        EXPECT_EQ(Wmemused(), sizeof(dyn_storage) + static_cast<std::uint32_t>(c.capacity));
        dyn_destroy(s);
    }
    EXPECT_TRUE(reports.errors.empty());
}

TEST_F(Dynamic, OffsetsStayValidAfterGrowth) {
    dyn_storage* s = dyn_create(16);
    ASSERT_NE(s, nullptr);
    std::vector<std::int32_t> offsets;
    std::vector<std::string> texts;
    for (int i = 0; i < 200; i++) {
        texts.push_back("text number " + std::to_string(i));
        offsets.push_back(dyn_add_string(s, texts.back().c_str()));
        ASSERT_GE(offsets.back(), 0);
        EXPECT_EQ(offsets.back() % 4, 0);
    }
    for (std::size_t i = 0; i < texts.size(); i++)
        EXPECT_STREQ(static_cast<const char*>(dyn_address(s, offsets[i])), texts[i].c_str());
    EXPECT_EQ(s->capacity % 16, 0);
    dyn_destroy(s);
}

TEST_F(Dynamic, EmptyTextTakesOneWord) {
    dyn_storage* s = dyn_create(100);
    ASSERT_NE(s, nullptr);
    std::int32_t a = dyn_add_string(s, "");
    std::int32_t b = dyn_add_string(s, "abc");
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 4);
    EXPECT_EQ(s->used, 8);
    EXPECT_STREQ(static_cast<const char*>(dyn_address(s, a)), "");
    EXPECT_STREQ(static_cast<const char*>(dyn_address(s, b)), "abc");
    dyn_destroy(s);
}

TEST_F(Dynamic, AddressOnlyForReservedOffsets) {
    const char* unallocated = "Dynamic storage: trying to access unallocated memory\n";
    dyn_storage* s = dyn_create(100);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(dyn_address(s, 0), nullptr);
    EXPECT_EQ(reports.errors, std::vector<std::string>{unallocated});
    reports.clear();
    ASSERT_EQ(dyn_reserve(s, 12), 0);
    const struct {
        std::int32_t offset;
        bool valid, reported;
    } cases[] = {
        {0, true, false},  {11, true, false},  {12, false, true},
        {99, false, true}, {-1, false, false}, {-100000, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("offset " + std::to_string(c.offset));
        reports.clear();
        void* a = dyn_address(s, c.offset);
        if (c.valid)
            EXPECT_EQ(a, static_cast<char*>(s->data) + c.offset);
        else
            EXPECT_EQ(a, nullptr);
        EXPECT_EQ(reports.errors.size(), c.reported ? 1u : 0u);
    }
    dyn_destroy(s);
}

TEST_F(Dynamic, TrimThenGrowByAWholeStep) {
    dyn_storage* s = dyn_create(100);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(dyn_add_string(s, "eleven char"), 0);
    EXPECT_EQ(s->used, 12);
    dyn_trim(s);
    EXPECT_EQ(s->capacity, 12);
    EXPECT_EQ(s->step, 100);
    EXPECT_EQ(Wmemused(), sizeof(dyn_storage) + 12u);
    EXPECT_STREQ(static_cast<const char*>(dyn_address(s, 0)), "eleven char");
    EXPECT_EQ(dyn_reserve(s, 4), 12);
    EXPECT_EQ(s->capacity, 112);
    dyn_destroy(s);
    // A storage with nothing reserved trims to nothing and still grows.
    s = dyn_create(8);
    ASSERT_NE(s, nullptr);
    dyn_trim(s);
    EXPECT_EQ(s->capacity, 0);
    EXPECT_EQ(dyn_reserve(s, 9), 0);
    EXPECT_EQ(s->capacity, 16);
    dyn_destroy(s);
}

TEST_F(Dynamic, RefusedGrowthIsReportedAndTheStorageStaysUsable) {
    // Steps above 1024 bytes are under the quota. The limit lets the area
    // grow from 2000 to 4000 bytes but not to 6000.
    Wsetlimit(5000);
    dyn_storage* s = dyn_create(2000);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(dyn_reserve(s, 1000), 0);
    std::memcpy(dyn_address(s, 0), "kept", 5);
    EXPECT_EQ(dyn_reserve(s, 4000), -1);
    EXPECT_EQ(reports.errors,
              std::vector<std::string>{
                  "Dynamic storage: no more memory, could not expand from 4000 to 6000 bytes\n"});
    EXPECT_EQ(s->capacity, 4000) << "the step already taken remains";
    EXPECT_EQ(s->used, 1000);
    EXPECT_STREQ(static_cast<const char*>(dyn_address(s, 0)), "kept");
    EXPECT_EQ(dyn_reserve(s, 2996), 1000);
    EXPECT_EQ(s->used, 3996);
    // The heap refusing works the same way.
    reports.clear();
    Wsetlimit(MEM_START_LIMIT);
    heap.refuse_obtain = heap.refuse_resize = true;
    EXPECT_EQ(dyn_reserve(s, 8), -1);
    ASSERT_EQ(reports.errors.size(), 2u);
    EXPECT_EQ(reports.errors[0], "Wreallocp: unable to increase size from 4000 to 6000.");
    EXPECT_EQ(reports.errors[1],
              "Dynamic storage: no more memory, could not expand from 4000 to 6000 bytes\n");
    EXPECT_EQ(s->capacity, 4000);
    heap.refuse_obtain = heap.refuse_resize = false;
    dyn_destroy(s);
}

// Room made ahead: one resize by half the area (by at least a step, by
// at least what is asked), nothing reserved; the reservations that follow
// take no step while the room lasts.
TEST_F(Dynamic, RoomIsMadeAheadByHalfTheAreaInOneResize) {
    const struct {
        std::int32_t initial, reserved, asked;
        std::int32_t capacity;
        int resizes;
    } cases[] = {
        {100, 0, 50, 100, 0},      // there is room already
        {100, 100, 0, 100, 0},     // nothing asked
        {100, 100, 4, 200, 1},     // a step is more than half
        {8, 1000, 4, 1500, 1},     // half of 1000, more than a step of 8
        {100, 100, 1000, 1100, 1}, // more than half is asked
        {100, 96, 7, 200, 1},      // 7 rounds to 8, one more than is left
        {1024, 3072, 1, 4608, 1},  // the text area's step, three steps filled
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("initial " + std::to_string(c.initial) + ", reserved " +
                     std::to_string(c.reserved) + ", asked " + std::to_string(c.asked));
        dyn_storage* s = dyn_create(c.initial);
        ASSERT_NE(s, nullptr);
        if (c.reserved > 0) {
            ASSERT_EQ(dyn_reserve(s, c.reserved), 0);
        }
        std::int32_t used = s->used;
        int resizes = heap.resizes;
        EXPECT_EQ(dyn_make_room(s, c.asked), 0);
        EXPECT_EQ(s->capacity, c.capacity);
        EXPECT_EQ(heap.resizes - resizes, c.resizes);
        EXPECT_EQ(s->used, used);
        EXPECT_EQ(s->step, c.initial);
        EXPECT_EQ(Wmemused(), sizeof(dyn_storage) + static_cast<std::uint32_t>(c.capacity));
        resizes = heap.resizes;
        EXPECT_EQ(dyn_reserve(s, c.asked), used);
        EXPECT_EQ(heap.resizes, resizes) << "the room was there";
        dyn_destroy(s);
    }
    EXPECT_TRUE(reports.errors.empty());
}

// Filled through room made ahead, an area moves a number of times that
// grows with the log of its size; by steps alone, once per step.
TEST_F(Dynamic, RoomMadeAheadKeepsResizesFew) {
    Wsetlimit(64u * 1024u * 1024u);
    const std::int32_t total = 1000000, piece = 20;
    int resizes[2] = {0, 0};
    for (int ahead = 0; ahead < 2; ++ahead) {
        dyn_storage* s = dyn_create(1024);
        ASSERT_NE(s, nullptr);
        int before = heap.resizes;
        for (std::int32_t n = 0; n < total; n += piece) {
            if (ahead) {
                ASSERT_EQ(dyn_make_room(s, piece), 0);
            }
            ASSERT_EQ(dyn_reserve(s, piece), n);
        }
        resizes[ahead] = heap.resizes - before;
        dyn_destroy(s);
    }
    EXPECT_EQ(resizes[0], total / 1024);
    EXPECT_LE(resizes[1], 30);
}

// Refused, room made ahead leaves the storage as it was and reports
// nothing: the reservation that follows grows by steps and reports as
// ever. Room made ahead takes at most half of what the quota has left.
TEST_F(Dynamic, RoomRefusedOrBoundedByTheQuota) {
    dyn_storage* s = dyn_create(2000);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(dyn_reserve(s, 2000), 0);
    // The quota leaves 500 bytes: room ahead would take a whole step of
    // 2000 then, which the quota refuses; the area grows by exactly what
    // is wanted instead.
    Wsetlimit(Wmemused() + 500);
    EXPECT_EQ(dyn_make_room(s, 3), 0);
    EXPECT_EQ(s->capacity, 2004);
    EXPECT_EQ(dyn_reserve(s, 4), 2000);
    EXPECT_TRUE(reports.errors.empty());
    // Nothing left: not even the exact growth, and the reservation's step
    // is refused and reported.
    Wsetlimit(Wmemused());
    EXPECT_EQ(dyn_make_room(s, 4), -1);
    EXPECT_EQ(s->capacity, 2004);
    EXPECT_TRUE(reports.errors.empty());
    EXPECT_EQ(dyn_reserve(s, 4), -1);
    EXPECT_EQ(reports.errors,
              std::vector<std::string>{
                  "Dynamic storage: no more memory, could not expand from 2004 to 4004 bytes\n"});
    // 3000 bytes left: half of them is less than half the area, but more
    // than a step of 1000.
    Wsetlimit(MEM_START_LIMIT);
    dyn_destroy(s);
    s = dyn_create(1000);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(dyn_reserve(s, 9000), 0);
    ASSERT_EQ(s->capacity, 9000);
    Wsetlimit(Wmemused() + 3000);
    EXPECT_EQ(dyn_make_room(s, 4), 0);
    EXPECT_EQ(s->capacity, 10500);
    // Nothing left: a step, which the quota refuses.
    Wsetlimit(Wmemused());
    EXPECT_EQ(dyn_make_room(s, 1504), -1);
    EXPECT_EQ(s->capacity, 10500);
    EXPECT_EQ(dyn_make_room(nullptr, 4), -1);
    EXPECT_EQ(dyn_make_room(s, -4), -1);
    Wsetlimit(MEM_START_LIMIT);
    dyn_destroy(s);
}

TEST_F(Dynamic, CreationFailures) {
    // The area is refused by the quota: the record goes back.
    EXPECT_EQ(dyn_create(static_cast<std::int32_t>(MEM_START_LIMIT)), nullptr);
    EXPECT_EQ(reports.errors, std::vector<std::string>{"Dynamic storage: no more memory\n"});
    EXPECT_EQ(Wmemused(), 0u);
    reports.clear();
    // The record is refused by the heap: only the allocator reports.
    heap.refuse_obtain = true;
    EXPECT_EQ(dyn_create(100), nullptr);
    EXPECT_EQ(reports.errors, std::vector<std::string>{"Wmallocp: No more memory !"});
    heap.refuse_obtain = false;
    reports.clear();
    // Sizes that could never make room are refused without a storage.
    EXPECT_EQ(dyn_create(0), nullptr);
    EXPECT_EQ(dyn_create(-8), nullptr);
    EXPECT_EQ(Wmemused(), 0u);
}

TEST_F(Dynamic, NegativeAndNullArgumentsChangeNothing) {
    dyn_storage* s = dyn_create(100);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(dyn_reserve(s, -1), -1);
    EXPECT_EQ(dyn_reserve(s, -100), -1);
    EXPECT_EQ(s->used, 0);
    EXPECT_EQ(dyn_reserve(nullptr, 4), -1);
    EXPECT_EQ(dyn_address(nullptr, 0), nullptr);
    dyn_trim(nullptr);
    dyn_destroy(nullptr);
    dyn_destroy(s);
}

} // namespace
