// regtocfg: moves one per-user environment variable out of the registry
// key HKEY_CURRENT_USER\Environment into the installation's site
// configuration file, $TVXHOME\client\instsite\environ.cfg, where the
// environment layer reads it. The file is written first; the registry value
// is deleted only when the file holds the definition.
//
// write_site_variable is portable (it only uses the library) and is built
// and tested on both platforms; the rest talks to the Win32 registry.
#ifndef TVX_MIGRATE_REGTOCFG_H
#define TVX_MIGRATE_REGTOCFG_H

#include <string>

// The site file, before expansion: directory, separator, name.
#define SITE_DIRECTORY "$TVXHOME/client/instsite"
#define SITE_FILE_NAME "environ.cfg"
// The section of the site file that holds variables.
#define SITE_SECTION "var"
// Room for the site file's path: 610 characters and the terminator.
enum { SITE_PATH_SIZE = 611 };

// The program's exit statuses: 0 only when the variable was moved, one
// status for each reason it was not. A fatal report of the library ends the
// program with -1 instead.
enum {
    MIGRATE_MOVED = 0,       // written to the site file, deleted from the registry
    MIGRATE_USAGE = 1,       // not exactly one argument
    MIGRATE_NO_HOME = 2,     // TVXHOME has no value
    MIGRATE_UNDEFINED = 3,   // the variable has no value
    MIGRATE_NOT_WRITTEN = 4, // the site file was not written; registry untouched
    MIGRATE_NOT_DELETED = 5  // the site file holds it, the registry value stays
};

// Moves the variable: MIGRATE_MOVED when it was written and deleted, else
// the MIGRATE_ status that says why not. Prints what went wrong on standard
// output (standard error for the deletion).
int migrate_variable(const char* name);

// Defines "name=value" in section [var] of the site file and stores the
// file; nonzero when the file now holds the definition, 0 when it was not
// written (the file is then left as it was, or created empty when it was
// missing). Each "+" of the value is written "++", so that the file gives
// back exactly the value. A name or value that the file could not give
// back as it is (an empty name, a name holding "=", a name or value
// beginning or ending with a blank) is refused through error_report. The
// work, from the file's creation to its store, holds the file's lock
// (platform/platform.h), so that two runs at once both find their
// variable in the file.
int write_site_variable(const char* name, const char* value);

// Why the latest write_site_variable failed, for regtocfg's line after its
// failure text: the file (empty when the failure is in the name or value)
// and the reason in words.
struct site_failure {
    std::string file;
    std::string reason;
};
const site_failure& site_last_failure();

// Deletes the value from HKEY_CURRENT_USER\Environment: nonzero when it is
// gone (also when the key itself does not exist), 0 when it is not, with
// the thread's last error set to the registry's code.
int delete_registry_variable(const char* name);

// Prints "text -> " (when text is not null) and the system's wording of the
// thread's last error, then a line end, on standard error.
void report_system_error(const char* text);

#endif
