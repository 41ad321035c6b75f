// Variable lookup in the process environment only, until the environment
// layer (with its configuration files) lands and replaces this file.
#include "lib/environ.h"

#include "platform/platform.h"

const char* get_variable(const char* name) {
    return plat_getenv(name);
}
