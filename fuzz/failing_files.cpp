// File operations that fail on demand; see fuzz/failing_files.h.
#include "fuzz/failing_files.h"

#include "platform/platform.h"

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

failing_files run;

// True when this step is the one that fails.
bool fails_now() {
    bool now = run.steps++ == run.fail_at;
    if (now)
        run.failed = true;
    return now;
}

struct wrapped {
    FILE* inner;
    std::string path;
    bool wrote;
};

ssize_t wrapped_read(void* cookie, char* buffer, size_t size) {
    wrapped* w = static_cast<wrapped*>(cookie);
    if (fails_now()) {
        errno = EIO;
        return -1;
    }
    size_t n = std::fread(buffer, 1, size, w->inner);
    if (n == 0 && std::ferror(w->inner))
        return -1;
    return static_cast<ssize_t>(n);
}

// A failed write gives 0, the error value of a cookie stream's write (a
// negative value is not allowed there and leads glibc astray).
ssize_t wrapped_write(void* cookie, const char* buffer, size_t size) {
    wrapped* w = static_cast<wrapped*>(cookie);
    if (fails_now()) {
        errno = EIO;
        return 0;
    }
    w->wrote = true;
    return static_cast<ssize_t>(std::fwrite(buffer, 1, size, w->inner));
}

int wrapped_close(void* cookie) {
    wrapped* w = static_cast<wrapped*>(cookie);
    bool lose = fails_now();
    int result = std::fclose(w->inner);
    if (lose && w->wrote) {
        // Nothing of what was written reached the disk.
        if (FILE* empty = plat_fopen(w->path.c_str(), "wb"))
            std::fclose(empty);
    }
    delete w;
    if (lose) {
        errno = EIO;
        return -1;
    }
    return result;
}

} // namespace

failing_files& failing_run() {
    return run;
}

int failing_replace(const char* from, const char* to) {
    return fails_now() ? EIO : plat_replace(from, to);
}

int failing_remove(const char* path) {
    return fails_now() ? EIO : plat_remove(path);
}

FILE* failing_open(const char* path, const char* mode) {
    if (fails_now()) {
        errno = EIO;
        return nullptr;
    }
    FILE* inner = plat_fopen(path, mode);
    if (!inner)
        return nullptr;
    wrapped* w = new wrapped{inner, path, false};
    cookie_io_functions_t functions = {wrapped_read, wrapped_write, nullptr, wrapped_close};
    std::string m = mode;
    bool reading_only = m[0] == 'r' && m.find('+') == std::string::npos;
    FILE* outer = fopencookie(w, reading_only ? "r" : "w+", functions);
    if (!outer) {
        std::fclose(inner);
        delete w;
        return nullptr;
    }
    // A stream that writes is unbuffered, so that every write of the
    // caller is a step of its own; reading goes by whole blocks.
    if (!reading_only)
        setvbuf(outer, nullptr, _IONBF, 0);
    return outer;
}
