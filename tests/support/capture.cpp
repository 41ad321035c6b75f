// Report capture and the test heap of capture.h.
#include "tests/support/capture.h"

#include <cstdlib>

namespace {
// The report hooks and heap operations are plain functions with no object argument, so they reach
// the living object through these two pointers. A failure_capture saves the previous pointer and
// both hooks and puts them back, so captures may nest if they end in reverse order. A test_heap
// resets its pointer to null, so two must not overlap.
failure_capture* active_capture = nullptr;
test_heap* active_heap = nullptr;
} // namespace

failure_capture::failure_capture()
    : saved_error_(error_report), saved_fatal_(fatal_report), saved_active_(active_capture) {
    active_capture = this;
    error_report = [](const char* text) { active_capture->errors.push_back(text); };
    fatal_report = [](const char* text) { active_capture->fatals.push_back(text); };
}

failure_capture::~failure_capture() {
    error_report = saved_error_;
    fatal_report = saved_fatal_;
    active_capture = saved_active_;
}

test_heap::test_heap() {
    ops_ = {obtain, resize, release};
    active_heap = this;
    Wsetheap(&ops_);
}

test_heap::~test_heap() {
    Wsetheap(nullptr);
    active_heap = nullptr;
    for (void* block : kept_)
        std::free(block);
}

void* test_heap::obtain(std::size_t size) {
    test_heap* h = active_heap;
    if (h->refuse_obtain || h->held_ + size > h->budget)
        return nullptr;
    void* block = std::malloc(size);
    if (block) {
        h->sizes_[block] = size;
        h->held_ += size;
    }
    return block;
}

void* test_heap::resize(void* block, std::size_t size) {
    test_heap* h = active_heap;
    std::size_t old = h->sizes_.at(block);
    // Only growth counts against the budget: with 100 bytes held and a budget of 120, growing a
    // block from 30 to 50 passes and to 51 is refused.
    if (h->refuse_resize || (size > old && h->held_ + (size - old) > h->budget))
        return nullptr;
    void* moved = std::realloc(block, size);
    if (moved) {
        h->sizes_.erase(block);
        h->sizes_[moved] = size;
        h->held_ = h->held_ - old + size;
        h->resizes++;
    }
    return moved;
}

void test_heap::release(void* block) {
    test_heap* h = active_heap;
    // at() throws for a block that is not in the table.
    h->held_ -= h->sizes_.at(block);
    h->sizes_.erase(block);
    h->releases++;
    if (h->keep_released)
        h->kept_.push_back(block);
    else
        std::free(block);
}
