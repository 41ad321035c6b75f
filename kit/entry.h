// The kit's program entry: WinMain builds the argument vector from the
// process command line (kit/text.h), element 0 being the program file's
// path, calls the program's main operation and returns its result as the
// exit status. The program provides that operation.
#ifndef TVX_KIT_ENTRY_H
#define TVX_KIT_ENTRY_H

// The program's main operation, given a count of at least 1 and the
// argument array (wide text) ending with a null entry.
int assistant_main(int argc, wchar_t** argv);

#endif
