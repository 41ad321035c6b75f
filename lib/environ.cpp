// The environment configuration: loading the environ.cfg chain into
// environ_base, the lookups of variables and path variables, the work-zone
// temporary directory behind TMP, the origin notes of the expansion trace,
// and the loading of one file along a directory list.
//
// Loading and lookup call each other: a condition in an environ.cfg asks
// get_variable, and get_variable loads the chain on its first miss. A
// lookup made while the installation file itself is being read finds no
// base yet and answers "undefined" instead of starting a second load.
#include "lib/environ.h"

#include "lib/chartext.h"
#include "lib/dirfuns.h"
#include "lib/expand.h"
#include "lib/fileutil.h"
#include "lib/malloc.h"
#include "lib/messages.h"
#include "lib/tvxerr.h"
#include "platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

const char environ_home_variable[] = "TVXHOME";

message_base* environ_base = nullptr;

static_assert(static_cast<int>(ENV_ORIGIN_SIZE) >= static_cast<int>(MSG_ORIGIN_SIZE),
              "origin notes are message_origin's texts");

namespace {

// The temporary directory, laid out as a message record set by the program
// so that message_origin reports it as "set by program".
struct temp_dir_storage {
    message_record header;
    char text[ENV_WORK_FIELD + 1];
};
temp_dir_storage temp_dir_record = {{-1, -1, 0, 0, 0}, ""};

// Set while load_environment runs, and while TMP is being computed: a
// lookup that would start the same work again answers "undefined".
bool environ_loading = false;
bool temp_dir_computing = false;

class scoped_flag {
  public:
    explicit scoped_flag(bool& flag) : flag_(flag) {
        flag_ = true;
    }
    ~scoped_flag() {
        flag_ = false;
    }
    scoped_flag(const scoped_flag&) = delete;
    scoped_flag& operator=(const scoped_flag&) = delete;

  private:
    bool& flag_;
};

// Expands a path reference in a work field; the status of expand_path.
int expand_work_path(const char* reference, char* field) {
    std::size_t n = std::strlen(reference);
    std::memcpy(field, reference, n);
    field_pad(field, static_cast<int>(n), ENV_WORK_FIELD);
    int status;
    expand_path(field, &status, ENV_WORK_FIELD);
    return status;
}

// Parameter `name` of section `section` of the environment files, its
// trailing blanks cut in the base; loads the files first when needed.
const char* environ_parameter(const char* section, const char* name) {
    if (!environ_base) {
        if (environ_loading)
            return nullptr;
        load_environment();
        if (!environ_base)
            return nullptr;
    }
    int16_t index = find_section(environ_base, section);
    if (index < 0)
        return nullptr;
    const char* value = get_parameter(environ_base, static_cast<uint16_t>(index), name);
    if (!value)
        return nullptr;
    // The base lets callers shorten a returned value in place.
    field_trim_end(const_cast<char*>(value));
    return value;
}

// --- The work zone ------------------------------------------------------------

// Makes sure the directory exists, creating it with its parents; false
// after the fatal report (when the fatal hook returns).
bool ensure_directory(const char* directory) {
    if (dir_is_directory(directory))
        return true;
    if (dir_make_path(directory) == 0)
        return true;
    // The system's own text, without the line end that the other fatal
    // texts of the work zone have: keep it so.
    report_format(fatal_report, "Could not create temporary directory '%s'", directory);
    return false;
}

// Reads the first line (at most 79 characters) of a file opened for
// reading; false when there is none.
bool read_first_line(FILE* file, std::string* line) {
    char buffer[80];
    if (!std::fgets(buffer, sizeof buffer, file))
        return false;
    field_trim_end(buffer);
    *line = buffer;
    return true;
}

// The number that a hexadecimal text starts with, as %x reads it; 0 when
// it starts with none. Only the low 32 bits count: numbers wrap.
uint32_t read_hex(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && is_blank(text[i]))
        ++i;
    if (text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0)
        i += 2;
    uint32_t value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        value = value * 16u + static_cast<uint32_t>(digit);
    }
    return value;
}

