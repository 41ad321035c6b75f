// The platform layer's services for tests only: the table of file
// operations that a test may change for one case (to stage a full disk, a
// refused rename or a failing close on every platform), running a child
// program with its streams captured, scratch directories, the running
// program's path and the OS form of paths. The product includes
// platform/platform.h alone.
//
// The table stands in the platform object (platform/platform.cpp), since
// every file call of the product goes through it. Everything below "Processes,
// scratch folders and paths" is the library tvx_platform_test
// (platform/platform_test.cpp), which the test binaries, the fuzz targets
// and the Windows test tools link and the programs never do, so that no
// shipped program carries a process or temporary-file call it does not
// make. The POSIX build's own plat_getcwd uses plat_from_os_path, so on
// POSIX the two path forms stay in the platform object.
#ifndef TVX_PLATFORM_PLATFORM_TEST_H
#define TVX_PLATFORM_PLATFORM_TEST_H

#include "platform/platform.h"

#include <cstddef>
#include <cstdio>
#include <string>

// --- The table of file operations ------------------------------------------

// What plat_fopen, plat_fread, plat_fwrite, plat_fflush, plat_fclose,
// plat_rename, plat_replace and plat_remove call, with the same arguments
// and results (platform/platform.h). An entry that makes its operation
// fail returns the errno it stands for (open: null with errno set); a
// failing close still closes the stream.
struct plat_file_ops {
    FILE* (*open)(const char* path, const char* mode);
    int (*read)(FILE* file, void* buffer, std::size_t size, std::size_t* got);
    int (*write)(FILE* file, const void* data, std::size_t size);
    int (*flush)(FILE* file);
    int (*close)(FILE* file);
    int (*rename)(const char* from, const char* to);
    int (*replace)(const char* from, const char* to);
    int (*remove)(const char* path);
};

// The platform's own operations: what the table holds unless a test
// changed it. An entry put in the table calls these to do the real work.
extern const plat_file_ops plat_system_file_ops;

// The table as it is now.
plat_file_ops plat_get_file_ops();
// Puts `ops` in the table and returns the table as it was.
plat_file_ops plat_set_file_ops(const plat_file_ops& ops);

// For one test: the table holds `ops` while the object lives, and is put
// back as it was when the object goes.
class plat_file_ops_scope {
  public:
    explicit plat_file_ops_scope(const plat_file_ops& ops) : saved_(plat_set_file_ops(ops)) {}
    ~plat_file_ops_scope() {
        plat_set_file_ops(saved_);
    }
    plat_file_ops_scope(const plat_file_ops_scope&) = delete;
    plat_file_ops_scope& operator=(const plat_file_ops_scope&) = delete;

  private:
    plat_file_ops saved_;
};

// --- Double-byte code pages ---------------------------------------------

// Which bytes lead a double-byte character: plat_is_lead_byte asks this
// rule. A test puts another rule in place (a double-byte code page on a
// platform that has none) and gets the one it replaced back; null puts the
// platform's own rule back.
typedef int (*plat_lead_byte_rule)(plat_code_page page, unsigned char c);
plat_lead_byte_rule plat_set_lead_byte_rule(plat_lead_byte_rule rule);

// --- Processes, scratch folders and paths -----------------------------------

// What a "\n" written to a standard stream becomes: standard output and
// error are text streams, CR LF on Windows, a bare line feed on POSIX.
extern const char plat_stream_eol[];

// The full path of the running program, in the OS's own form.
std::string plat_self_path();

// Appends one argument to a Windows command line (after a blank when the
// line is not empty), quoted so that the C run time's argument splitting
// gives it back unchanged. Pure text work, the same on every platform.
void plat_append_argument(std::string* cmd, const char* arg);
void plat_append_argument(std::wstring* cmd, const wchar_t* arg);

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

// Creates an empty file (removes a file) named `utf8_name`, given in UTF-8,
// in `directory` (library form): on Windows through the wide call, so that
// the name may hold characters that the ANSI code page lacks; on POSIX the
// bytes as they are. 0 or an errno.
int plat_make_file_utf8(const char* directory, const char* utf8_name);
int plat_remove_file_utf8(const char* directory, const char* utf8_name);

// The library's form of a path written in the OS's own form, and back.
std::string plat_from_os_path(const char* os_path);
std::string plat_to_os_path(const char* path);

#endif
