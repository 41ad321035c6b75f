// Child processes, scratch directories and byte-exact file helpers of the
// unit tests.
#include "tests/support/support.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

// The map is a local static so that it exists on first use: the registrars are static objects that
// fill it before main, in whatever order their files are initialized.
std::map<std::string, child_body>& child_bodies() {
    static std::map<std::string, child_body> bodies;
    return bodies;
}

const char child_flag[] = "--tvx-child=";

} // namespace

child_registrar::child_registrar(const char* name, child_body body) {
    child_bodies()[name] = body;
}

int child_dispatch(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        // sizeof counts the closing null, hence the - 1: only the prefix is compared, and
        // "--tvx-child=boom" leaves "boom" as the name to look up.
        if (std::strncmp(argv[i], child_flag, sizeof child_flag - 1) == 0) {
            auto it = child_bodies().find(argv[i] + sizeof child_flag - 1);
            if (it == child_bodies().end()) {
                std::fprintf(stderr, "no child body '%s'\n", argv[i]);
                std::exit(99);
            }
            it->second();
            return 1;
        }
    }
    return 0;
}

plat_run_result run_child(const char* name, const std::vector<std::string>& extra_env) {
    std::string self = plat_self_path();
    std::string flag = std::string(child_flag) + name;
    // These pointers borrow from self, flag and extra_env, which must all outlive the plat_run
    // call.
    const char* argv[] = {self.c_str(), flag.c_str(), nullptr};
    std::vector<const char*> env;
    for (const std::string& e : extra_env)
        env.push_back(e.c_str());
    env.push_back(nullptr);
    // A status of -9998 tells the caller that plat_run itself failed, apart from any status it
    // stored.
    plat_run_result result{-9999, "", ""};
    if (plat_run(argv, env.data(), &result) != 0)
        result.status = -9998;
    return result;
}

scratch_dir::scratch_dir(const char* prefix) : path_(plat_make_temp_dir(prefix)) {
    if (path_.empty())
        std::abort();
}

scratch_dir::~scratch_dir() {
    remove_tree(path_);
}

std::vector<std::string> list_names(const std::string& dir, bool with_dots) {
    std::vector<std::string> names;
    if (plat_dir* d = plat_dir_open(dir.c_str())) {
        while (const char* n = plat_dir_next(d))
            if (with_dots || (std::strcmp(n, ".") != 0 && std::strcmp(n, "..") != 0))
                names.push_back(n);
        plat_dir_close(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string padded(const std::string& text, int length) {
    // The text must not be longer than length, since the difference is unsigned; "ab" in a field
    // of 5 gains three blanks.
    return text + std::string(static_cast<std::size_t>(length) - text.size(), ' ');
}

void remove_tree(const std::string& path) {
    // Missing paths take this branch too, and the results are ignored. Write permission comes
    // first because Windows refuses to delete a read-only file.
    if (plat_file_kind(path.c_str()) != PLAT_DIRECTORY) {
        plat_chmod(path.c_str(), PLAT_MODE_READ | PLAT_MODE_WRITE);
        plat_remove(path.c_str());
        return;
    }
    // The listing leaves out "." and "..", without which the recursion would climb into the
    // parent, and it is closed before anything is removed.
    for (const std::string& n : list_names(path))
        remove_tree(path + "\\" + n);
    plat_rmdir(path.c_str());
}

std::string read_bytes(const std::string& path) {
    std::string bytes;
    // A failed read drops any partial bytes, so callers can't tell it from an empty file.
    if (plat_read_file(path.c_str(), "rb", &bytes) != 0)
        bytes.clear();
    return bytes;
}

bool write_bytes(const std::string& path, const std::string& bytes) {
    return plat_write_file(path.c_str(), "wb", bytes) == 0;
}

std::string stream_text(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += plat_stream_eol;
        else
            out += c;
    }
    return out;
}