// Gives the zone a new number from the shared counter file and writes it
// into the zone file; false after a fatal report.
bool new_zone_number(const std::string& zone_file, std::string* number) {
    char field[ENV_WORK_FIELD];
    int status = expand_work_path("$TVXCONF/workzone.num", field);
    if (status != 0) {
        // The blank before the colon is the system's own.
        report_format(trace_report, "%s expansion error : %d",
                      field_text(field, ENV_WORK_FIELD).c_str(), status);
        if (expand_work_path("$TVXHOME/client/tvxconf/workzone.num", field) != 0) {
            fatal_report("TVXHOME is not defined\n");
            return false;
        }
    }
    std::string counter_file = field_text(field, ENV_WORK_FIELD);

    FILE* counter = plat_fopen(counter_file.c_str(), "r+");
    std::string line;
    if (!counter || !read_first_line(counter, &line)) {
        if (counter)
            plat_fclose(counter);
        report_format(fatal_report, "Error reading '%s' file\n", counter_file.c_str());
        return false;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(read_hex(line) + 1u));
    *number = text;
    std::string written = std::string(text) + "\n";
    // Every write is checked: a number that did not reach the counter
    // would be given out again.
    int rc = std::fseek(counter, 0, SEEK_SET) == 0 ? 0 : EIO;
    if (rc == 0)
        rc = plat_fputs(counter, written.c_str());
    if (rc == 0)
        rc = plat_fflush(counter);
    int closed = plat_fclose(counter);
    if (rc != 0 || closed != 0) {
        report_format(fatal_report, "Error writing '%s' file\n", counter_file.c_str());
        return false;
    }

    FILE* zone = plat_fopen(zone_file.c_str(), "w");
    if (!zone) {
        report_format(fatal_report, "Error creating '%s' file\n", zone_file.c_str());
        return false;
    }
    rc = plat_fputs(zone, written.c_str());
    if (rc == 0)
        rc = plat_fflush(zone);
    closed = plat_fclose(zone);
    if (rc != 0 || closed != 0) {
        // A zone file without its number is no zone: the next lookup would
        // find it and fail to read it. It is this run's own, just made.
        plat_remove(zone_file.c_str());
        report_format(fatal_report, "Error creating '%s' file\n", zone_file.c_str());
        return false;
    }
    return true;
}

// The value of TMP: TVXTMPDIR, else the zone's directory under TVXTMP,
// numbered and created on the first lookup of the process.
const char* temp_directory() {
    if (const char* directory = plat_getenv("TVXTMPDIR"))
        return directory;
    // A value of the zone's variables that leads back to TMP.
    if (temp_dir_computing)
        return nullptr;
    char* record = temp_dir_record.text;
    if (record[0] != '\0')
        return ensure_directory(record) ? record : nullptr;
    scoped_flag computing(temp_dir_computing);

    char field[ENV_WORK_FIELD];
    if (expand_work_path("$TVXZONE/workzone.num", field) != 0) {
        fatal_report("TVXZONE is not defined\n");
        return nullptr;
    }
    std::string zone_file = field_text(field, ENV_WORK_FIELD);

    // The name is expanded already: it is tested as it stands, not expanded
    // again (a `$` that `$$` left in it would name another file). A name of
    // more than DIR_TEXT_MAX (127) characters lists nothing and so counts
    // as missing, as does one that a shortage of memory keeps from listing.
    std::string number;
    if (dir_exists(zone_file.c_str())) {
        FILE* zone = plat_fopen(zone_file.c_str(), "r");
        bool read = zone && read_first_line(zone, &number);
        if (zone)
            plat_fclose(zone);
        if (!read) {
            report_format(fatal_report, "Error reading '%s' file\n", zone_file.c_str());
            return nullptr;
        }
    } else if (!new_zone_number(zone_file, &number)) {
        return nullptr;
    }

    // Expanded beside the record: the record holds a directory only after
    // a successful computation.
    std::string reference = "$TVXTMP/" + number;
    if (reference.size() > ENV_WORK_FIELD)
        reference.resize(ENV_WORK_FIELD);
    if (expand_work_path(reference.c_str(), field) != 0) {
        record[0] = '\0';
        return nullptr;
    }
    std::string directory = field_text(field, ENV_WORK_FIELD);
    std::memcpy(record, directory.c_str(), directory.size() + 1);
    return ensure_directory(record) ? record : nullptr;
}

// --- Loading ------------------------------------------------------------------

// The directory list of ?ENV, folded and trimmed; false when it cannot be
// expanded (undefined included).
bool environment_list(std::string* list) {
    char field[ENV_WORK_FIELD];
    int status;
    expand_path_copy("?ENV", 4, field, ENV_WORK_FIELD, &status);
    if (status != 0)
        return false;
    *list = field_text(field, ENV_WORK_FIELD);
    return true;
}

