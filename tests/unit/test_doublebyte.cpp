// Folding A to Z in a double-byte code page: the second byte of a
// character (which may read as a letter, or as `\`) is never folded nor
// taken for a character of its own, in the C:\AUTOEXEC.BAT reader and
// rewrite, the case-blind compare that setuservar uses, name_match and the
// library's case-blind texts. The rows run under the lead bytes of code
// page 932, put in place through the platform's hook, on every platform;
// the same rows with no lead bytes show what folding byte by byte does.
// links: tvx_assistant_core
#include "assistant/autoexec.h"
#include "assistant/rewrite.h"
#include "lib/dirfuns.h"
#include "lib/fileutil.h"
#include "platform/platform_test.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

// The lead bytes of code page 932, for both the ANSI and the OEM page.
int lead_bytes_932(plat_code_page, unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC) ? 1 : 0;
}
int no_lead_bytes(plat_code_page, unsigned char) {
    return 0;
}

// Characters of code page 932 whose second byte reads as ASCII.
#define SO "\x83\x5C"  // ソ, second byte `\`
#define FU "\x83\x74"  // フ, t
#define TO "\x83\x67"  // ト, g
#define U_ "\x83\x45"  // ウ, E
#define XE "\x83\x46"  // ェ, F
#define A_ "\x83\x41"  // ア, A
#define DI "\x83\x61"  // ヂ, a
#define PU "\x83\x76"  // プ, v
#define RI "\x83\x8A"  // リ
#define TE "\x83\x65"  // テ: ウ with its second byte lowered
#define XO "\x83\x66"  // ェ with its second byte lowered
#define SA "\x83\x54"  // サ: フ with its second byte raised
#define E_ "\x83\x47"  // エ: ト with its second byte raised
#define HYO "\x95\x5C" // 表, second byte `\`

class lead_byte_rule_scope {
  public:
    explicit lead_byte_rule_scope(plat_lead_byte_rule rule)
        : saved_(plat_set_lead_byte_rule(rule)) {}
    ~lead_byte_rule_scope() {
        plat_set_lead_byte_rule(saved_);
    }

  private:
    plat_lead_byte_rule saved_;
};

std::string lowered(const char* text) {
    std::string s = text;
    autoexec_to_lower(&s[0]);
    return s;
}
std::string raised(const char* text) {
    std::string s = text;
    autoexec_to_upper(&s[0]);
    return s;
}
std::string library_raised(const char* text) {
    std::string s = text;
    text_upper(&s[0]);
    return s;
}
std::string rewritten(const char* line, const char* entry) {
    std::string out;
    return rewrite_path_line(line, entry, &out) ? out : std::string("(unchanged)");
}
long found_at(const char* text, const char* pattern) {
    const char* at = text_find_nocase(text, pattern);
    return at == nullptr ? -1 : static_cast<long>(at - text);
}

// One row: what a call gives under code page 932, and what folding byte
// by byte gives (the fault) where that differs.
struct row {
    const char* what;
    std::string (*call)();
    std::string with_932;
    std::string byte_by_byte;
};

