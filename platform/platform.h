// The one interface between the suite and the operating system. Everything
// that differs between Windows and POSIX lives behind these functions; the
// implementations are platform/win32/*.inc and platform/posix/*.inc, chosen
// in platform/platform.cpp. What only the tests use (the table of file
// operations that they may change, child processes, scratch folders) is in
// platform/platform_test.h; the programs link none of the latter.
//
// Paths are given in the library's form: `\` separates directories. The
// POSIX backend turns `\` into `/` only when it calls the OS, resolves a
// name that does not exist in its exact letter case case-blindly (as the
// Windows file system does), and hands paths that come from the OS back in
// the library's form.
//
// Functions returning int give 0 on success and the run-time error constant
// (ENOENT, EACCES, EXDEV, ...) of the failure otherwise.
#ifndef TVX_PLATFORM_PLATFORM_H
#define TVX_PLATFORM_PLATFORM_H

#include <cstddef>
#include <cstdio>
#include <string>

// What a path names.
enum plat_kind { PLAT_MISSING = 0, PLAT_FILE = 1, PLAT_DIRECTORY = 2, PLAT_OTHER = 3 };

// Status of a path: its kind, or PLAT_MISSING when the OS cannot tell. As
// Windows' file status has it, a path that ends with a separator after a
// name is PLAT_MISSING, even when it names a directory.
plat_kind plat_file_kind(const char* path);

// The attribute test: 1 when the path exists and is a directory, else 0.
// On Windows this is GetFileAttributesA; "D\" is the directory D.
int plat_is_directory(const char* path);

// Directory enumeration, in the order the platform gives, the entries "."
// and ".." included. plat_dir_open returns null when the directory cannot
// be enumerated; plat_dir_next returns the next bare name or null at the end.
struct plat_dir;
plat_dir* plat_dir_open(const char* directory);
const char* plat_dir_next(plat_dir* dir);
void plat_dir_close(plat_dir* dir);

int plat_mkdir(const char* path);
int plat_rmdir(const char* path);
int plat_chdir(const char* path);
// The current directory in the library's form, cut to size - 1 characters;
// an errno when it cannot be read.
int plat_getcwd(char* buffer, std::size_t size);

// Permission flags for plat_chmod, as the run time's read and write modes.
enum { PLAT_MODE_READ = 0400, PLAT_MODE_WRITE = 0200 };
int plat_chmod(const char* path, int mode);

// The process environment, looked up as the platform does it (case-blind
// on Windows). plat_getenv returns null when the name is not set.
const char* plat_getenv(const char* name);
int plat_setenv(const char* name, const char* value);
int plat_unsetenv(const char* name);

// --- Files -------------------------------------------------------------
//
// Every file operation below calls one entry of a table of the platform's
// own operations (the open, read, write, flush, close, rename, replace and
// remove of the run time). A test may put other entries in the table for
// one case (platform/platform_test.h), so that a full disk, a refused
// rename or a failing close can be staged on every platform; the product
// never changes it.

// Opens a stream with the run time's mode letters. Without "b" the stream
// is a text stream on every platform: "\n" is written as CR LF, CR LF reads
// back as "\n", a Ctrl-Z ends the data on reading, and positions are file
// offsets as the Windows run time counts them (ftell gives the offset of
// the next character, fseek to an offset that ftell gave lands on it).
// Modes "a+" (text or binary) first drop one Ctrl-Z that ends the file,
// before anything is appended. A directory never opens (EACCES), and a path
// that ends with a separator names no file (EINVAL; ENOENT to read a
// missing one), as on Windows. Returns null with errno set on failure.
FILE* plat_fopen(const char* path, const char* mode);

// Reads up to `size` bytes into `buffer` and puts how many were read in
// `got`: fewer than asked only at the end of the data, none once it is
// reached. 0, or the errno of a read that failed (`got` then says how many
// bytes came before the failure).
int plat_fread(FILE* file, void* buffer, std::size_t size, std::size_t* got);
// Writes `size` bytes: 0 once all were handed to the stream, else an errno.
// A stream keeps what it is given in a buffer, so a failure may show only
// at plat_fflush or plat_fclose: a writer checks all three.
int plat_fwrite(FILE* file, const void* data, std::size_t size);
// plat_fwrite of a text without its terminating zero.
int plat_fputs(FILE* file, const char* text);
// Hands what the stream holds to the system: 0 or an errno.
int plat_fflush(FILE* file);
// Closes the stream, whatever the result: 0, or the errno of what failed
// (the last of the data not written, the file not closed).
int plat_fclose(FILE* file);

// Renames `from` to `to`; as the Windows run time does, never onto an
// existing name (EEXIST).
int plat_rename(const char* from, const char* to);
// Replaces `to` (if any) by `from` in one step where the OS allows it
// (POSIX rename, MoveFileExA with MOVEFILE_REPLACE_EXISTING |
// MOVEFILE_WRITE_THROUGH).
int plat_replace(const char* from, const char* to);
// Removes a file, never a directory.
int plat_remove(const char* path);

// Whole files through the operations above. plat_read_file gives every
// byte the file holds, read through a stream opened with `mode` ("rb"; "r"
// for the text a text stream gives; "r+b" to learn at the same time that
// the file could be written); `bytes` holds what was read before a
// failure. plat_write_file hands `bytes` to a stream opened with `mode`
// ("wb", "w", "ab", ...) and is done only once they are written, flushed
// and the file closed; it removes nothing on failure. 0 or an errno.
int plat_read_file(const char* path, const char* mode, std::string* bytes);
int plat_write_file(const char* path, const char* mode, const std::string& bytes);

// Drops one trailing Ctrl-Z from an existing file; 0 when there was none or
// it was dropped, else an errno.
int plat_strip_trailing_ctrl_z(const char* path);

#endif
