// Test doubles around the library's reporting and heap: a capture of the
// failure reports, the error and fatal hooks (texts recorded instead of
// printed; a fatal report returns instead of ending the process) and a
// heap that can refuse requests, cap what it supplies, and keep released
// blocks readable so that the allocator's recognition of released blocks
// can be shown safely.
#ifndef TVX_TESTS_SUPPORT_CAPTURE_H
#define TVX_TESTS_SUPPORT_CAPTURE_H

#include "lib/malloc.h"
#include "lib/tvxerr.h"

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

// While it lives, error and fatal reports are recorded here, each hook's
// texts in a list of their own (errors and traces as one list of lines:
// report_capture of tests/fixtures/environ_tree.h).
class failure_capture {
  public:
    failure_capture();
    ~failure_capture();
    failure_capture(const failure_capture&) = delete;
    failure_capture& operator=(const failure_capture&) = delete;
    void clear() {
        errors.clear();
        fatals.clear();
    }
    std::vector<std::string> errors;
    std::vector<std::string> fatals;

  private:
    report_hook saved_error_, saved_fatal_;
    failure_capture* saved_active_;
};

// While it lives, the allocator obtains its blocks here.
class test_heap {
  public:
    test_heap();
    ~test_heap();
    test_heap(const test_heap&) = delete;
    test_heap& operator=(const test_heap&) = delete;

    // Requests that would take the bytes held above this are refused.
    std::size_t budget = 64u * 1024u * 1024u;
    bool refuse_obtain = false;
    bool refuse_resize = false;
    // Released blocks are kept (and freed when the heap goes), so that their
    // bytes stay readable.
    bool keep_released = false;

    std::size_t held() const {
        return held_;
    }
    int releases = 0;
    int resizes = 0; // resize requests granted

  private:
    static void* obtain(std::size_t size);
    static void* resize(void* block, std::size_t size);
    static void release(void* block);
    std::unordered_map<void*, std::size_t> sizes_;
    std::vector<void*> kept_;
    std::size_t held_ = 0;
    mem_heap ops_;
};

#endif
