// Chooses the operating system's implementation of platform/platform.h
// (platform/platform_test.cpp does the same for the tests' services). The
// few functions that are the same for both stand here once: the stream
// calls of the run time, the table of file operations that every file call
// goes through, and the whole-file reads and writes.
#include "platform/platform.h"
#include "platform/platform_test.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The errno of a run-time call that failed, or `fallback` when the call
// did not say.
int failure(int fallback) {
    return errno != 0 ? errno : fallback;
}

} // namespace

// Each system's own part (platform/*/platform.inc) gives these.
// Forgets the system's note of the last failure, before a stream call.
static void sys_clear_failure();
// The errno of a stream call that failed with `error`, corrected where
// the run time words the system's cause wrongly (a full disk).
static int sys_stream_failure(int error);

namespace {

// The run time's stream calls, as the table's read, write, flush and close.
int stream_read(FILE* file, void* buffer, std::size_t size, std::size_t* got) {
    errno = 0;
    sys_clear_failure();
    *got = std::fread(buffer, 1, size, file);
    return *got < size && std::ferror(file) ? sys_stream_failure(failure(EIO)) : 0;
}

int stream_write(FILE* file, const void* data, std::size_t size) {
    errno = 0;
    sys_clear_failure();
    return std::fwrite(data, 1, size, file) == size ? 0 : sys_stream_failure(failure(EIO));
}

int stream_flush(FILE* file) {
    errno = 0;
    sys_clear_failure();
    return std::fflush(file) == 0 ? 0 : sys_stream_failure(failure(EIO));
}

int stream_close(FILE* file) {
    errno = 0;
    sys_clear_failure();
    return std::fclose(file) == 0 ? 0 : sys_stream_failure(failure(EIO));
}

} // namespace

#ifdef _WIN32
#include "platform/win32/platform.inc"
#else
#include "platform/posix/platform.inc"
#endif

namespace {

plat_lead_byte_rule lead_byte_rule = sys_is_lead_byte;

// Per code page: -1 until asked, then whether any byte leads under the
// rule in place. A code page of a process does not change while it runs.
std::atomic<int> has_lead_bytes[2] = {{-1}, {-1}};

} // namespace

int plat_is_lead_byte(plat_code_page page, unsigned char c) {
    return lead_byte_rule(page, c);
}

int plat_has_lead_bytes(plat_code_page page) {
    std::atomic<int>& known = has_lead_bytes[page == PLAT_CP_OEM ? 1 : 0];
    int answer = known.load(std::memory_order_relaxed);
    if (answer < 0) {
        answer = 0;
        for (int c = 0; c < 256 && !answer; ++c)
            answer = lead_byte_rule(page, static_cast<unsigned char>(c)) ? 1 : 0;
        known.store(answer, std::memory_order_relaxed);
    }
    return answer;
}

plat_lead_byte_rule plat_set_lead_byte_rule(plat_lead_byte_rule rule) {
    plat_lead_byte_rule was = lead_byte_rule;
    lead_byte_rule = rule != nullptr ? rule : sys_is_lead_byte;
    for (std::atomic<int>& known : has_lead_bytes)
        known.store(-1, std::memory_order_relaxed);
    return was;
}

namespace {

constexpr plat_file_ops system_ops = {sys_open,     stream_read, stream_write, stream_flush,
                                      stream_close, sys_rename,  sys_replace,  sys_remove};
// Constant-initialised, so that it is in place before any file is opened.
plat_file_ops file_ops = system_ops;

} // namespace

const plat_file_ops plat_system_file_ops = system_ops;

plat_file_ops plat_get_file_ops() {
    return file_ops;
}

plat_file_ops plat_set_file_ops(const plat_file_ops& ops) {
    plat_file_ops was = file_ops;
    file_ops = ops;
    return was;
}

FILE* plat_fopen(const char* path, const char* mode) {
    return file_ops.open(path, mode);
}

int plat_fread(FILE* file, void* buffer, std::size_t size, std::size_t* got) {
    return file_ops.read(file, buffer, size, got);
}

int plat_fwrite(FILE* file, const void* data, std::size_t size) {
    return file_ops.write(file, data, size);
}

int plat_fputs(FILE* file, const char* text) {
    return plat_fwrite(file, text, std::strlen(text));
}

int plat_fflush(FILE* file) {
    return file_ops.flush(file);
}

int plat_fclose(FILE* file) {
    return file_ops.close(file);
}

int plat_rename(const char* from, const char* to) {
    return file_ops.rename(from, to);
}

int plat_replace(const char* from, const char* to) {
    return file_ops.replace(from, to);
}

int plat_remove(const char* path) {
    return file_ops.remove(path);
}

int plat_read_file(const char* path, const char* mode, std::string* bytes) {
    bytes->clear();
    errno = 0;
    FILE* file = plat_fopen(path, mode);
    if (file == nullptr)
        return failure(EIO);
    char block[4096];
    std::size_t got = 0;
    int rc;
    while ((rc = plat_fread(file, block, sizeof block, &got)) == 0 && got > 0)
        bytes->append(block, got);
    if (rc != 0)
        bytes->append(block, got);
    // A stream that was only read loses nothing at its close.
    plat_fclose(file);
    return rc;
}

