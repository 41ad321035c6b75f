// Shared helpers of the unit tests, the same on both platforms: child
// processes for behaviour that ends the process, scratch directories, and
// byte-exact file access.
#ifndef TVX_TESTS_SUPPORT_SUPPORT_H
#define TVX_TESTS_SUPPORT_SUPPORT_H

#include "platform/platform_test.h"

#include <string>
#include <vector>

// A body that runs in a child process of the test binary: it is started by
// run_child(name) and its exit status, standard output and standard error
// are returned. A body that returns ends the child with status 0.
typedef void (*child_body)();
struct child_registrar {
    child_registrar(const char* name, child_body body);
};
#define TVX_CHILD(name)                                                                            \
    static void tvx_child_##name();                                                                \
    static child_registrar tvx_child_registrar_##name(#name, tvx_child_##name);                    \
    static void tvx_child_##name()

// Runs the named body in a child; extra_env holds "NAME=value" entries.
plat_run_result run_child(const char* name, const std::vector<std::string>& extra_env = {});

// Runs the body named on the command line, if any; returns 1 when it did.
int child_dispatch(int argc, char** argv);

// A fresh scratch directory, removed with all it holds when the object goes.
class scratch_dir {
  public:
    explicit scratch_dir(const char* prefix = "tvx");
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    // The directory, in the library's form, without a trailing separator.
    const std::string& path() const {
        return path_;
    }
    // path() + "\" + name
    std::string operator/(const std::string& name) const {
        return path_ + "\\" + name;
    }

  private:
    std::string path_;
};

// The names a directory lists, sorted; "." and ".." only when asked for.
// Empty when the directory cannot be listed.
std::vector<std::string> list_names(const std::string& dir, bool with_dots = false);

// A text blank-padded on the right to a field of the given length.
std::string padded(const std::string& text, int length);

// Removes a directory tree (library form); missing paths are fine.
void remove_tree(const std::string& path);

// The bytes a standard stream receives for a text: each "\n" as the
// platform's line end.
std::string stream_text(const std::string& text);

// Whole files, byte for byte (no text conversion).
std::string read_bytes(const std::string& path);
bool write_bytes(const std::string& path, const std::string& bytes);

#endif
