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

// One existence test of an exact name: 1 when the path names an entry of
// any kind (a file, a directory, a dangling link), else 0. On Windows this
// is GetFileAttributesW.
int plat_exists(const char* path);

// The size in bytes of the file at the path, or -1 when it cannot be told.
long long plat_file_size(const char* path);

// The attribute test: 1 when the path exists and is a directory, else 0.
// On Windows this is GetFileAttributesA; "D\" is the directory D.
int plat_is_directory(const char* path);

// Directory enumeration, in the order the platform gives, the entries "."
// and ".." included. plat_dir_open returns null when the directory cannot
// be enumerated; plat_dir_next returns the next bare name or null at the end.
// On Windows an entry whose name the ANSI code page cannot hold exactly is
// passed over (it could only be handed on as another name):
// plat_dir_passed_over gives how many were, and one of them as the code
// page shows it (with "?"), for the caller to report.
struct plat_dir;
plat_dir* plat_dir_open(const char* directory);
const char* plat_dir_next(plat_dir* dir);
int plat_dir_passed_over(const plat_dir* dir, std::string* shown);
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
// on Windows). plat_getenv returns null when the name is not set, and on
// Windows also when the ANSI code page cannot hold the name or the value
// exactly. The text stays valid until the same name is looked up again
// with another value, or set.
const char* plat_getenv(const char* name);
int plat_setenv(const char* name, const char* value);
int plat_unsetenv(const char* name);

// --- Code pages --------------------------------------------------------
//
// The library's texts are bytes in the system's ANSI code page; what the
// command interpreter reads (C:\AUTOEXEC.BAT) is in its OEM code page. On
// POSIX there are no code pages: every byte is a character of its own.
enum plat_code_page { PLAT_CP_ANSI = 0, PLAT_CP_OEM = 1 };

// 1 when the byte leads a double-byte character of the code page (its
// next byte is the second half, whatever its value, and is never folded
// or taken for a separator), else 0. On Windows IsDBCSLeadByteEx; on
// POSIX never.
int plat_is_lead_byte(plat_code_page page, unsigned char c);

// 1 when some byte leads a double-byte character of the code page, else 0
// (always 0 on POSIX and for code pages such as 1252): a text walk asks
// this once and, at 0, takes every byte for a character of its own. The
// answer is worked out once per code page (and lead-byte rule).
int plat_has_lead_bytes(plat_code_page page);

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

// --- Replacing a file whole, under its lock ----------------------------------
//
// Two writers of one file (two installers that meet) must never lose or
// cut anything. A writer that reads a file, changes it and puts the new
// content in its place holds the file's lock from the read to the
// replacement; the new content goes to a temporary file of its own run
// beside the target and takes the target's place in one step.
//
// The lock of TARGET is the file TARGET + PLAT_LOCK_SUFFIX, created
// beside it and held open exclusively while the lock is held (a share
// mode of none on Windows, flock on POSIX), so that the system lets it go
// when its holder ends, killed or not. A lock file that nobody holds is
// the leftover of a run that was stopped: the next run takes it over. A
// file of that name that does not read as one of the suite's lock files
// is never taken nor removed. A temporary file is named TARGET +
// ".tvx-PID-N.tmp" after the process that made it; one whose process is
// gone is a leftover and is removed by the next run that takes the
// target's lock.
#define PLAT_LOCK_SUFFIX ".tvx-lock"
// How long a writer waits for a lock that another process holds.
enum { PLAT_LOCK_WAIT_MS = 5000 };

// Where a write through a temporary failed.
enum plat_write_stage {
    PLAT_WRITE_DONE = 0,    // nothing failed
    PLAT_WRITE_LOCK = 1,    // the lock could not be taken (held, foreign, refused)
    PLAT_WRITE_REFUSED = 2, // the target is read-only or not a file: untouched
    PLAT_WRITE_CREATE = 3,  // the temporary file could not be made
    PLAT_WRITE_CONTENT = 4, // the content could not be written whole
    PLAT_WRITE_REPLACE = 5, // the new file could not take the target's place
};

// What failed, for the writer's message: the stage, the errno (ENOSPC
// for a full disk on every platform, EROFS for a read-only target, EBUSY
// for a lock that stayed taken, EEXIST for a foreign file in the lock's
// place), the target and the file the failure concerns (the target, its
// temporary file or its lock file).
struct plat_write_failure {
    int stage;
    int error;
    std::string target;
    std::string file;
};

// The cause in words, naming the temporary or lock file when the failure
// concerns one: "the disk is full", "it is read-only", "its lock file
// C:\AUTOEXEC.BAT.tvx-lock is held by another program", ...
std::string plat_write_failure_text(const plat_write_failure& failure);

// Takes the lock of `target`, waiting up to PLAT_LOCK_WAIT_MS while
// another process holds it, and removes the leftover temporary files of
// the target. A lock the process holds already is taken again (each take
// is matched by a release); a process that ends through exit lets its
// locks go. 0, or an errno with `failure` (may be null) filled.
int plat_lock_file(const char* target, plat_write_failure* failure);
// Lets go of one take of the lock; the last one removes the lock file.
void plat_unlock_file(const char* target);

// Holds the lock of a file while the object lives; `result` tells whether
// it was taken.
class plat_lock_scope {
  public:
    plat_lock_scope(const char* target, plat_write_failure* failure)
        : target_(target), result_(plat_lock_file(target, failure)) {}
    ~plat_lock_scope() {
        if (result_ == 0)
            plat_unlock_file(target_.c_str());
    }
    plat_lock_scope(const plat_lock_scope&) = delete;
    plat_lock_scope& operator=(const plat_lock_scope&) = delete;
    int result() const {
        return result_;
    }

  private:
    std::string target_;
    int result_;
};

// 0 when `path` may be replaced by a writer: missing, or a file that is
// not read-only. EROFS for a read-only file, EISDIR for a directory.
int plat_check_writable(const char* path);

// Writes the content of `target` anew. Under the target's lock: refuses a
// read-only target,
// opens a temporary file of this run beside it with `mode` ("w", "wb"),
// hands it to `write` (which returns 0 or the errno of a plat_fwrite that
// failed), flushes and closes it, gives it the target's attributes (hidden
// and system on Windows, the permission bits on POSIX) and puts it in the
// target's place in one step. On any failure the target is as it was and
// the temporary file is gone. 0, or an errno with `failure` (may be null)
// filled; the last failure is also kept for plat_last_write_failure.
typedef int (*plat_content_writer)(FILE* file, void* context);
int plat_replace_through(const char* target, const char* mode, plat_content_writer write,
                         void* context, plat_write_failure* failure);
// plat_replace_through with `bytes` as the whole content.
int plat_replace_with(const char* target, const char* mode, const std::string& bytes,
                      plat_write_failure* failure);
// The failure of the latest plat_replace_through or plat_lock_file that
// failed in this process (stage PLAT_WRITE_DONE when none did), for a
// caller that learns of it through a layer between.
const plat_write_failure& plat_last_write_failure();

#endif
