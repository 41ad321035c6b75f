// Variable lookup for the message layer's conditions. For now this is the
// lookup of the process environment only, until the environment layer
// lands and replaces these files.
#ifndef TVX_LIB_ENVIRON_H
#define TVX_LIB_ENVIRON_H

// The value of a variable, or null when it has none.
const char* get_variable(const char* name);

#endif
