// The global bases param_base and catalog_base: loading a parameter file
// along an expanded directory list, a catalog resolved along path
// variables, their readers and their releases.
#include "lib/globalbases.h"

#include "lib/environ.h"
#include "lib/expand.h"
#include "lib/forfile.h"
#include "lib/malloc.h"
#include "lib/messages.h"

#include <cstring>
#include <string>

message_base* param_base = nullptr;
message_base* catalog_base = nullptr;

namespace {

// Expands a text into a work field; the status of expand_path_copy.
int expand_work_text(const char* text, char* field) {
    int status;
    expand_path_copy(text, static_cast<int>(std::strlen(text)), field, ENV_WORK_FIELD, &status);
    return status;
}

// Releases a global base; 0.
int free_global(message_base** base) {
    free_messages(*base);
    *base = nullptr;
    return 0;
}

} // namespace

int load_param_base(const char* name, const char* list) {
    if (name[0] == '\0')
        return 0;
    char list_field[ENV_WORK_FIELD];
    char name_field[ENV_WORK_FIELD];
    if (expand_work_text(list, list_field) != 0)
        return -1;
    if (expand_work_text(name, name_field) != 0)
        return -1;
    // A work text that the heap refuses is a failure; param_base stays.
    return mem_guard(-1, [&] {
        std::string expanded_list = field_text(list_field, ENV_WORK_FIELD);
        std::string expanded_name = field_text(name_field, ENV_WORK_FIELD);
        param_base = load_path_messages(param_base, expanded_list.c_str(), expanded_name.c_str());
        return param_base ? 0 : -1;
    });
}

int load_catalog_base(const char* name, const char* directory) {
    if (std::strlen(directory) + std::strlen(name) + 2 > ENV_WORK_FIELD)
        return -1;
    // A work text that the heap refuses is a failure; catalog_base stays.
    return mem_guard(-1, [&] {
        std::string joined = std::string(directory) + "\\" + name;
        char resolved[ENV_WORK_FIELD - 1];
        int status;
        resolve_path_field(joined.c_str(), static_cast<int>(joined.size()), resolved,
                           sizeof resolved, &status);
        if (status != 0)
            return -1;
        std::string path = field_text(resolved, sizeof resolved);
        catalog_base = load_messages(catalog_base, path.c_str());
        return catalog_base ? 0 : -1;
    });
}

const char* param_lookup(const char* section, const char* name) {
    int16_t index = find_section(param_base, section);
    if (index < 0)
        return nullptr;
    return get_parameter(param_base, static_cast<uint16_t>(index), name);
}

const char* catalog_lookup(const char* section, uint16_t index) {
    int16_t found = find_section(catalog_base, section);
    if (found < 0)
        return nullptr;
    return get_message(catalog_base, static_cast<uint16_t>(found), index);
}

int free_param_base() {
    return free_global(&param_base);
}

int free_catalog_base() {
    return free_global(&catalog_base);
}
