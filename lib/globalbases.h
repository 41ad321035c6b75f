// The library's two global message bases besides the environment:
// param_base, a parameter file merged along a directory list, and
// catalog_base, a message catalog found along path variables; their
// loaders, readers and releases. environ_base and the loading of the
// environ.cfg chain stay with the environment layer (lib/environ.h), whose
// load_path_messages these loaders use.
#ifndef TVX_LIB_GLOBALBASES_H
#define TVX_LIB_GLOBALBASES_H

#include <cstdint>

struct message_base;

// The global bases, null until loaded.
extern message_base* param_base;
extern message_base* catalog_base;

// Loads `name` along the expanded `list` into param_base; 0 when param_base
// holds a base afterwards, -1 on an expansion error. An empty name gives 0.
int load_param_base(const char* name, const char* list);
// Loads directory\name, resolved along path variables, into catalog_base;
// 0 when catalog_base holds a base afterwards, else -1.
int load_catalog_base(const char* name, const char* directory);

// Parameter `name` of section `section` of param_base, untrimmed; null when
// the base, the section or the parameter is missing.
const char* param_lookup(const char* section, const char* name);
// Message `index` of section `section` of catalog_base, or null.
const char* catalog_lookup(const char* section, uint16_t index);

// Release a global base and set it to null; 0.
int free_param_base();
int free_catalog_base();

#endif
