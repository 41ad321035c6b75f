// Message files: the in-memory message base (named sections of one-line
// messages, parameters "name = value" with chained redefinitions), the
// loader of the message file format and the writers that store a base back
// into its file.
//
// A base lives in growable storages addressed by offsets (lib/dynamic): the
// base area (section count, the text area's handle, one handle per
// section), one area per section (name, count, one slot per message) and the
// text area (origin names and message records). A slot holds the offset of
// the text of its message's newest definition; each record is a 12-byte
// header directly followed by its text, so any position inside a text leads
// back to its record through the zero separator before the text.
// Beside the storages a base keeps name indexes (section names, and the
// parameter names of each section), so that a search by name does not
// scan; they give exactly the answers of the scan in order and change no
// byte of the storages.
//
// The loader asks the variables of its `/if` conditions of a lookup that
// it is handed; it knows nothing of where their values come from.
// load_messages, which asks get_variable, is defined by the environment
// layer (lib/environ.cpp), so that every program that loads a message file
// that way links the lookup its conditions ask.
//
// Section and message indexes are unsigned 16-bit; -1 from find_section is
// therefore out of range everywhere. A null base is accepted by every
// operation: reads find nothing, changes fail, free_messages gives 0.
// Returned texts point into the base (or the resolution record) and stay
// valid until the base next changes or the next resolution.
#ifndef TVX_LIB_MESSAGES_H
#define TVX_LIB_MESSAGES_H

#include <cstddef>
#include <cstdint>

struct dyn_storage;

// Flags of a message record.
enum { MSG_PERSISTENT = 1, MSG_REMOVED = 2 };

enum {
    // Longest section name; its field holds one more byte.
    MSG_SECTION_NAME_MAX = 31,
    // Longest resolved value and longest text the program may set.
    MSG_TEXT_MAX = 255,
    // Size of a record header, directly before its text.
    MSG_RECORD_HEADER = 12,
    // Most conditional blocks open at once in a message file.
    MSG_NESTING_MAX = 7,
    // Buffer of one read of a message file line: at most 254 characters,
    // the line end included, and the terminator.
    MSG_LINE_BUFFER = 255,
    // Room that message_origin's output must offer.
    MSG_ORIGIN_SIZE = 700
};

// The header of one definition of a message; its text follows at once.
struct message_record {
    int32_t origin;    // offset of the origin name in the text area, -1: set by program
    int32_t previous;  // offset of the text of the definition replaced, -1: first
    int16_t line;      // line in the origin file, 0 when set by the program
    uint8_t flags;     // MSG_PERSISTENT, MSG_REMOVED
    uint8_t separator; // always 0: ends the walk back from a text
};
static_assert(sizeof(message_record) == MSG_RECORD_HEADER, "record header is 12 bytes");

// The fixed head of a section area; the slots (signed 32-bit offsets of
// texts) follow it.
struct message_section {
    char name[MSG_SECTION_NAME_MAX + 1];
    int16_t count;
};

// A base: the handle of its base area, with name indexes kept beside its
// areas (they change nothing inside them).
struct message_base;

// --- The base ---------------------------------------------------------------

// A new empty base, or null when memory runs out.
message_base* new_messages();
// Releases every area of the base; 0.
int free_messages(message_base* base);
// Index of the first section named exactly `name`, else -1.
int16_t find_section(message_base* base, const char* name);
// The section's name, or null.
const char* section_name(message_base* base, uint16_t section);
// Index of a new, empty section (duplicates allowed), or -1. A name that
// a stored header line would not give back (holding CR, LF, Ctrl-Z or "]",
// or longer than MSG_SECTION_NAME_MAX) is refused through error_report.
int16_t add_section(message_base* base, const char* name);
// Number of sections, or 0 for a null base.
int16_t section_count(message_base* base);
// Number of messages of a section, or -1 for a bad section.
int message_count(message_base* base, uint16_t section);
// Text of the message's newest definition as stored; the empty text when
// it is removed; null for a bad index or an unreadable slot.
const char* get_message(message_base* base, uint16_t section, uint16_t message);
// The resolved value of the first non-removed parameter `name` of the
// section, or null. The caller may shorten the value in place.
char* get_parameter(message_base* base, uint16_t section, const char* name);
// Writes "set by program" or "from '%s' line %d" for the record owning the
// position into `output` (MSG_ORIGIN_SIZE bytes) and gives 0; -1 and an
// empty output when no record owns it.
int message_origin(char* output, message_base* base, const char* position);
// Adds a message with a first definition; 0 or -1. `origin` is the offset
// of an origin name in the text area, or -1 for the program.
int append_message(message_base* base, uint16_t section, const char* text, int32_t origin,
                   int16_t line);