int plat_write_file(const char* path, const char* mode, const std::string& bytes) {
    errno = 0;
    FILE* file = plat_fopen(path, mode);
    if (file == nullptr)
        return failure(EIO);
    int rc = plat_fwrite(file, bytes.data(), bytes.size());
    if (rc == 0)
        rc = plat_fflush(file);
    int closed = plat_fclose(file);
    return rc != 0 ? rc : closed;
}

// --- Replacing a file whole, under its lock ----------------------------------

namespace {

// The locks this process holds, each taken `depth` times. A writer holds
// one or two at a time (the PATH rewrite: the file and its backup).
struct held_lock {
    std::string target;
    std::intptr_t handle;
    int depth;
    // The listing made when the lock was taken showed no temporary file of
    // this process's number beside the target, so none of the names this
    // process makes from then on can be there (see plat_replace_through).
    bool no_own_temporaries;
};
held_lock held_locks[8];

plat_write_failure last_failure = {PLAT_WRITE_DONE, 0, std::string(), std::string()};

// Fills `failure` (may be null) and the process's last failure; gives
// `error` back.
int fail_write(plat_write_failure* failure, int stage, int error, const char* target,
               const std::string& file) {
    last_failure.stage = stage;
    last_failure.error = error;
    last_failure.target = target;
    last_failure.file = file;
    if (failure)
        *failure = last_failure;
    return error;
}

// The first line of a lock file: what makes it recognisably the suite's.
const char lock_signature[] = "tvx lock";

// Where the name of a file starts in its path: after the last `\` or `/`
// (0 when there is none).
std::size_t name_start(const std::string& path) {
    std::size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? 0 : separator + 1;
}

bool same_letters_blind(const char* a, const char* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

// The process that made a temporary file of the target's, from the name
// `entry` of its directory: NAME.tvx-PID-N.tmp for the target's NAME.
// False for any other name.
bool temporary_owner(const char* entry, const std::string& name, unsigned long* pid) {
    static const char mark[] = ".tvx-";
    std::size_t n = name.size();
    if (std::strlen(entry) <= n + sizeof mark - 1 || !same_letters_blind(entry, name.c_str(), n) ||
        !same_letters_blind(entry + n, mark, sizeof mark - 1))
        return false;
    const char* p = entry + n + sizeof mark - 1;
    char* end = nullptr;
    unsigned long owner = std::strtoul(p, &end, 10);
    if (end == p || *end != '-')
        return false;
    p = end + 1;
    std::strtoul(p, &end, 10);
    if (end == p || !same_letters_blind(end, ".tmp", 5))
        return false;
    *pid = owner;
    return true;
}

// Removes the temporary files of `target` whose process is gone: what a
// run that was stopped half-way left. Called once the target's lock is
// taken. True when the directory was listed and held no temporary file of
// the target's with this process's number.
bool remove_leftover_temporaries(const std::string& target) {
    std::size_t at = name_start(target);
    std::string directory = target.substr(0, at);
    std::string name = target.substr(at);
    // The listing takes the directory without its separator: "C:" lists
    // the drive's root, "" the root of the current drive.
    std::string listed = directory.empty() ? "." : directory.substr(0, directory.size() - 1);
    plat_dir* dir = plat_dir_open(listed.c_str());
    if (!dir)
        return false;
    std::string leftovers;
    unsigned long self = sys_process_id();
    bool own_seen = false;
    while (const char* entry = plat_dir_next(dir)) {
        unsigned long owner = 0;
        if (!temporary_owner(entry, name, &owner))
            continue;
        if (owner == self) {
            own_seen = true;
        } else if (!sys_process_alive(owner)) {
            leftovers += directory + entry;
            leftovers += '\0';
        }
    }
    plat_dir_close(dir);
    for (std::size_t p = 0; p < leftovers.size(); p = leftovers.find('\0', p) + 1)
        plat_remove(leftovers.c_str() + p);
    return !own_seen;
}

void release_all_locks() {
    for (held_lock& held : held_locks) {
        if (held.depth > 0) {
            held.depth = 0;
            sys_lock_release((held.target + PLAT_LOCK_SUFFIX).c_str(), held.handle);
        }
    }
}

} // namespace

std::string plat_write_failure_text(const plat_write_failure& f) {
    // A refusal speaks of the target; other causes may concern another
    // file, so they keep the system's wording.
    bool refused = f.stage == PLAT_WRITE_REFUSED;
    std::string words = f.error == ENOSPC              ? "the disk is full"
                        : refused && f.error == EROFS  ? "it is read-only"
                        : refused && f.error == EISDIR ? "it is a directory"
                                                       : std::strerror(f.error);
    switch (f.stage) {
    case PLAT_WRITE_LOCK:
        if (f.error == EBUSY)
            return "its lock file " + f.file + " is held by another program";
        if (f.error == EEXIST)
            return f.file + " is in the way of its lock and is not the suite's";
        return "its lock file " + f.file + " cannot be made: " + words;
    case PLAT_WRITE_CREATE:
        return "the temporary file " + f.file + " cannot be made: " + words;
    case PLAT_WRITE_REPLACE:
        return "the new file cannot take its place: " + words;
    default:
        return words;
    }
}

int plat_lock_file(const char* target, plat_write_failure* failure) {
    for (held_lock& held : held_locks) {
        if (held.depth > 0 && held.target == target) {
            ++held.depth;
            return 0;
        }
    }
    held_lock* slot = nullptr;
    for (held_lock& held : held_locks)
        if (held.depth == 0 && !slot)
            slot = &held;
    std::string lock = std::string(target) + PLAT_LOCK_SUFFIX;
    if (!slot)
        return fail_write(failure, PLAT_WRITE_LOCK, EMFILE, target, lock);
    std::string signature =
        std::string(lock_signature) + " " + std::to_string(sys_process_id()) + "\r\n";
    std::intptr_t handle = 0;
    int rc = EBUSY;
    enum { STEP_MS = 25 };
    for (int waited = 0; waited <= PLAT_LOCK_WAIT_MS; waited += STEP_MS) {
        rc = sys_lock_take(lock.c_str(), signature, &handle);
        if (rc != EBUSY)
            break;
        sys_sleep_ms(STEP_MS);
    }
    if (rc != 0)
        return fail_write(failure, PLAT_WRITE_LOCK, rc, target, lock);
    slot->target = target;
    slot->handle = handle;
    slot->depth = 1;
    // A process that ends through exit (a fatal report, for one) lets its
    // locks go and leaves no lock file.
    static bool release_at_exit = std::atexit(release_all_locks) == 0;
    (void)release_at_exit;
    // Now no live writer of the target is at work but this one.
    slot->no_own_temporaries = remove_leftover_temporaries(slot->target);
    return 0;
}

void plat_unlock_file(const char* target) {
    for (held_lock& held : held_locks) {
        if (held.depth > 0 && held.target == target) {
            if (--held.depth == 0)
                sys_lock_release((held.target + PLAT_LOCK_SUFFIX).c_str(), held.handle);
            return;
        }
    }
}

int plat_check_writable(const char* path) {
    return sys_check_writable(path);
}

int plat_replace_through(const char* target, const char* mode, plat_content_writer write,
                         void* context, plat_write_failure* failure) {
    plat_lock_scope lock(target, failure);
    if (lock.result() != 0)
        return lock.result();
    int rc = plat_check_writable(target);
    if (rc != 0)
        return fail_write(failure, PLAT_WRITE_REFUSED, rc, target, target);

    // A name of this run's own: the process and a count. Only a process of
    // the same number can have made one, so when the listing of the lock's
    // taking found none of this number, the next count is free (this
    // process's own earlier ones are all below it); otherwise each name is
    // tried.
    static unsigned long made = 0;
    bool unseen = false;
    for (const held_lock& held : held_locks)
        if (held.depth > 0 && held.target == target)
            unseen = held.no_own_temporaries;
    std::string temporary;
    do {
        temporary = std::string(target) + ".tvx-" + std::to_string(sys_process_id()) + "-" +
                    std::to_string(++made) + ".tmp";
    } while (!unseen && plat_file_kind(temporary.c_str()) != PLAT_MISSING);

    errno = 0;
    FILE* file = plat_fopen(temporary.c_str(), mode);
    if (!file)
        return fail_write(failure, PLAT_WRITE_CREATE, errno != 0 ? errno : EIO, target, temporary);
    rc = write(file, context);
    if (rc == 0)
        rc = plat_fflush(file);
    int closed = plat_fclose(file);
    if (rc == 0)
        rc = closed;
    int stage = PLAT_WRITE_CONTENT;
    if (rc == 0) {
        stage = PLAT_WRITE_REPLACE;
        rc = sys_keep_attributes(target, temporary.c_str());
    }
    if (rc == 0)
        rc = plat_replace(temporary.c_str(), target);
    if (rc != 0) {
        plat_remove(temporary.c_str());
        return fail_write(failure, stage, rc, target,
                          stage == PLAT_WRITE_CONTENT ? temporary : target);
    }
    return 0;
}

namespace {

struct byte_content {
    const std::string* bytes;
};

int write_bytes(FILE* file, void* context) {
    const std::string& bytes = *static_cast<byte_content*>(context)->bytes;
    return plat_fwrite(file, bytes.data(), bytes.size());
}

} // namespace

int plat_replace_with(const char* target, const char* mode, const std::string& bytes,
                      plat_write_failure* failure) {
    byte_content content = {&bytes};
    return plat_replace_through(target, mode, write_bytes, &content, failure);
}

const plat_write_failure& plat_last_write_failure() {
    return last_failure;
}
