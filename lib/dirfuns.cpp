// Directory listings under the library's name patterns, the existence test
// built on them, directory tests and creation, and the last component of
// the current directory. All access goes through the platform layer.
#include "lib/dirfuns.h"

#include "lib/chartext.h"
#include "lib/malloc.h"
#include "lib/tvxerr.h"
#include "platform/platform.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

namespace {

// A work buffer for one path of the module, terminator included.
typedef char dir_text[DIR_TEXT_MAX + 1];

// Handed out when not even the record of a listing can be obtained: it
// lists nothing, and dir_close knows not to release it.
dir_list empty_listing = {0, 0, 0, 1, nullptr};

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

std::size_t block_size(int capacity) {
    return sizeof(dir_list) + static_cast<std::size_t>(capacity) * sizeof(char*);
}

// The slots live in the same block, right after the record.
void place_slots(dir_list* list) {
    list->names = reinterpret_cast<char**>(list + 1);
}

dir_list* new_listing() {
    dir_list* list =
        static_cast<dir_list*>(Wmalloc(static_cast<std::uint32_t>(block_size(DIR_SLOT_STEP))));
    if (!list)
        return nullptr;
    list->capacity = DIR_SLOT_STEP;
    list->count = 0;
    list->position = 0;
    list->short_of_memory = 0;
    place_slots(list);
    for (int i = 0; i < DIR_SLOT_STEP; i++)
        list->names[i] = nullptr;
    return list;
}

enum room { ROOM_FREE, ROOM_AT_LIMIT, ROOM_SHORT };

// Room for one more name; when the listing is at its limit or cannot grow,
// it keeps what it holds.
room make_room(dir_list*& list) {
    if (list->count < list->capacity)
        return ROOM_FREE;
    if (list->capacity >= DIR_MAX_NAMES)
        return ROOM_AT_LIMIT;
    int capacity = list->capacity + DIR_SLOT_STEP;
    if (capacity > DIR_MAX_NAMES)
        capacity = DIR_MAX_NAMES;
    dir_list* grown =
        static_cast<dir_list*>(Wrealloc(list, static_cast<std::uint32_t>(block_size(capacity))));
    if (!grown)
        return ROOM_SHORT;
    place_slots(grown);
    for (int i = grown->capacity; i < capacity; i++)
        grown->names[i] = nullptr;
    grown->capacity = static_cast<std::int16_t>(capacity);
    list = grown;
    return ROOM_FREE;
}

// The platform's enumeration of one directory, ended on every way out.
class directory_scan {
  public:
    explicit directory_scan(const char* directory) : dir_(plat_dir_open(directory)) {}
    ~directory_scan() {
        if (dir_)
            plat_dir_close(dir_);
    }
    directory_scan(const directory_scan&) = delete;
    directory_scan& operator=(const directory_scan&) = delete;
    plat_dir* get() const {
        return dir_;
    }

  private:
    plat_dir* dir_;
};

// Names that the code page cannot hold never reach the listing (they would
// name other files); that they are missing is said, with one of them as
// the code page shows it.
void report_passed_over(plat_dir* dir, const char* directory) {
    std::string shown_name;
    int count = plat_dir_passed_over(dir, &shown_name);
    if (count == 0)
        return;
    std::string text =
        "dir_open: " + std::to_string(count) + " name(s) in '" + std::string(directory) +
        "' that the code page cannot hold were passed over, such as '" + shown(shown_name) + "'";
    error_report(text.c_str());
}

enum fill_result { FILL_DONE, FILL_SHORT_REPORTED, FILL_SHORT };

// Stores in the listing every entry of the directory that matches the name
// pattern, each behind the prefix (the directory and a `\`, or nothing).
fill_result fill_listing(dir_list*& list, const char* directory, const char* prefix,
                         const char* name_pattern) {
    std::size_t prefix_length = std::strlen(prefix);
    directory_scan scan(directory);
    if (!scan.get())
        return FILL_DONE;
    while (const char* entry = plat_dir_next(scan.get())) {
        if (!name_match(name_pattern, entry))
            continue;
        std::size_t entry_length = std::strlen(entry);
        // A listed path that would not fit the listing's text limit is left out.
        if (prefix_length + entry_length > DIR_TEXT_MAX)
            continue;
        room r = make_room(list);
        if (r == ROOM_AT_LIMIT)
            break;
        if (r == ROOM_SHORT)
            return FILL_SHORT_REPORTED; // by the allocator
        char* copy = new (std::nothrow) char[prefix_length + entry_length + 1];
        if (!copy)
            return FILL_SHORT;
        std::memcpy(copy, prefix, prefix_length);
        std::memcpy(copy + prefix_length, entry, entry_length + 1);
        list->names[list->count++] = copy;
    }
    report_passed_over(scan.get(), directory);
    return FILL_DONE;
}

// Copies the path into the buffer with every run of `/` and `\` turned into
// one `\`, the two leading separators of a network name kept; false when
// the copy would not fit.
bool normalise(const char* path, dir_text out) {
    std::size_t j = 0;
    std::size_t i = 0;
    int share;
    if (int server_end = dir_network_name(path, static_cast<int>(std::strlen(path)), &share)) {
        // "\\" and the server; the separators after it become one below.
        if (static_cast<std::size_t>(server_end) > DIR_TEXT_MAX)
            return false;
        out[j++] = '\\';
        out[j++] = '\\';
        for (i = 2; i < static_cast<std::size_t>(server_end); i++)
            out[j++] = path[i];
    }
    while (path[i]) {
        char c = path[i];
        if (is_path_separator(c)) {
            while (is_path_separator(path[i]))
                i++;
            c = '\\';
        } else {
            i++;
        }
        if (j == DIR_TEXT_MAX)
            return false;
        out[j++] = c;
    }
    out[j] = '\0';
    return true;
}

} // namespace