const row rows[] = {
    {"lower-case a PATH value", [] { return lowered("C:\\" SO FU TO U_ XE A_ "\\BIN"); },
     "c:\\" SO FU TO U_ XE A_ "\\bin", "c:\\" SO FU TO TE XO DI "\\bin"},
    {"upper-case a TVXHOME value", [] { return raised("c:\\" SO FU TO); }, "C:\\" SO FU TO,
     "C:\\" SO SA E_},
    {"A-and-a second bytes differ",
     [] { return std::to_string(autoexec_equal_nocase("C:\\" A_ PU RI, "C:\\" DI PU RI)); }, "0",
     "1"},
    {"the same text but for A-Z is equal",
     [] { return std::to_string(autoexec_equal_nocase("C:\\" A_ PU RI, "c:\\" A_ PU RI)); }, "1",
     "1"},
    {"the PATH rewrite keeps the other directories",
     [] {
         return rewritten("PATH C:\\DOS;C:\\APP\\PROCDOS;C:\\" SO FU TO U_ XE A_
                          "\\BIN;C:\\" A_ PU RI "\n",
                          "c:\\app\\procdos");
     },
     "path c:\\dos;c:\\" SO FU TO U_ XE A_ "\\bin;c:\\" A_ PU RI "\n",
     "path c:\\dos;c:\\" SO FU TO TE XO DI "\\bin;c:\\" DI PU RI "\n"},
    {"the reader's value keeps a second byte `\\`",
     [] {
         char value[AUTOEXEC_LINE_SIZE] = "";
         autoexec_take_line("SET TVXHOME=C:\\" HYO "\\" FU "\n", "tvxhome", AUTOEXEC_SET_MODE,
                            value, sizeof value);
         autoexec_to_upper(value);
         return std::string(value);
     },
     "C:\\" HYO "\\" FU, "C:\\" HYO "\\" SA},
    {"name_match: a star before a letter that is only a second byte",
     [] { return std::to_string(name_match("*a", "x" DI)); }, "0", "1"},
    {"name_match: a double-byte character against its look-alike",
     [] { return std::to_string(name_match(A_ "*", DI PU RI)); }, "0", "1"},
    {"name_match: ? takes one character",
     [] { return std::to_string(name_match("?.url", A_ ".url")); }, "1", "0"},
    {"name_match: a pattern of double-byte names",
     [] { return std::to_string(name_match("*.URL", A_ PU RI ".url")); }, "1", "1"},
    {"text_upper", [] { return library_raised("c:\\" SO FU TO "\\bin"); }, "C:\\" SO FU TO "\\BIN",
     "C:\\" SO SA E_ "\\BIN"},
    {"text_compare_nocase of look-alikes",
     [] { return std::to_string(text_compare_nocase(A_, DI) != 0); }, "1", "0"},
    {"text_compare_nocase but for A-Z",
     [] { return std::to_string(text_compare_nocase("abc" A_, "ABC" A_)); }, "0", "0"},
    {"text_find_nocase never starts on a second byte",
     [] { return std::to_string(found_at("x" A_ "b", "ab")); }, "-1", "2"},
    {"text_find_nocase finds after double-byte characters",
     [] { return std::to_string(found_at(SO FU "\\BIN", "\\bin")); }, "4", "4"},
};

TEST(DoubleByte, FoldingRowsUnderCodePage932) {
    lead_byte_rule_scope scope(lead_bytes_932);
    for (const row& r : rows)
        EXPECT_EQ(r.call(), r.with_932) << r.what;
}

TEST(DoubleByte, WithoutLeadBytesEveryByteIsACharacter) {
    // What folding byte by byte gives: the fault the rows above guard
    // against, and the result natively, where no byte leads.
    lead_byte_rule_scope scope(no_lead_bytes);
    for (const row& r : rows)
        EXPECT_EQ(r.call(), r.byte_by_byte) << r.what;
}

int oem_lead_bytes_932(plat_code_page page, unsigned char c) {
    return page == PLAT_CP_OEM ? lead_bytes_932(page, c) : 0;
}

TEST(DoubleByte, WhetherACodePageHasLeadBytesFollowsTheRuleInPlace) {
    // Each page answers for itself, and a new rule is asked again (an
    // answer kept from the rule before would fold the second bytes).
    struct {
        plat_lead_byte_rule rule;
        int ansi, oem;
    } const cases[] = {{no_lead_bytes, 0, 0},
                       {lead_bytes_932, 1, 1},
                       {oem_lead_bytes_932, 0, 1},
                       {no_lead_bytes, 0, 0}};
    for (const auto& c : cases) {
        lead_byte_rule_scope scope(c.rule);
        EXPECT_EQ(plat_has_lead_bytes(PLAT_CP_ANSI), c.ansi);
        EXPECT_EQ(plat_has_lead_bytes(PLAT_CP_OEM), c.oem);
        EXPECT_EQ(name_match("x" A_ "b", "X" DI "B"), c.ansi ? 0 : 1);
    }
}

} // namespace
