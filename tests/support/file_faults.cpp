// Faults staged in the platform's file operations; see
// tests/support/file_faults.h.
#include "tests/support/file_faults.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Stands between the code under test and the real file operations: each table entry asks
// failure_of for an errno, then either returns that failure or passes the call to the saved table.
// The entries take no object argument, so they work on the one living file_faults through this
// pointer. Opened streams are remembered with their paths, because read, write, flush and close
// get only the FILE and faults are chosen by name.
file_faults* active = nullptr;

// Whether `path` ends with `name`, the letters A to Z in either case.
bool ends_with_name(const char* path, const std::string& name) {
    // Null comes from a stream that open did not record, or from an operation with no second path.
    if (path == nullptr)
        return false;
    std::size_t n = std::strlen(path);
    if (n < name.size())
        return false;
    // The tail need not start at a separator: "a.txt" also matches "data.txt".
    const char* tail = path + n - name.size();
    for (std::size_t i = 0; i < name.size(); ++i) {
        char a = tail[i], b = name[i];
        if (a >= 'a' && a <= 'z')
            a = static_cast<char>(a - 'a' + 'A');
        if (b >= 'a' && b <= 'z')
            b = static_cast<char>(b - 'a' + 'A');
        if (a != b)
            return false;
    }
    return true;
}

} // namespace

// The entries put in the table while a file_faults object lives.
struct file_faults_hooks {
    static const char* path_of(FILE* file) {
        auto it = active->opened_.find(file);
        return it == active->opened_.end() ? nullptr : it->second.c_str();
    }

    static FILE* open(const char* path, const char* mode) {
        if (int error = active->failure_of(FAULT_OPEN, path, nullptr)) {
            // Open has no error result, so the staged error goes through errno; the other entries
            // return theirs.
            errno = error;
            return nullptr;
        }
        FILE* file = active->saved_.open(path, mode);
        if (file != nullptr)
            active->opened_[file] = path;
        return file;
    }

    static int read(FILE* file, void* buffer, std::size_t size, std::size_t* got) {
        if (int error = active->failure_of(FAULT_READ, path_of(file), nullptr)) {
            *got = 0;
            return error;
        }
        return active->saved_.read(file, buffer, size, got);
    }

    static int write(FILE* file, const void* data, std::size_t size) {
        const char* path = path_of(file);
        if (int error = active->failure_of(FAULT_WRITE, path, nullptr))
            return error;
        file_faults& f = *active;
        // With room 10, a write of 4 leaves 6; a following write of 8 stores 6 bytes, leaves 0 and
        // returns ENOSPC. A write of exactly the remaining room succeeds. All matching files share
        // the one room.
        if (f.limited_ && (f.full_any_ || ends_with_name(path, f.full_name_)) && size > f.room_) {
            // The disk takes what it has room for, and no more.
            std::size_t fits = f.room_;
            f.room_ = 0;
            f.hit_ = true;
            if (fits > 0)
                f.saved_.write(file, data, fits);
            return ENOSPC;
        }
        if (f.limited_ && (f.full_any_ || ends_with_name(path, f.full_name_)))
            f.room_ -= size;
        return f.saved_.write(file, data, size);
    }

    static int flush(FILE* file) {
        if (int error = active->failure_of(FAULT_FLUSH, path_of(file), nullptr))
            return error;
        return active->saved_.flush(file);
    }

    static int close(FILE* file) {
        // The path must be looked up before the entry is erased. The stream is really closed even
        // when a failure is staged, so the caller must not close it again; the staged error wins
        // over the real result.
        int error = active->failure_of(FAULT_CLOSE, path_of(file), nullptr);
        active->opened_.erase(file);
        int rc = active->saved_.close(file);
        return error != 0 ? error : rc;
    }

    static int rename(const char* from, const char* to) {
        if (int error = active->failure_of(FAULT_RENAME, from, to))
            return error;
        return active->saved_.rename(from, to);
    }

    static int replace(const char* from, const char* to) {
        if (int error = active->failure_of(FAULT_REPLACE, from, to))
            return error;
        return active->saved_.replace(from, to);
    }

    static int remove(const char* path) {
        if (int error = active->failure_of(FAULT_REMOVE, path, nullptr))
            return error;
        return active->saved_.remove(path);
    }
};

file_faults::file_faults() {
    if (active != nullptr)
        std::abort();
    active = this;
    plat_file_ops ops = {file_faults_hooks::open,    file_faults_hooks::read,
                         file_faults_hooks::write,   file_faults_hooks::flush,
                         file_faults_hooks::close,   file_faults_hooks::rename,
                         file_faults_hooks::replace, file_faults_hooks::remove};
    saved_ = plat_set_file_ops(ops);
}

file_faults::~file_faults() {
    // Cleared only after the saved table is back, since the entries use the pointer unchecked.
    plat_set_file_ops(saved_);
    active = nullptr;
}

void file_faults::fail(fault_op op, const char* name, int error, int nth) {
    // A null name matches every path. nth counts matching operations from 1, starting when the
    // plan is added; 0 fails all of them.
    plan_.push_back({op, name ? name : "", name == nullptr, error, nth, 0});
}

void file_faults::fail_step(int step, int error) {
    fail_at_step_ = step;
    step_error_ = error;
}

void file_faults::disk_full(const char* name, std::size_t room) {
    limited_ = true;
    full_name_ = name ? name : "";
    full_any_ = name == nullptr;
    room_ = room;
}

void file_faults::stage(const staged_fault& fault) {
    if (fault.op == FAULT_DISK_FULL)
        disk_full(fault.name, fault.room);
    else
        fail(static_cast<fault_op>(fault.op), fault.name, fault.error, fault.nth);
}

int file_faults::steps() const {
    return steps_;
}

int file_faults::count(fault_op op) const {
    return counts_[op];
}

bool file_faults::hit() const {
    return hit_;
}

// The errno that this operation fails with, or 0 when it is to be done.
int file_faults::failure_of(fault_op op, const char* path, const char* other) {
    // Refused operations count too, so step numbers cover attempts of every kind.
    ++steps_;
    ++counts_[op];
    int error = 0;
    if (steps_ == fail_at_step_)
        error = step_error_;
    for (planned& p : plan_) {
        if (p.op != op)
            continue;
        if (!p.any_name && !ends_with_name(path, p.name) && !ends_with_name(other, p.name))
            continue;
        // Counting goes on after an error is chosen: with plans for the first and second write of
        // one file, each fails its own write. When several apply at once, the step error wins,
        // then the earliest plan.
        ++p.seen;
        if (error == 0 && (p.nth == 0 || p.seen == p.nth))
            error = p.error;
    }
    if (error != 0)
        hit_ = true;
    return error;
}

const char* fault_op_name(fault_op op) {
    // The order must follow the values of fault_op, which index this array.
    static const char* const names[] = {"open",  "read",   "write",   "flush",
                                        "close", "rename", "replace", "remove"};
    return op >= 0 && op < FAULT_OP_COUNT ? names[op] : "?";
}
