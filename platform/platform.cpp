// Chooses the operating system's implementation of platform/platform.h
// (platform/platform_test.cpp does the same for the tests' services). The
// few functions that are the same for both stand here once: the stream
// calls of the run time, the table of file operations that every file call
// goes through, and the whole-file reads and writes.
#include "platform/platform.h"
#include "platform/platform_test.h"

#include <cerrno>
#include <cstring>

namespace {

// The errno of a run-time call that failed, or `fallback` when the call
// did not say.
int failure(int fallback) {
    return errno != 0 ? errno : fallback;
}

// The run time's stream calls, as the table's read, write, flush and close.
int stream_read(FILE* file, void* buffer, std::size_t size, std::size_t* got) {
    errno = 0;
    *got = std::fread(buffer, 1, size, file);
    return *got < size && std::ferror(file) ? failure(EIO) : 0;
}

int stream_write(FILE* file, const void* data, std::size_t size) {
    errno = 0;
    return std::fwrite(data, 1, size, file) == size ? 0 : failure(EIO);
}

int stream_flush(FILE* file) {
    errno = 0;
    return std::fflush(file) == 0 ? 0 : failure(EIO);
}

int stream_close(FILE* file) {
    errno = 0;
    return std::fclose(file) == 0 ? 0 : failure(EIO);
}

} // namespace

#ifdef _WIN32
#include "platform/win32/platform.inc"
#else
#include "platform/posix/platform.inc"
#endif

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