// Gives the message a new definition whose single `+` signs in the value
// (after the first `=`; the whole text when it has none) refer to the one
// it replaces; a name is never folded. 0 or -1.
int replace_message(message_base* base, uint16_t section, uint16_t message, const char* text,
                    int32_t origin, int16_t line);
// Sets the message at a position, padding with "undefined message"; 0 or
// -1 (also for a text that could not be stored and read back as it is).
int put_message(message_base* base, uint16_t section, uint16_t message, const char* text);

// --- Parameters and storing -------------------------------------------------

// Defines a parameter from a "name = value" text as set by the program;
// 0 or -1.
int set_parameter(message_base* base, uint16_t section, const char* text);
// The loader's form: the definition comes from line `line` of the file
// whose origin name lies at offset `origin` of the text area.
int set_parameter(message_base* base, uint16_t section, const char* text, int32_t origin,
                  int16_t line);
// Marks the parameter named by `text` (a name or a "name = value" text) and
// its whole chain removed; 0, -2 when not found, -1 for a bad section.
int remove_parameter(message_base* base, uint16_t section, const char* text);
// Sets the persistence switch (on for nonzero); gives its former state.
int set_persistent(int flag);
// Searches by name (find_section, get_parameter, set_parameter,
// remove_parameter) go through name indexes kept beside the base's areas
// and give the answers of a scan from the first section or slot. With this
// switch off (nonzero is on, the start value) they scan instead, which is
// how the indexes are checked against the scan; indexes already built are
// still kept up to date meanwhile. Gives the former state.
int set_name_index(int flag);
// Rewrites the file `path` with its own definitions and the persistent
// ones of the program, through a temporary file of the run in its
// directory (plat_replace_through of platform/platform.h), under the
// file's lock; 0 or -1. The new file takes the old one's place in one
// step, keeping its attributes, and only once it is written in full: after
// -1 the target holds what it held before (a read-only target is refused;
// plat_last_write_failure says why). A temporary file that cannot be
// created is a fatal report.
int store_messages(message_base* base, const char* path);
// Writes every section and the newest definition of every message; 0 or -1.
int store_all_messages(message_base* base, const char* path);

// --- The loader ---------------------------------------------------------------

// The value of the variable that an `/if` condition names, or null when it
// has none. The loader knows nothing of where the values come from.
typedef const char* (*message_variable_lookup)(const char* name);

// Loads a message file into a new base (base null) or merges it into
// `base`, the conditions asking get_variable (defined in lib/environ.cpp).
// A missing file gives back `base` unchanged, and so does a merge for which
// memory runs out before anything is read (a new base gives null then). A
// broken file is a fatal report; should the fatal routine return, the load
// stops, the base (also one that was passed) is released and the result
// is null.
message_base* load_messages(message_base* base, const char* path);

// The message layer's own loader of a file, the conditions asked of
// `lookup` (null: every variable undefined); otherwise as load_messages.
message_base* load_message_file(message_base* base, const char* path,
                                message_variable_lookup lookup);

// A source of lines: fills at most size - 1 characters of the next line
// (its line end included when it fits, as fgets does) and a terminator.
// Gives 1 for a line, 0 at the end of the data, -1 when reading failed.
typedef int (*message_line_reader)(char* buffer, int size, void* context);

// The loader itself, reading through `reader`, the conditions asked of
// `lookup` (null: every variable undefined); `origin` names the source in
// the base and in reports.
message_base* load_messages_from(message_base* base, const char* origin, message_line_reader reader,
                                 void* context, message_variable_lookup lookup);

// A text in memory as a line source: lines end at "\n", the data at
// `length` bytes.
struct message_text_source {
    const char* text;
    std::size_t length;
    std::size_t position;
};
int read_message_text(char* buffer, int size, void* context);

#endif
