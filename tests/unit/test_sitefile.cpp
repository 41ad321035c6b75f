// regtocfg's portable half: one definition written into section [var] of
// the site environ.cfg, the file stored byte for byte, and every text the
// file could not hold as it is refused with the file left as it was.
// links: tvx_migrate
#include "lib/environ.h"
#include "lib/globalbases.h"
#include "lib/messages.h"
#include "lib/tvxerr.h"
#include "migrate/regtocfg.h"
#include "platform/platform.h"
#include "tests/support/file_faults.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>
#include <string>

namespace {

const char kSite[] = "# Site file: comments and blank lines go when it is stored.\r\n"
                     "\r\n"
                     "[var]\r\n"
                     "KEEP = kept\r\n"
                     "NAME = old value   # replaced\r\n"
                     "\r\n"
                     "[path]\r\n"
                     "DOCS = $TVXHOME/doc\r\n";

std::string g_errors;
void capture_error(const char* text) {
    g_errors += text;
    g_errors += '\n';
}

// An installation in a scratch directory, named by TVXHOME, with a site
// file (unless told otherwise); error reports are captured.
class SiteFile : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(home_.path().empty());
        ASSERT_EQ(plat_mkdir((home_ / "client").c_str()), 0);
        ASSERT_EQ(plat_mkdir(dir().c_str()), 0);
        ASSERT_TRUE(write_bytes(site(), kSite));
        ASSERT_EQ(plat_setenv("TVXHOME", home_.path().c_str()), 0);
        g_errors.clear();
        saved_ = error_report;
        error_report = capture_error;
    }
    void TearDown() override {
        error_report = saved_;
        plat_unsetenv("TVXHOME");
    }
    std::string dir() const {
        return home_ / "client\\instsite";
    }
    std::string site() const {
        return dir() + "\\environ.cfg";
    }

    scratch_dir home_{"tvxsite"};
    report_hook saved_ = nullptr;
};

TEST_F(SiteFile, ReplacesInPlaceAndAppendsAtTheEndOfTheSection) {
    ASSERT_NE(write_site_variable("NAME", "new"), 0);
    EXPECT_EQ(read_bytes(site()),
              "[var]\r\nKEEP = kept\r\nNAME=new\r\n[path]\r\nDOCS = $TVXHOME/doc\r\n");
    ASSERT_NE(write_site_variable("ADDED", "C:\\x y"), 0);
    EXPECT_EQ(
        read_bytes(site()),
        "[var]\r\nKEEP = kept\r\nNAME=new\r\nADDED=C:\\x y\r\n[path]\r\nDOCS = $TVXHOME/doc\r\n");
    EXPECT_EQ(g_errors, "");
    EXPECT_EQ(list_names(dir()), (std::vector<std::string>{"environ.cfg"}));
    EXPECT_EQ(param_base, nullptr);
}

// A "#" is doubled on disk, so a second store of the same value, read back
// from the stored file, gives the same bytes again.
TEST_F(SiteFile, HashIsDoubledAndReadsBackUnchanged) {
    ASSERT_NE(write_site_variable("NAME", "a#b##c"), 0);
    const std::string once = read_bytes(site());
    EXPECT_NE(once.find("NAME=a##b####c\r\n"), std::string::npos) << once;
    ASSERT_NE(write_site_variable("NAME", "a#b##c"), 0);
    EXPECT_EQ(read_bytes(site()), once);
}

