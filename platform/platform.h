// The one interface between the suite and the operating system. Everything
// that differs between Windows and POSIX lives behind these functions; the
// implementations are platform/win32/*.inc and platform/posix/*.inc, chosen
// in platform/platform.cpp.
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
int plat_remove(const char* path);
int plat_rename(const char* from, const char* to);
// Replaces `to` by `from` in one step where the OS allows it (POSIX rename,
// MoveFileExA with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH).
int plat_replace(const char* from, const char* to);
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

// Drops one trailing Ctrl-Z from an existing file; 0 when there was none or
// it was dropped, else an errno.
int plat_strip_trailing_ctrl_z(const char* path);

// What a "\n" written to a standard stream becomes: standard output and
// error are text streams, CR LF on Windows, a bare line feed on POSIX.
extern const char plat_stream_eol[];

// The full path of the running program, in the OS's own form.
std::string plat_self_path();

// Appends one argument to a Windows command line (after a blank when the
// line is not empty), quoted so that the C run time's argument splitting
// gives it back unchanged. Pure text work, the same on every platform.
void plat_append_argument(std::string* cmd, const char* arg);

// Runs a program with arguments (argv[0] is the program, null-terminated),
// its standard output and error captured separately, its input empty, and
// extra environment entries "NAME=value" added (null-terminated list, may
// be null). Fills the exit status (-1 from exit(-1) on both platforms) and
// returns 0, or an errno when the program could not be started.
struct plat_run_result {
    int status;
    std::string out;
    std::string err;
};
int plat_run(const char* const* argv, const char* const* extra_env, plat_run_result* result);

// A fresh, empty scratch directory for tests, in the library's form, without
// a trailing separator; empty text on failure.
std::string plat_make_temp_dir(const char* prefix);

// The library's form of a path written in the OS's own form, and back.
std::string plat_from_os_path(const char* os_path);
std::string plat_to_os_path(const char* path);

#endif