// One element of a directory list: [begin, end) in the list.
struct list_element {
    std::size_t begin;
    std::size_t end;
};

// Walks the elements of a list from the last to the first; `visit` returns
// true to stop. Runs of separators give no empty elements.
template <typename Visit>
bool walk_back(const std::string& list, Visit visit) {
    std::size_t at = list.size();
    list_element element;
    while (list_previous(list, &at, &element.begin, &element.end))
        if (visit(element))
            return true;
    return false;
}

// element + `\` + name, one trailing separator of the element dropped.
std::string element_path(const std::string& list, list_element element, const char* name) {
    return list_directory(list, element.begin, element.end) + "\\" + name;
}

const char environ_file_name[] = "environ.cfg";

// A file name as the chain compares it: path-folded (see expand_fold), so
// that `/` and `\\` and runs of them are alike; a name too long for a work
// field is compared with its separators made alike only.
std::string folded_name(const std::string& name) {
    if (name.size() < ENV_WORK_FIELD) {
        char field[ENV_WORK_FIELD];
        std::memcpy(field, name.data(), name.size());
        field_pad(field, static_cast<int>(name.size()), ENV_WORK_FIELD);
        if (expand_fold(field, ENV_WORK_FIELD) == 0)
            return field_text(field, ENV_WORK_FIELD);
    }
    std::string text = name;
    for (char& c : text)
        if (c == '/')
            c = '\\';
    return text;
}

// Whether two names of environment files name the same file. The list's
// elements come folded, while the installation file's name is built from
// TVXHOME as it is written; and file names ignore the case of A to Z.
bool same_file(const std::string& a, const std::string& b) {
    return text_compare_nocase(folded_name(a).c_str(), folded_name(b).c_str()) == 0;
}

// The scan of the ENV list: the last element whose environ.cfg differs from
// every name of `known`; false when there is none.
bool find_new_file(const std::string& list, const std::string* known, int known_count,
                   std::string* file, std::size_t* element_end) {
    return walk_back(list, [&](list_element element) {
        std::string candidate = element_path(list, element, environ_file_name);
        for (int k = 0; k < known_count; ++k)
            if (same_file(candidate, known[k]))
                return false;
        *file = candidate;
        *element_end = element.end;
        return true;
    });
}

void load_chain() {
    const char* home_value = plat_getenv(environ_home_variable);
    if (!home_value) {
        report_format(fatal_report, "The environment variable '%s' is not defined\n",
                      environ_home_variable);
        return;
    }
    std::string home = home_value;
    if (!home.empty() && is_path_separator(home.back()))
        home.pop_back();
    std::string files[2];
    files[0] = home + "\\config\\" + environ_file_name;
    report_format(trace_report, "loading configuration file '%s'", files[0].c_str());
    environ_base = load_messages(nullptr, files[0].c_str());
    if (!environ_base) {
        report_format(fatal_report, "Error loading '%s'\n", files[0].c_str());
        return;
    }

    // The conditions that later files may test; never stored.
    int persistent = set_persistent(0);
    int16_t var = find_section(environ_base, "var");
    if (var >= 0) {
        set_parameter(environ_base, static_cast<uint16_t>(var), "WINDOWS = 1");
        set_parameter(environ_base, static_cast<uint16_t>(var), "PC = 1");
    }
    set_persistent(persistent);

    std::string list;
    if (!environment_list(&list)) {
        fatal_report("Error loading 'environ.cfg' files\n");
        return;
    }
    std::size_t element_end;
    if (!find_new_file(list, files, 1, &files[1], &element_end))
        return;
    report_format(trace_report, "loading configuration file '%s'", files[1].c_str());
    environ_base = load_messages(environ_base, files[1].c_str());
    if (!environ_base) {
        report_format(fatal_report, "Error loading '%s'\n", files[1].c_str());
        return;
    }

    // The site file may have changed ENV.
    if (!environment_list(&list)) {
        fatal_report("Error loading 'environ.cfg' files\n");
        return;
    }
    std::string third;
    if (!find_new_file(list, files, 2, &third, &element_end))
        return;
    environ_base =
        load_path_messages(environ_base, list.substr(0, element_end).c_str(), environ_file_name);
}

// Length of a text, as a field length.
int text_length(const char* text) {
    return static_cast<int>(std::strlen(text));
}

// Releases a global base; 0.
int free_global(message_base** base) {
    free_messages(*base);
    *base = nullptr;
    return 0;
}

} // namespace