// The file gives back exactly the value taken: a "+" is written doubled, as
// the file holds a literal "+" (a single one would splice in the value it
// replaces, or read as "$(TVXNULL)"), and characters that look like a
// folded reference, in a value or in a name, stay as they were.
TEST_F(SiteFile, PlusSignsReadBackUnchanged) {
    const struct {
        const char* name;
        const char* value;
        const char* line;
    } cases[] = {
        {"NAME", "C:\\Tools\\Notepad++", "NAME=C:\\Tools\\Notepad++++"},
        {"NAME", "x+y", "NAME=x++y"},
        {"NAME", "+(0000000C)", "NAME=++(0000000C)"},
        {"ADDED", "x+y", "ADDED=x++y"},
        {"TVX+(DEADBEEF)", "v", "TVX+(DEADBEEF)=v"},
        {"A+B", "+", "A+B=++"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_TRUE(write_bytes(site(), "[var]\r\nKEEP = kept\r\nNAME = old\r\n"));
        ASSERT_NE(write_site_variable(c.name, c.value), 0);
        const std::string once = read_bytes(site());
        EXPECT_NE(once.find("\r\n" + std::string(c.line) + "\r\n"), std::string::npos) << once;
        message_base* again = load_messages(nullptr, site().c_str());
        ASSERT_NE(again, nullptr);
        int16_t var = find_section(again, "var");
        ASSERT_GE(var, 0);
        const char* value = get_parameter(again, static_cast<uint16_t>(var), c.name);
        EXPECT_EQ(std::string(value ? value : "<none>"), c.value);
        EXPECT_EQ(std::string(get_parameter(again, static_cast<uint16_t>(var), "KEEP")), "kept");
        free_messages(again);
        // Written again, the same bytes.
        ASSERT_NE(write_site_variable(c.name, c.value), 0);
        EXPECT_EQ(read_bytes(site()), once);
    }
    EXPECT_EQ(g_errors, "");
}

// The stored line, "#" doubled, must be read back in one piece: a long
// value is written while its line fits, and refused once the doubled signs
// would make the line longer than the loader reads at once.
TEST_F(SiteFile, LongValuesAreWrittenWhileTheirLineReadsBack) {
    const std::string fits(240, 'v');
    ASSERT_NE(write_site_variable("NAME", fits.c_str()), 0);
    const std::string stored = read_bytes(site());
    EXPECT_NE(stored.find("NAME=" + fits + "\r\n"), std::string::npos);
    const std::string hashes = std::string(140, 'v') + std::string(60, '#');
    EXPECT_EQ(write_site_variable("NAME", hashes.c_str()), 0);
    EXPECT_EQ(read_bytes(site()), stored);
    EXPECT_NE(g_errors, "");
}

TEST_F(SiteFile, TextsTheFileCannotHoldAreRefusedAndTheFileIsKept) {
    const std::string too_long(300, 'x');
    const struct {
        const char* name;
        const char* value;
    } cases[] = {
        {"KEEP=X", "1"},  // would redefine KEEP
        {"", "1"},        // no name
        {" NAME", "1"},   // the blank would be lost
        {"NAME ", "1"},   // likewise
        {"[var]", "1"},   // reads back as a section header
        {"/if", "1"},     // reads back as a keyword
        {"NAME", "a\rb"}, // line ends and Ctrl-Z would split or end the file
        {"NAME", "a\nb"}, //
        {"NAME", "a\x1a"
                 "b"},   //
        {"NA\nME", "1"}, //
        {"NAME", too_long.c_str()},
        {"NAME", " x"},  // the file cannot give back blanks at either end
        {"NAME", "x "},  //
        {"NAME", "\tx"}, //
        {"NAME", " "},   //
    };
    for (const auto& c : cases) {
        g_errors.clear();
        EXPECT_EQ(write_site_variable(c.name, c.value), 0) << "name '" << c.name << "'";
        EXPECT_EQ(read_bytes(site()), kSite) << "name '" << c.name << "'";
        EXPECT_NE(g_errors, "") << "name '" << c.name << "': nothing reported";
        EXPECT_EQ(param_base, nullptr);
    }
}

// A double slash starts an ordinary line, so such a name is stored.
TEST_F(SiteFile, DoubleSlashNameIsStored) {
    ASSERT_NE(write_site_variable("//X", "1"), 0);
    EXPECT_NE(read_bytes(site()).find("\r\n//X=1\r\n"), std::string::npos);
}

TEST_F(SiteFile, MissingFileIsCreatedEmptyButNotWritten) {
    ASSERT_EQ(plat_remove(site().c_str()), 0);
    EXPECT_EQ(write_site_variable("NAME", "1"), 0);
    EXPECT_EQ(plat_file_kind(site().c_str()), PLAT_FILE);
    EXPECT_EQ(read_bytes(site()), "");
}

TEST_F(SiteFile, FileWithoutVarSectionIsLeftAsItWas) {
    const char other[] = "[path]\r\nDOCS = x\r\n";
    ASSERT_TRUE(write_bytes(site(), other));
    EXPECT_EQ(write_site_variable("NAME", "1"), 0);
    EXPECT_EQ(read_bytes(site()), other);
}

TEST_F(SiteFile, MissingDirectoryFailsAndCreatesNothing) {
    ASSERT_EQ(plat_remove(site().c_str()), 0);
    ASSERT_EQ(plat_rmdir(dir().c_str()), 0);
    EXPECT_EQ(write_site_variable("NAME", "1"), 0);
    EXPECT_EQ(plat_file_kind(dir().c_str()), PLAT_MISSING);
}

TEST_F(SiteFile, EveryStreamItOpensIsClosedThroughTheTable) {
    // The file made empty, its load and its store: the table of file
    // operations sees each stream to its close.
    ASSERT_EQ(plat_remove(site().c_str()), 0);
    file_faults counted;
    EXPECT_EQ(write_site_variable("NAME", "v"), 0); // an empty file has no [var]
    EXPECT_GE(counted.count(FAULT_OPEN), 2);
    EXPECT_EQ(counted.count(FAULT_CLOSE), counted.count(FAULT_OPEN));
    ASSERT_TRUE(write_bytes(site(), kSite));
    EXPECT_NE(write_site_variable("NAME", "v"), 0);
    EXPECT_EQ(counted.count(FAULT_CLOSE), counted.count(FAULT_OPEN));
}

TEST_F(SiteFile, AFailureNamesTheFileAndTheReason) {
    const struct {
        const char* what;
        const char* content; // null: read-only
        std::string file;
        std::string reason;
    } cases[] = {
        {"no section var", "[path]\r\nA = 1\r\n", site(), "it has no section [var]"},
        {"read-only", nullptr, site(), "it is read-only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(write_bytes(site(), c.content ? c.content : kSite));
        if (!c.content) {
            ASSERT_EQ(plat_chmod(site().c_str(), PLAT_MODE_READ), 0);
        }
        EXPECT_EQ(write_site_variable("NAME", "new"), 0);
        plat_chmod(site().c_str(), PLAT_MODE_READ | PLAT_MODE_WRITE);
        EXPECT_EQ(site_last_failure().file, c.file);
        EXPECT_EQ(site_last_failure().reason, c.reason);
        EXPECT_EQ(read_bytes(site()), c.content ? c.content : kSite);
        EXPECT_EQ(list_names(dir()), (std::vector<std::string>{"environ.cfg"}));
    }
    EXPECT_EQ(write_site_variable("", "x"), 0);
    EXPECT_EQ(site_last_failure().file, "");
    EXPECT_EQ(site_last_failure().reason, "the name cannot be stored in a message file");
}

} // namespace
