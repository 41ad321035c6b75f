// The portable half of regtocfg: writing one definition into section [var]
// of the site environ.cfg through the message layer.
#include "migrate/regtocfg.h"

#include "lib/chartext.h"
#include "lib/expand.h"
#include "lib/fileutil.h"
#include "lib/globalbases.h"
#include "lib/messages.h"
#include "lib/tvxerr.h"
#include "platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A name the file can hold: the loader reads a parameter's name as the text
// before the first "=", without the blanks around it. So a name that holds
// "=" would define another name with another value, and blanks at either end
// would be lost. set_parameter refuses the rest (line ends, Ctrl-Z, texts
// that read back as a header or a keyword, texts over 255 characters).
bool name_storable(const char* name) {
    std::size_t n = std::strlen(name);
    if (n == 0 || std::strchr(name, '=') != nullptr)
        return false;
    return !is_blank(name[0]) && !is_blank(name[n - 1]);
}

// A value the file can give back: the loader drops the blanks that follow
// the "=" and those that end the line, so a value beginning or ending with
// a blank would read back shorter. set_parameter refuses the rest.
bool value_storable(const char* value) {
    std::size_t n = std::strlen(value);
    return n == 0 || (!is_blank(value[0]) && !is_blank(value[n - 1]));
}

// The value as the file holds it: a literal "+" is written "++", since a
// single one splices in the value it replaces ("$(TVXNULL)" when there is
// none). The file then gives back exactly the value taken.
std::string literal_value(const char* value) {
    std::string text;
    for (const char* p = value; *p; ++p) {
        text += *p;
        if (*p == '+')
            text += '+';
    }
    return text;
}

// The site base lives in param_base while the tool works on it; released on
// every path.
struct site_base_guard {
    ~site_base_guard() {
        if (param_base != nullptr) {
            free_messages(param_base);
            param_base = nullptr;
        }
    }
};

site_failure last_failure;

// Notes why the write failed; gives 0.
int fail(const char* file, const std::string& reason) {
    last_failure.file = file;
    last_failure.reason = reason;
    return 0;
}

} // namespace

const site_failure& site_last_failure() {
    return last_failure;
}

int write_site_variable(const char* name, const char* value) {
    last_failure.file.clear();
    last_failure.reason.clear();
    if (!name_storable(name)) {
        std::string text = "write_site_variable : The variable name '" + std::string(name) +
                           "' cannot be stored in a message file";
        error_report(text.c_str());
        return fail("", "the name cannot be stored in a message file");
    }
    if (!value_storable(value)) {
        std::string text = "write_site_variable : The value of the variable '" + std::string(name) +
                           "' cannot be stored in a message file as it is";
        error_report(text.c_str());
        return fail("", "the value cannot be stored in a message file as it is");
    }

    char path[SITE_PATH_SIZE];
    std::snprintf(path, sizeof path, "%s%c%s", SITE_DIRECTORY, '\\', SITE_FILE_NAME);
    // The status is not looked at: the path is used as the expansion left
    // it (undefined names have been reported by the expansion itself).
    expand_path_text(path, sizeof path);

    // From the creation and the load to the store the file is ours alone:
    // two runs that loaded it at once would each put back a file without
    // the other's variable, and an empty file created over a stored one
    // would lose it.
    plat_write_failure failure;
    plat_lock_scope lock(path, &failure);
    if (lock.result() != 0)
        return fail(path, plat_write_failure_text(failure));

    if (file_check(path) != 0) {
        errno = 0;
        FILE* created = file_open(path, "w");
        if (created == nullptr)
            return fail(path, "it cannot be created: " +
                                  plat_write_failure_text(
                                      {PLAT_WRITE_REFUSED, errno != 0 ? errno : EIO, path, path}));
        plat_fclose(created);
    }

    site_base_guard guard;
    param_base = load_messages(nullptr, path);
    if (param_base == nullptr)
        return fail(path, "it cannot be loaded");

    // Built at its true length: set_parameter refuses what exceeds a
    // message text, nothing is cut here. The name is taken as it is: the
    // loader never reads a "+" in a name as anything but itself.
    std::string text = std::string(name) + "=" + literal_value(value);

    int16_t section = find_section(param_base, SITE_SECTION);
    if (section < 0)
        return fail(path, "it has no section [" SITE_SECTION "]");
    int former = set_persistent(1);
    int defined = set_parameter(param_base, static_cast<uint16_t>(section), text.c_str());
    set_persistent(former);
    if (defined != 0)
        return fail(path, "the definition was refused");
    if (store_messages(param_base, path) != 0)
        return fail(path, plat_write_failure_text(plat_last_write_failure()));
    return 1;
}