// --- Lookup -------------------------------------------------------------------

const char* get_variable(const char* name) {
    // A work zone that the heap refuses to compute is no directory.
    if (std::strcmp(name, "TMP") == 0)
        return mem_guard(static_cast<const char*>(nullptr), [] { return temp_directory(); });
    if (const char* value = plat_getenv(name))
        return value;
    return environ_parameter("var", name);
}

const char* get_path_variable(const char* name) {
    // A name that the heap refuses to form is not found.
    const char* value = nullptr;
    bool formed = mem_guard(false, [&] {
        std::string process_name = std::string(name) + "PATH";
        value = plat_getenv(process_name.c_str());
        return true;
    });
    if (!formed || value)
        return value;
    return environ_parameter("path", name);
}

int variable_origin(char* output, const char* name, const char* value) {
    output[0] = '\0';
    if (std::strcmp(name, "TMP") == 0) {
        if (plat_getenv("TVXTMPDIR")) {
            std::strcpy(output, "from environment variable TVXTMPDIR");
            return 0;
        }
        // The record's header tells, as message_origin would read it; the
        // message layer only reads records inside a base.
        if (value == temp_dir_record.text && temp_dir_record.header.origin == -1) {
            std::strcpy(output, "set by program");
            return 0;
        }
    } else if (plat_getenv(name)) {
        std::strcpy(output, "from environment");
        return 0;
    }
    if (!value)
        return -1;
    return message_origin(output, environ_base, value);
}

int path_variable_origin(char* output, const char* name, const char* value) {
    output[0] = '\0';
    // A note that the heap refuses to form is no note.
    bool from_process = false;
    if (!mem_guard(false, [&] {
            std::string process_name = std::string(name) + "PATH";
            if (plat_getenv(process_name.c_str())) {
                std::string note = "from environment '" + process_name + "'";
                std::snprintf(output, ENV_ORIGIN_SIZE, "%s", note.c_str());
                from_process = true;
            }
            return true;
        })) {
        output[0] = '\0';
        return -1;
    }
    if (from_process)
        return 0;
    if (!value)
        return -1;
    return message_origin(output, environ_base, value);
}

// --- Loading ------------------------------------------------------------------

void load_environment() {
    // Only the lookups start a load, and never while one runs; a base that
    // is already there is replaced, not lost.
    if (environ_loading)
        return;
    free_global(&environ_base);
    // "ENVIRONNMENT" and the four dots are the system's own spelling of
    // these two traces: keep them.
    trace_report("LOADING ENVIRONNMENT FILES ....");
    int verbose = set_verbose(0);
    try {
        scoped_flag loading(environ_loading);
        load_chain();
    } catch (const std::bad_alloc&) {
        // A work text of the load that the heap refused: the chain is not
        // loaded, as when a file of it fails.
        fatal_report("Error loading 'environ.cfg' files\n");
    }
    set_verbose(verbose);
    trace_report("LOADING ENVIRONNMENT FILES ....done.");
}

// Defined here, beside the lookup that its conditions ask: a program that
// loads a message file this way links get_variable with it, whatever else
// it names.
message_base* load_messages(message_base* base, const char* path) {
    return load_message_file(base, path, get_variable);
}

message_base* load_path_messages(message_base* base, const char* list, const char* name) {
    char list_field[ENV_WORK_FIELD];
    char name_field[ENV_WORK_FIELD];
    int status;
    // Expansion errors are not looked at: what the fields hold is used.
    field_pad(list_field, 0, ENV_WORK_FIELD);
    field_pad(name_field, 0, ENV_WORK_FIELD);
    expand_path_copy(list, text_length(list), list_field, ENV_WORK_FIELD, &status);
    expand_path_copy(name, text_length(name), name_field, ENV_WORK_FIELD, &status);
    // A work text that the heap refuses ends the walk: the files loaded
    // so far stay in the base.
    mem_guard(false, [&] {
        std::string expanded_list = field_text(list_field, ENV_WORK_FIELD - 1);
        std::string expanded_name = field_text(name_field, ENV_WORK_FIELD - 1);
        walk_back(expanded_list, [&](list_element element) {
            std::string path = element_path(expanded_list, element, expanded_name.c_str());
            base = load_messages(base, path.c_str());
            return false;
        });
        return true;
    });
    if (!base)
        base = new_messages();
    return base;
}

int free_environ_base() {
    return free_global(&environ_base);
}