namespace {

// Whether the characters at `a` and `b` (`size` bytes each) are equal, the
// letters A to Z folded; the bytes of a double-byte character compare as
// they are.
template <bool DoubleByte>
bool same_char(const char* a, const char* b, std::size_t size) {
    if (size == 1)
        return lower_of(*a) == lower_of(*b);
    return char_size_in(b, DoubleByte) == size && std::memcmp(a, b, size) == 0;
}

// name_match for a code page with (DoubleByte) or without lead bytes: the
// walk made once for each, so that a single-byte code page pays for no
// lead-byte question per character.
template <bool DoubleByte>
int match_name(const char* pattern, const char* name) {
    // Name and pattern are walked a character at a time, so that the
    // second byte of a double-byte character is never folded nor taken
    // for a character of its own.
    bool star = false;
    std::size_t p = 0, n = 0;
    while (pattern[p] && name[n]) {
        char c = lower_of(pattern[p]);
        std::size_t c_size = char_size_in(pattern + p, DoubleByte);
        if (c_size == 1 && c == '*') {
            star = true;
            p++;
            continue;
        }
        if (c_size == 1 && c == '?') {
            n += char_size_in(name + n, DoubleByte);
            p++;
            continue;
        }
        if (c_size == 1 && c == '#' && pattern[p + 1] == '#') {
            p += 2; // a literal '#', matched below
        } else if (c_size == 1 && c == '#') {
            p++;
            if (star) {
                if (is_digit(name[n]))
                    return 0;
                while (name[n] && !is_digit(name[n]))
                    n += char_size_in(name + n, DoubleByte);
                if (!name[n])
                    return 0;
                star = false;
            } else if (!is_digit(name[n])) {
                return 0;
            }
            while (is_digit(name[n]))
                n++;
            continue;
        } else {
            p += c_size;
        }
        const char* want = pattern + p - c_size;
        if (star) {
            // The shortest run that lets c match, at least one character.
            if (same_char<DoubleByte>(want, name + n, c_size))
                return 0;
            while (name[n] && !same_char<DoubleByte>(want, name + n, c_size))
                n += char_size_in(name + n, DoubleByte);
            if (!name[n])
                return 0;
            star = false;
            n += c_size;
        } else {
            if (!same_char<DoubleByte>(want, name + n, c_size))
                return 0;
            n += c_size;
        }
    }
    return !pattern[p] && (!name[n] || star) ? 1 : 0;
}

} // namespace

int name_match(const char* pattern, const char* name) {
    return plat_has_lead_bytes(PLAT_CP_ANSI) ? match_name<true>(pattern, name)
                                             : match_name<false>(pattern, name);
}

dir_list* dir_open(const char* pattern) {
    dir_list* list = new_listing();
    if (!list)
        return &empty_listing;
    while (is_blank(*pattern))
        pattern++;
    std::size_t length = std::strlen(pattern);
    if (length == 0 || length > DIR_TEXT_MAX)
        return list;

    // Split at the last `\`: the directory part before it ("." without
    // one), the name pattern after it. Names from "." stay bare; others are
    // listed behind their directory.
    dir_text directory = ".";
    dir_text prefix = "";
    const char* name_pattern = pattern;
    if (const char* slash = std::strrchr(pattern, '\\')) {
        std::size_t n = static_cast<std::size_t>(slash - pattern);
        std::memcpy(directory, pattern, n);
        directory[n] = '\0';
        std::memcpy(prefix, pattern, n + 1);
        prefix[n + 1] = '\0';
        name_pattern = slash + 1;
    }
    if (std::strcmp(directory, ".") == 0)
        prefix[0] = '\0';

    fill_result filled =
        mem_guard(FILL_SHORT, [&] { return fill_listing(list, directory, prefix, name_pattern); });
    if (filled != FILL_DONE) {
        list->short_of_memory = 1;
        if (filled == FILL_SHORT)
            error_report("dir_open: No more memory !");
    }
    list->position = 0;
    return list;
}

int dir_count(const dir_list* list) {
    return list ? list->count : -1;
}

