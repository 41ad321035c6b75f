// The generated inputs of the benchmarks. The project's code and the
// reference it is compared with read the very same text, and the native
// and Windows benchmarks generate it alike, so their figures compare.
//
// Message texts use "\n" line ends in memory; bench_write_file puts them on
// disk with CR LF, as the product's files are.
#ifndef TVX_BENCH_INPUT_H
#define TVX_BENCH_INPUT_H

#include <string>

// Lines of a generated section: its header, then `per_section - 1`
// parameters. Line L (from 0) is the header "[s%04d]" of section
// L / per_section when L % per_section is 0, else the parameter
// bench_parameter_name(L).
std::string bench_messages_text(int lines, int per_section);
// The header name of section s and the name of the parameter on line L.
std::string bench_section_name(int section);
std::string bench_parameter_name(int line);

// One section `section` of `count` parameters named as bench_messages_text
// names lines 1 to count, their values marked with `tag`: two texts of
// different tags define the same names with different values.
std::string bench_section_text(const char* section, int count, const char* tag);

// File `file` (from 0) of a `+` chain: it defines CHAIN in section [var],
// the first file as "seg00", every later one as "+;segNN" (the value so
// far, then its own part), first and beside `others` names of its own.
std::string bench_chain_text(int file, int others);
// What CHAIN resolves to after `files` files.
std::string bench_chain_value(int files);

// The file search of both builds: bench_search_name looked for along the
// list with search_path_list in a field of BENCH_SEARCH_FIELD characters;
// the path found, or an empty text when nothing was found.
enum { BENCH_SEARCH_DIRECTORIES = 8, BENCH_SEARCH_FIELD = 128 };
extern const char bench_search_name[];
std::string bench_search(const std::string& list);

// Writes the text to the file with CR LF line ends; false on failure.
bool bench_write_file(const std::string& path, const std::string& text);

#endif
