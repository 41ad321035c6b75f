// Faults staged in the platform's file operations for one test, through the
// table of platform/platform_test.h: an operation on a named file that
// fails, the n-th file operation of any kind that fails (to walk a writer's
// steps one by one), and a disk that fills up. The same on every platform,
// so that the failure tests run natively, under the sanitizers and under
// Wine alike.
#ifndef TVX_TESTS_SUPPORT_FILE_FAULTS_H
#define TVX_TESTS_SUPPORT_FILE_FAULTS_H

#include "platform/platform_test.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

// The operations of the table.
enum fault_op {
    FAULT_OPEN,
    FAULT_READ,
    FAULT_WRITE,
    FAULT_FLUSH,
    FAULT_CLOSE,
    FAULT_RENAME,
    FAULT_REPLACE,
    FAULT_REMOVE,
    FAULT_OP_COUNT
};
// Not an operation: writes that fill the disk (file_faults::disk_full).
enum { FAULT_DISK_FULL = FAULT_OP_COUNT };

// One staged failure, for tables of cases: the `nth` operation `op` (0:
// every one) on files named `name` fails with `error` (file_faults::fail),
// or, with op FAULT_DISK_FULL, writes to them share `room` bytes and then
// fail with ENOSPC (file_faults::disk_full; `error` is then ENOSPC).
struct staged_fault {
    int op;
    const char* name;
    int error;
    int nth;
    std::size_t room;
};

// While the object lives, every file operation goes through it; faults are
// planned with its calls. One object at a time. A failing operation gives
// the planned errno and does nothing, except a failing close, which still
// closes the stream, and a write that fills the disk, which writes what
// fits.
class file_faults {
  public:
    file_faults();
    ~file_faults();
    file_faults(const file_faults&) = delete;
    file_faults& operator=(const file_faults&) = delete;

    // The `nth` operation `op` (from 1; 0: every one) on a file whose path
    // ends with `name` (letters A to Z in either case; null: any file)
    // fails with `error`. A stream operation concerns the path the stream
    // was opened with, a rename or replace both of its paths.
    void fail(fault_op op, const char* name, int error, int nth = 1);
    // The `step`-th file operation of any kind (from 1) fails with `error`.
    void fail_step(int step, int error);
    // Streams opened on a path that ends with `name` (null: any) share
    // `room` bytes: the write that goes past them writes what fits and
    // fails with ENOSPC, as every later one does.
    void disk_full(const char* name, std::size_t room);
    // One of the above, as a table of cases gives it.
    void stage(const staged_fault& fault);

    // The file operations made so far, of every kind and of one.
    int steps() const;
    int count(fault_op op) const;
    // Whether a planned fault was met (the disk filling up included).
    bool hit() const;

  private:
    struct planned {
        fault_op op;
        std::string name;
        bool any_name;
        int error;
        int nth;
        int seen;
    };
    friend struct file_faults_hooks;
    int failure_of(fault_op op, const char* path, const char* other);

    plat_file_ops saved_;
    std::vector<planned> plan_;
    int fail_at_step_ = 0;
    int step_error_ = 0;
    int steps_ = 0;
    int counts_[FAULT_OP_COUNT] = {};
    bool hit_ = false;
    bool limited_ = false;
    std::string full_name_;
    bool full_any_ = false;
    std::size_t room_ = 0;
    std::map<FILE*, std::string> opened_;
};

// The name of an operation, for test messages.
const char* fault_op_name(fault_op op);

#endif