const char* dir_next(dir_list* list) {
    if (!list || list->position >= list->count)
        return nullptr;
    return list->names[list->position++];
}

int dir_close(dir_list* list) {
    if (!list)
        return -1;
    if (list == &empty_listing)
        return 0;
    for (int i = 0; i < list->capacity; i++)
        delete[] list->names[i];
    Wfree(list);
    return 0;
}

namespace {

// Whether the last component of a pattern names one entry exactly, so that
// one existence test of the platform answers what a listing would: no
// wildcard (`*`, `?`, `#`), no `/` (which no listed name holds), and none
// of what a listing never shows but the platform's test may still find on
// Windows: a short "~" name, a stream after `:`, a name ending in `.` or a
// blank, characters beyond plain ASCII (folded there beyond A to Z).
bool exact_name(const char* name) {
    if (!*name)
        return false;
    for (const char* p = name; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c <= ' ' || c >= 127 || std::strchr("*?#/~:", c))
            return false;
    }
    return name[std::strlen(name) - 1] != '.';
}

} // namespace

int dir_probe(const char* pattern) {
    // A pattern of one exact name asks the platform once; only a pattern
    // that needs matching lists its directory.
    const char* start = pattern;
    while (is_blank(*start))
        start++;
    std::size_t length = std::strlen(start);
    const char* slash = std::strrchr(start, '\\');
    if (length > 0 && length <= DIR_TEXT_MAX && exact_name(slash ? slash + 1 : start))
        return mem_guard(-1, [&] { return plat_exists(start); });
    dir_list* list = dir_open(pattern);
    int count = dir_count(list);
    bool short_of_memory = list->short_of_memory != 0;
    dir_close(list);
    return count > 0 ? 1 : short_of_memory ? -1 : 0;
}

int dir_exists(const char* pattern) {
    return dir_probe(pattern) > 0 ? 1 : 0;
}

int dir_network_name(const char* path, int length, int* share) {
    if (length < 5 || !is_path_separator(path[0]) || !is_path_separator(path[1]) ||
        is_path_separator(path[2]))
        return 0;
    int server_end = 2;
    while (server_end < length && !is_path_separator(path[server_end]))
        server_end++;
    int start = server_end;
    while (start < length && is_path_separator(path[start]))
        start++;
    if (server_end == length || start == length)
        return 0;
    *share = start;
    return server_end;
}

int dir_check_directory(const char* path) {
    // A path the platform cannot even look at for lack of memory is not
    // found; so in every operation below that asks the platform.
    return mem_guard(0, [&] { return plat_is_directory(path); });
}

int dir_is_directory(const char* path) {
    dir_text copy;
    return normalise(path, copy) ? dir_check_directory(copy) : 0;
}

int dir_make(const char* path) {
    int error = mem_guard(ENOMEM, [&] { return plat_mkdir(path); });
    // EACCES counts as made: where the OS refuses access, as on a drive's
    // root, the directory is taken to be there.
    return error == 0 || error == EACCES ? 0 : -1;
}

int dir_make_one(const char* path) {
    dir_text copy;
    return normalise(path, copy) ? dir_make(copy) : -1;
}

int dir_make_path(const char* path) {
    dir_text copy;
    if (!normalise(path, copy))
        return -1;
    // At each separator after the first, the copy up to it names one
    // directory of the path: existing ones are passed, and from the first
    // missing one on, each is created. The part before the first separator
    // (a drive, or the first directory of a relative path) is left alone,
    // and so are the server and the share of a network name, which no one
    // creates: the separator after the share counts as the first.
    std::size_t from = 0;
    int share;
    if (dir_network_name(copy, static_cast<int>(std::strlen(copy)), &share)) {
        from = static_cast<std::size_t>(share);
        while (copy[from] && copy[from] != '\\')
            from++;
    }
    bool creating = false;
    bool first = true;
    for (std::size_t i = from; copy[i]; i++) {
        if (copy[i] != '\\')
            continue;
        if (first) {
            first = false;
            continue;
        }
        copy[i] = '\0';
        if (!creating && !dir_check_directory(copy))
            creating = true;
        int made = creating ? dir_make(copy) : 0;
        copy[i] = '\\';
        if (made != 0)
            return -1;
    }
    if (dir_is_directory(copy))
        return 0;
    // dir_make takes EACCES as made; here the whole path must really be
    // there, so the result is the test that follows.
    dir_make(copy);
    return dir_check_directory(copy) ? 0 : -1;
}

char* dir_cwd_name(char* buffer) {
    // Read in full first: a current directory longer than the buffer would
    // otherwise come back cut, naming another directory.
    char full[612];
    buffer[0] = '\0';
    int error = mem_guard(ENOMEM, [&] { return plat_getcwd(full, sizeof full); });
    if (error != 0 || std::strlen(full) > DIR_TEXT_MAX - 1)
        return nullptr;
    std::strcpy(buffer, full);
    char* last = std::strrchr(buffer, '\\');
    return last ? last + 1 : nullptr;
}
