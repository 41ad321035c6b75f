// The environment configuration: the chain of environ.cfg files merged
// into environ_base, variable and path-variable lookup (process environment
// first, then the files), the work-zone temporary directory behind the name
// TMP, origin notes for traces, and the loading of one file along a
// directory list. The other global bases, param_base and catalog_base, are
// in lib/globalbases.h.
//
// How the modules of the library lean on each other (A -> B: A calls B):
//
//   globalbases -> environ, forfile, expand, messages
//   forfile     -> expand, dirfuns, malloc
//   environ     -> expand, messages, fileutil, dirfuns
//   expand     <-> environ   the one recursion: a reference is looked up
//                            (get_variable, get_path_variable), and a lookup
//                            may load the environ.cfg chain, whose file names
//                            and ?ENV list are expanded; expand -> dirfuns
//   messages    -> dynamic, dirfuns; its /if conditions ask the lookup it
//                  is handed, so the loader knows no caller; environ
//                  defines load_messages, which hands it get_variable
//   fileutil    -> dirfuns, malloc
//   dirfuns, dynamic -> malloc -> tvxerr
//   and from most of them: tvxerr (reports), chartext (character and text
//   helpers), platform (the system)
//
// Texts returned by the lookups belong to the library (the process
// environment, a text inside a base, or the temporary-directory record);
// they stay valid until their base changes or the next lookup of the same
// family.
#ifndef TVX_LIB_ENVIRON_H
#define TVX_LIB_ENVIRON_H

#include <cstdint>

struct message_base;

enum {
    // Work areas of the environment layer, in characters.
    ENV_WORK_FIELD = 384,
    // Room that an origin note needs (as message_origin's output).
    ENV_ORIGIN_SIZE = 700
};

// The name of the home variable: "TVXHOME".
extern const char environ_home_variable[];

// The merged environment files, null until loaded.
extern message_base* environ_base;

// --- Lookup -----------------------------------------------------------------

// The value of the variable `name`: the process environment, else section
// `var` of the environment files (loaded on the first such miss; its
// trailing blanks are cut in place). The name TMP gives the work-zone
// temporary directory. Null when undefined. Ends the process when the
// environment cannot be loaded or a work-zone step fails.
const char* get_variable(const char* name);
// The directory list of the path variable `name`: the process variable
// name + "PATH", else key `name` of section `path`. Null when undefined.
const char* get_path_variable(const char* name);

// Writes where a value returned by get_variable (get_path_variable) came
// from into `output` (ENV_ORIGIN_SIZE bytes): "from environment",
// "from environment variable TVXTMPDIR", "from environment 'NAMEPATH'",
// "from '<file>' line <n>" or "set by program". 0, or -1 and an empty
// output when no origin can be told.
int variable_origin(char* output, const char* name, const char* value);
int path_variable_origin(char* output, const char* name, const char* value);

// --- Loading ----------------------------------------------------------------

// Loads the environ.cfg chain into environ_base: <TVXHOME>\config\environ.cfg,
// the conditions WINDOWS = 1 and PC = 1 (not persistent), then the files of
// the directories listed by ?ENV. Every failure ends the process.
void load_environment();

// Loads the file `name` from every directory of `list`, last to first, into
// `base` (a new base when null); never null unless memory runs out. The
// chain's last files are loaded with it, and so the global bases of
// lib/globalbases.h.
message_base* load_path_messages(message_base* base, const char* list, const char* name);

// Releases environ_base and sets it to null; 0.
int free_environ_base();

#endif
