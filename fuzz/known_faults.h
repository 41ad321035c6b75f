// The faults that the fuzz targets know of and, for now, pass over.
//
// Each switch names one fault of one module. While it is 1, the targets
// whose properties that fault breaks leave out the inputs that meet it (or
// compare with what the faulty module gives, where that is plain), so
// that the short run of the test command stays green; the properties
// themselves stay in the targets. Once the fault is mended, set its switch
// to 0 (here, or with -D on the fuzz build's command line): the targets
// then hold the mended module to the whole property.
#ifndef TVX_FUZZ_KNOWN_FAULTS_H
#define TVX_FUZZ_KNOWN_FAULTS_H

// lib/messages: a `+` that a value means as itself does not come back as
// itself: followed by "(XXXXXXXX)" it loses the parenthesis when the text
// is stored, and in a first definition (a value holding `+` that regtocfg
// writes into the site file, say) it reads back as "$(TVXNULL)".
// Targets: messages_load, messages_change, sitefile.
#ifndef TOLERATE_MESSAGES_LITERAL_PLUS
#define TOLERATE_MESSAGES_LITERAL_PLUS 0
#endif

// lib/messages: a text that ends in blanks (those before a comment of
// its line, or a program's) is stored with them, and the loader cuts them
// on reading the stored file back. Targets: messages_load,
// messages_change, sitefile.
#ifndef TOLERATE_MESSAGES_TRAILING_BLANKS
#define TOLERATE_MESSAGES_TRAILING_BLANKS 1
#endif

// lib/messages: a parameter whose name holds a `+` gets a folded reference
// inside its name when it is redefined (by the program, by put_message or
// by a merged file), so that the next definition of the same name no
// longer finds it. Targets: messages_load, messages_change.
#ifndef TOLERATE_MESSAGES_PLUS_IN_NAMES
#define TOLERATE_MESSAGES_PLUS_IN_NAMES 0
#endif

// lib/messages: an empty text (or one of blanks only) that the program puts
// is accepted, and its stored line, empty, is no message when the file is
// read back. Target: messages_change.
#ifndef TOLERATE_MESSAGES_EMPTY_TEXTS
#define TOLERATE_MESSAGES_EMPTY_TEXTS 0
#endif

// lib/messages: add_section accepts a name holding a carriage return, a
// line feed or a `]`, whose stored header line does not read back as that
// name. Target: messages_change.
#ifndef TOLERATE_MESSAGES_SECTION_NAMES
#define TOLERATE_MESSAGES_SECTION_NAMES 0
#endif

// lib/messages (found by the messages_change target): add_section accepts
// a name holding a Ctrl-Z; the stored header line carries it, and a text
// reader stops there, so every line after it (the rest of the file: further
// sections and their messages) is lost when the file is read back.
// Target: messages_change.
#ifndef TOLERATE_MESSAGES_SECTION_CTRL_Z
#define TOLERATE_MESSAGES_SECTION_CTRL_Z 0
#endif

// lib/expand: the work of an expansion is not bounded: values that each
// refer to others several times (or to themselves) are looked up and
// expanded again and again until the depth limit, so that a short text can
// take minutes. Target: expand (inputs that would ask for more than 5000
// lookups are left out).
#ifndef TOLERATE_EXPAND_FAN_OUT
#define TOLERATE_EXPAND_FAN_OUT 0
#endif

// assistant/rewrite: a line that holds a zero byte loses what follows the
// zero byte (up to the end of the piece read) when it is copied into the
// new C:\AUTOEXEC.BAT. Target: rewrite.
#ifndef TOLERATE_REWRITE_ZERO_BYTES
#define TOLERATE_REWRITE_ZERO_BYTES 0
#endif

// setter/setline: the SET line is appended right after the file's last
// character, so that a last line without a line end and the SET line run
// together into one line. Target: setline.
#ifndef TOLERATE_SETTER_NO_LINE_END
#define TOLERATE_SETTER_NO_LINE_END 0
#endif

// setter/setline (found by the setline target): a file that holds a
// Ctrl-Z before its last byte gets the SET line after it, where no text
// reader (the suite's own reader among them) ever sees it: the variable is
// not set, every later run appends the line again, and the status is 0.
// Target: setline.
#ifndef TOLERATE_SETTER_CTRL_Z_INSIDE
#define TOLERATE_SETTER_CTRL_Z_INSIDE 0
#endif

// migrate/sitefile (found by the sitefile target): write_site_variable
// accepts a value that begins with blanks (codes 1 to 32) and writes
// "name=value"; the value of that line starts after the blanks that follow
// the "=", so the file gives the value without them, and the registry
// value is deleted all the same. Target: sitefile.
#ifndef TOLERATE_SITEFILE_LEADING_BLANKS
#define TOLERATE_SITEFILE_LEADING_BLANKS 0
#endif

#endif
