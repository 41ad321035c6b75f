// The environment configuration on a sample installation tree: the order
// in which the environ.cfg chain is merged, what the lookups return and the
// origin notes they give, the fatal cases of loading, the work-zone
// temporary directory, and the global parameter and catalog bases.
// links: tvx_migrate
#include "lib/environ.h"
#include "lib/expand.h"
#include "lib/globalbases.h"
#include "lib/messages.h"
#include "migrate/regtocfg.h"
#include "tests/fixtures/environ_tree.h"
#include "tests/fixtures/network_share.h"
#include "tests/support/file_faults.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

namespace {

// The sample installation: the installation file lists a user and a site
// directory; the site file redefines ENV, which brings in a further
// directory (and one without any environ.cfg). PATH grows along the chain.
const tree_file sample_tree[] = {
    {"config\\environ.cfg", "# Installation defaults of the sample tree.\n"
                            "[var]\n"
                            "INSTALL_LANG = english\n"
                            "USER_EDITOR = notepad\n"
                            "SHARED = from install\n"
                            "SPACED = kept inside   # comment after blanks\n"
                            "/if WINDOWS == 1\n"
                            "CMD_SHELL = cmd\n"
                            "/else\n"
                            "CMD_SHELL = sh\n"
                            "/endif\n"
                            "[path]\n"
                            "ENV = $TVXHOME/user;$TVXHOME/site;$TVXHOME/config\n"
                            "PATH = $TVXHOME/bin\n"},
    {"site\\environ.cfg", "[var]\n"
                          "SHARED = from site\n"
                          "SITE_ONLY = yes\n"
                          "/if WINDOWS == 1\n"
                          "PLATFORM = windows\n"
                          "/else\n"
                          "PLATFORM = other\n"
                          "/endif\n"
                          "[path]\n"
                          "PATH = +;$TVXHOME/site/bin\n"
                          "ENV = $TVXHOME/user;$TVXHOME/empty;$TVXHOME/extra;$TVXHOME/site;"
                          "$TVXHOME/config\n"},
    {"extra\\environ.cfg", "[var]\n"
                           "SHARED = from extra\n"
                           "EXTRA_ONLY = 1\n"
                           "[path]\n"
                           "PATH = +;$TVXHOME/extra/bin\n"},
    {"user\\environ.cfg", "[var]\n"
                          "SHARED = from user\n"
                          "/if PC == 1\n"
                          "USER_PC = yes\n"
                          "/endif\n"
                          "[path]\n"
                          "PATH = +;$TVXHOME/user/bin\n"},
    {"empty", nullptr},
};

// SetUp writes the tree and points TVXHOME at it but makes no lookup. The chain is loaded by the
// first lookup that the process environment cannot answer, so a test may still change variables or
// files before that. The members are destroyed in reverse order, so the directory outlives the
// environment that names it.
class SampleTree : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(write_tree(home.path(), sample_tree));
        env.set("TVXHOME", home.path());
    }
    // The tree is written with forward slashes in its ENV lists, yet the notes are expected with
    // backslashes: the loader reports each file under a normalised name, and this helper builds
    // that form.
    std::string file(const char* directory) const {
        return home / (std::string(directory) + "\\environ.cfg");
    }
    std::string from(const char* directory, int line) const {
        return "from '" + file(directory) + "' line " + std::to_string(line);
    }
    scratch_dir home;
    test_environment env;
    report_capture reports;
};

// Turns a null result into text, because building a std::string from a null pointer is undefined
// behaviour. A failed comparison then shows "(undefined)" instead of crashing the test.
std::string value_of(const char* text) {
    return text ? text : "(undefined)";
}

// Looks the name up again and hands the value to variable_origin along with it, since the note is
// worked out from both. The callers pass names that are defined.
std::string origin_of(const char* name) {
    char origin[ENV_ORIGIN_SIZE];
    variable_origin(origin, name, get_variable(name));
    return origin;
}

// The ENV list is worked through from its last directory to its first, and a later file overrides
// an earlier one. The installation file comes first, then site, whose new ENV adds extra and
// empty, then extra, and finally user. SHARED therefore goes from install to site to extra and
// ends as "from user", with the origin note of that last definition.
TEST_F(SampleTree, LookupsFollowThePriorityOrder) {
    const struct {
        const char* name;
        const char* value;
        std::string origin;
    } cases[] = {
        {"INSTALL_LANG", "english", from("config", 3)},
        {"SHARED", "from user", from("user", 2)},
        {"SITE_ONLY", "yes", from("site", 3)},
        {"EXTRA_ONLY", "1", from("extra", 3)},
        // WINDOWS and PC exist once the installation file is loaded: the
        // files after it see them, the installation file itself does not.
        {"PLATFORM", "windows", from("site", 5)},
        {"USER_PC", "yes", from("user", 4)},
        {"CMD_SHELL", "sh", from("config", 10)},
        {"WINDOWS", "1", "set by program"},
        {"PC", "1", "set by program"},
    };
    // The name is added to each check because the loop would otherwise report a failure without
    // saying which row it came from.
    for (const auto& c : cases) {
        EXPECT_EQ(value_of(get_variable(c.name)), c.value) << c.name;
        EXPECT_EQ(origin_of(c.name), c.origin) << c.name;
    }
    // An unknown name gives null, not an empty string, and callers have to tell the two apart.
    EXPECT_EQ(get_variable("NOSUCH"), nullptr);
    EXPECT_EQ(get_variable("shared"), nullptr); // names in the files are exact

    // PATH unfolds through all four files, in their merge order.
    EXPECT_EQ(value_of(get_path_variable("PATH")),
              "$TVXHOME/bin;$TVXHOME/site/bin;$TVXHOME/extra/bin;$TVXHOME/user/bin");
    // The text is expanded in place, so the buffer must have room for the full result and not just
    // for "?PATH". The stored value keeps $TVXHOME and forward slashes; the expansion resolves the
    // variable in each element and turns the separators round.
    char text[611] = "?PATH";
    EXPECT_EQ(expand_path_text(text, sizeof text), 0);
    EXPECT_EQ(std::string(text),
              home / "bin;" + home / "site\\bin;" + home / "extra\\bin;" + home / "user\\bin");
    char origin[ENV_ORIGIN_SIZE];
    const char* list = get_path_variable("ENV");
    EXPECT_EQ(path_variable_origin(origin, "ENV", list), 0);
    EXPECT_EQ(std::string(origin), from("site", 11));
    EXPECT_EQ(get_path_variable("NOSUCH"), nullptr);
}

// The first lookup loads the chain, and the second one misses on purpose: a miss with a base
// already present must not start another load, which the counts of 1 would reveal.
TEST_F(SampleTree, EachFileIsLoadedOnceAndTheInstallationFileSeesNoBase) {
    ASSERT_NE(get_variable("SHARED"), nullptr);
    get_variable("NOSUCH");
    // The expected text must match the program's message letter for letter, including its spelling
    // of the word.
    EXPECT_EQ(report_capture::count("T:LOADING ENVIRONNMENT FILES ...."), 1);
    EXPECT_EQ(report_capture::count("T:LOADING ENVIRONNMENT FILES ....done."), 1);
    EXPECT_EQ(report_capture::count("T:loading configuration file '" + file("config") + "'"), 1);
    EXPECT_EQ(report_capture::count("T:loading configuration file '" + file("site") + "'"), 1);
    // The condition of the installation file found WINDOWS undefined.
    std::vector<std::string> errors = report_capture::with("E:");
    // Exactly one error is expected. The /if lines of the site and user files find their variables
    // defined, so a second error would mean that WINDOWS or PC was set too late for them.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("line 7, unknown variable : "), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find(file("config")), std::string::npos) << errors[0];
}

TEST_F(SampleTree, ValuesLoseTheirTrailingBlanksInTheBase) {
    EXPECT_EQ(value_of(get_variable("SPACED")), "kept inside");
    // The base exists by now because the lookup above loaded it. find_section gives a negative
    // index when the section is missing, so the index is checked before it is cast to unsigned.
    int16_t var = find_section(environ_base, "var");
    ASSERT_GE(var, 0);
    // Entries count from 0: INSTALL_LANG, USER_EDITOR, SHARED, then SPACED as number 3. The entry
    // holds the whole line with name and equals sign; the comment and the three blanks before it
    // are gone, while the blank inside the value stays.
    EXPECT_STREQ(get_message(environ_base, static_cast<uint16_t>(var), 3), "SPACED = kept inside");
}

TEST_F(SampleTree, TheProcessEnvironmentComesFirst) {
    // Both variables must be set before the first lookup, because ENVPATH decides which
    // directories are loaded at all.
    env.set("USER_EDITOR", "vi");
    env.set("ENVPATH", home / "site;" + home.path() + "/config/");
    EXPECT_EQ(value_of(get_variable("USER_EDITOR")), "vi");
    EXPECT_EQ(origin_of("USER_EDITOR"), "from environment");
    // ENVPATH replaces the ENV of every file: extra and user stay out.
    EXPECT_EQ(value_of(get_variable("SHARED")), "from site");
    EXPECT_EQ(get_variable("EXTRA_ONLY"), nullptr);
    EXPECT_EQ(get_variable("USER_PC"), nullptr);
    // A path variable is answered from the process variable with PATH appended to its name, so ENV
    // is read from ENVPATH. The value comes back just as it was set, with its mixed separators and
    // the trailing slash.
    const char* list = get_path_variable("ENV");
    EXPECT_EQ(value_of(list), home / "site;" + home.path() + "/config/");
    char origin[ENV_ORIGIN_SIZE];
    EXPECT_EQ(path_variable_origin(origin, "ENV", list), 0);
    EXPECT_STREQ(origin, "from environment 'ENVPATH'");
    // Only config and site take part in the chain here, so PATH has two parts. The extra and user
    // parts would show up if the ENV of the site file were still followed.
    EXPECT_EQ(value_of(get_path_variable("PATH")), "$TVXHOME/bin;$TVXHOME/site/bin");
}

TEST_F(SampleTree, HomeWithATrailingSeparator) {
    // The origin note is compared in full, so a doubled separator between TVXHOME and config would
    // fail the test.
    env.set("TVXHOME", home.path() + "\\");
    EXPECT_EQ(origin_of("INSTALL_LANG"), from("config", 3));
    // Without this the second check would be answered from the base loaded under the first
    // spelling, and the slash form would not be tested.
    free_environ_base();
    env.set("TVXHOME", home.path() + "/");
    EXPECT_EQ(origin_of("INSTALL_LANG"), from("config", 3));
}

// Freeing the base resets the loading as well: the next miss reads the files from disk again. The
// user file is rewritten in between, so the value "changed" can only come from a second load, and
// the second trace message confirms it.
TEST_F(SampleTree, FreeingTheBaseLoadsAgainOnTheNextMiss) {
    ASSERT_NE(get_variable("SHARED"), nullptr);
    EXPECT_EQ(free_environ_base(), 0);
    EXPECT_EQ(environ_base, nullptr);
    ASSERT_TRUE(write_bytes(file("user"), crlf("[var]\nSHARED = changed\n")));
    EXPECT_EQ(value_of(get_variable("SHARED")), "changed");
    EXPECT_EQ(report_capture::count("T:LOADING ENVIRONNMENT FILES ...."), 2);
}

TEST(NetworkHome, TheChainOfAnInstallationOnAShare) {
    // TVXHOME = \\server\share\...: every file of the chain is found on the
    // share, once each, and every name the lookups give keeps the network
    // name, list elements included.
    network_share share;
    // Checked before anything else, since the paths of the share are of no use unless it is ready.
    ASSERT_TRUE(share.ready());
    // The files are written through the local path, while the program under test gets the network
    // name of the same directory.
    ASSERT_TRUE(write_tree(share.local(), sample_tree));
    test_environment env;
    report_capture reports;
    env.set("TVXHOME", share.unc());
    // Builds the expected note from the network name. The / operator binds tighter than +, so
    // share / directory is joined first and the quotes and file name are added around it.
    auto from = [&](const char* directory, int line) {
        return "from '" + share / directory + "\\environ.cfg' line " + std::to_string(line);
    };
    EXPECT_EQ(value_of(get_variable("SHARED")), "from user");
    EXPECT_EQ(origin_of("SHARED"), from("user", 2));
    EXPECT_EQ(origin_of("SITE_ONLY"), from("site", 3));
    EXPECT_EQ(origin_of("EXTRA_ONLY"), from("extra", 3));
    EXPECT_EQ(origin_of("INSTALL_LANG"), from("config", 3));
    for (const char* directory : {"config", "site"})
        EXPECT_EQ(report_capture::count("T:loading configuration file '" + share / directory +
                                        "\\environ.cfg'"),
                  1)
            << directory;
    // Each element of the list must keep the two leading backslashes of the network name, although
    // doubled separators elsewhere in a path are reduced to one.
    char text[611] = "?PATH";
    EXPECT_EQ(expand_path_text(text, sizeof text), 0);
    EXPECT_EQ(std::string(text),
              share / "bin;" + share / "site\\bin;" + share / "extra\\bin;" + share / "user\\bin");
}

TEST(NetworkHome, TheSiteFileOfAnInstallationOnAShare) {
    // What regtocfg does, natively: the variable goes into the site file on
    // the share, and the chain reads it back from there.
    network_share share;
    ASSERT_TRUE(share.ready());
    const tree_file tree[] = {
        {"config\\environ.cfg", "[path]\nENV = $TVXHOME/client/instsite;$TVXHOME/config\n"},
        {"client\\instsite\\environ.cfg", "[var]\nKEEP = kept\n"},
    };
    ASSERT_TRUE(write_tree(share.local(), tree));
    test_environment env;
    report_capture reports;
    env.set("TVXHOME", share.unc());
    // Nonzero means success here, unlike free_environ_base or expand_path_text, which return 0
    // when they succeed.
    ASSERT_NE(write_site_variable("TVXNET", "on the share"), 0);
    // The whole file is compared to show that the existing entry is untouched and the new one is
    // appended after it. The new entry has no blanks around its equals sign.
    EXPECT_EQ(read_bytes(share.local() + "\\client\\instsite\\environ.cfg"),
              "[var]\r\nKEEP = kept\r\nTVXNET=on the share\r\n");
    EXPECT_EQ(value_of(get_variable("TVXNET")), "on the share");
    EXPECT_EQ(origin_of("TVXNET"), "from '" + share / "client\\instsite\\environ.cfg" + "' line 3");
}

// Small trees for the shapes of the ENV list.
class ShortChain : public ::testing::Test {
  protected:
    // Writes the files and sets TVXHOME but loads nothing; the first lookup afterwards does that.
    // A base from an earlier lookup stays in place, so a test that calls this repeatedly has to
    // free the base itself.
    void load(const char* install, const char* site = nullptr) {
        ASSERT_TRUE(write_bytes(home / "config\\environ.cfg", crlf(install)));
        if (site) {
            // The result is ignored because the directory may be there already when a test calls
            // load more than once.
            plat_mkdir((home / "site").c_str());
            ASSERT_TRUE(write_bytes(home / "site\\environ.cfg", crlf(site)));
        }
        env.set("TVXHOME", home.path());
    }
    // Counts the per-file messages by their fixed beginning, which is 29 characters long including
    // the last blank. The message in capitals about the whole chain does not match, as the
    // comparison respects letter case.
    int loads() const {
        int n = 0;
        for (const std::string& l : report_capture::lines())
            n += l.compare(0, 29, "T:loading configuration file ") == 0;
        return n;
    }
    void SetUp() override {
        plat_mkdir((home / "config").c_str());
    }
    scratch_dir home;
    test_environment env;
    report_capture reports;
};

TEST_F(ShortChain, AListOfOnlyTheInstallationDirectoryLoadsItOnce) {
    // The list names one directory three times, with different separators and with both a
    // semicolon and a blank between elements. The + stands for the value so far; with none it
    // becomes $(TVXNULL). A second merge would add another ";a" to P.
    load("[var]\nX = 1\n[path]\nENV = $TVXHOME/config;$TVXHOME\\config\\ $TVXHOME/config\n"
         "P = +;a\n");
    EXPECT_EQ(value_of(get_path_variable("P")), "$(TVXNULL);a");
    EXPECT_EQ(loads(), 1);
}

TEST_F(ShortChain, ASingleSiteDirectoryLoadsBothFilesOnce) {
    // The installation file gives "a", then the site file extends it to "a;b". In the other order
    // the plain assignment "P = a" would come last and the "b" would be lost.
    load("[path]\nENV = $TVXHOME/site;$TVXHOME/config\nP = a\n", "[path]\nP = +;b\n");
    EXPECT_EQ(value_of(get_path_variable("P")), "a;b");
    EXPECT_EQ(loads(), 2);
}

TEST_F(ShortChain, ADirectoryNamedInAnotherSpellingIsNotMergedAgain) {
    // TVXHOME as given, then the ENV list: each names the installation's
    // config directory (and the site directory) in another letter case or
    // with other separators; each file is merged once, so each `+` chain
    // holds each part once.
    std::string slashed = home.path();
    for (char& c : slashed)
        if (c == '\\')
            c = '/';
    std::string doubled = home.path();
    // The search starts at index 1 and doubles the first backslash found there, so C:\work becomes
    // C:\\work. The path must contain such a backslash, or insert throws.
    doubled.insert(doubled.find('\\', 1), "\\");
    const struct {
        std::string home;
        const char* list;
        const char* chain; // P after the merge
        int loads;
    } cases[] = {
        {home.path(), "$TVXHOME/CONFIG", "$(TVXNULL);a", 1},
        {home.path(), "$TVXHOME/Config/", "$(TVXNULL);a", 1},
        {slashed, "$TVXHOME/config", "$(TVXNULL);a", 1},
        {slashed + "/", "$TVXHOME\\config", "$(TVXNULL);a", 1},
        {doubled, "$TVXHOME/config", "$(TVXNULL);a", 1},
        {home.path(), "$TVXHOME/site;$TVXHOME/CONFIG", "$(TVXNULL);a;b", 2},
        {home.path(), "$TVXHOME/SITE;$TVXHOME/site;$TVXHOME/config", "$(TVXNULL);a;b", 2},
        {slashed, "$TVXHOME/Site;$TVXHOME/site/;$TVXHOME//config", "$(TVXNULL);a;b", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.home + " with ENV = " + c.list);
        // The site file is written for each case, but it is merged only when the list names its
        // directory. The rows without it expect one load and no ";b".
        load((std::string("[path]\nENV = ") + c.list + "\nP = +;a\n").c_str(), "[path]\nP = +;b\n");
        // Must follow load, which sets TVXHOME to the plain path and would overwrite the spelling
        // of this case.
        env.set("TVXHOME", c.home);
        // The base and the captured messages of the previous case would otherwise answer the
        // lookup and inflate the count.
        free_environ_base();
        report_capture::lines().clear();
        EXPECT_EQ(value_of(get_path_variable("P")), c.chain);
        EXPECT_EQ(loads(), c.loads);
    }
}

TEST_F(ShortChain, AnInstallationFileWithoutVarHasNoConditionVariables) {
    // The condition variables are kept in the [var] section of the installation file. With no such
    // section there is nowhere to put them, and lookups of them miss although the load itself
    // succeeds, as the non-null base shows.
    load("[path]\nENV = $TVXHOME/config\n");
    EXPECT_EQ(get_variable("WINDOWS"), nullptr);
    EXPECT_EQ(get_variable("PC"), nullptr);
    EXPECT_NE(environ_base, nullptr);
}

TEST_F(ShortChain, TheConditionVariablesAreNeverStored) {
    load("[var]\nX = 1\n[path]\nENV = $TVXHOME/config\n");
    ASSERT_NE(get_variable("WINDOWS"), nullptr);
    std::string copy = home / "stored.cfg";
    // Storing under a name that no file of the chain has gives an empty file, and storing under
    // the installation file's own name gives back its original text. In neither case do WINDOWS
    // and PC appear, although the lookup above finds them in the base.
    ASSERT_EQ(store_messages(environ_base, copy.c_str()), 0);
    EXPECT_EQ(read_bytes(copy), "");
    ASSERT_EQ(store_messages(environ_base, (home / "config\\environ.cfg").c_str()), 0);
    EXPECT_EQ(read_bytes(home / "config\\environ.cfg"),
              crlf("[var]\nX = 1\n[path]\nENV = $TVXHOME/config\n"));
}

// --- Fatal loading, in child processes --------------------------------------

TVX_CHILD(lookup_miss) {
    if (std::getenv("TVX_T_NO_HOME"))
        plat_unsetenv("TVXHOME");
    // An ENVPATH inherited from the parent would replace the ENV of the files and bypass the cases
    // that test a missing or broken list.
    plat_unsetenv("ENVPATH");
    // An undefined name forces a load. A fatal case ends the process inside this call, so the word
    // printed below proves that loading came through.
    get_variable("NOSUCH");
    std::printf("loaded\n");
}

TEST(LoadingFails, WithoutTvxhome) {
    // A child process is needed because a failed load ends the whole process with
    // TVX_FATAL_STATUS, which would stop the test program too. The empty output shows that the
    // lookup did not return.
    plat_run_result r = run_child("lookup_miss", {"TVX_T_NO_HOME=1"});
    EXPECT_EQ(r.status, TVX_FATAL_STATUS);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, stream_text("The environment variable 'TVXHOME' is not defined\n\n"));
}

TEST(LoadingFails, WithoutTheInstallationFile) {
    scratch_dir home;
    // The directory exists but is empty, so the installation file itself is what is missing.
    // Unlike a listed directory without a file, this is fatal.
    plat_run_result r = run_child("lookup_miss", {"TVXHOME=" + home.path()});
    EXPECT_EQ(r.status, TVX_FATAL_STATUS);
    EXPECT_EQ(r.err, stream_text("Error loading '" + home / "config\\environ.cfg" + "'\n\n"));
}

TEST(LoadingFails, WithoutEnv) {
    scratch_dir home;
    const tree_file tree[] = {{"config\\environ.cfg", "[var]\nX = 1\n"}};
    ASSERT_TRUE(write_tree(home.path(), tree));
    // The installation file loads, but without an ENV there is no list to follow. The failed
    // expansion of ?ENV is reported first, then the loading as a whole.
    plat_run_result r = run_child("lookup_miss", {"TVXHOME=" + home.path()});
    EXPECT_EQ(r.status, TVX_FATAL_STATUS);
    EXPECT_EQ(r.err, stream_text("Undefined path : '?ENV'\nError loading 'environ.cfg' files\n\n"));
}

TEST(LoadingFails, WhenASiteFileIsBroken) {
    scratch_dir home;
    // The site line has no equals sign, so it is not a valid entry of [var]. A file that exists
    // but cannot be parsed stops the program, whereas an absent one is passed over.
    const tree_file tree[] = {
        {"config\\environ.cfg", "[path]\nENV = $TVXHOME/site $TVXHOME/config\n"},
        {"site\\environ.cfg", "[var]\nno parameter here\n"},
    };
    ASSERT_TRUE(write_tree(home.path(), tree));
    plat_run_result r = run_child("lookup_miss", {"TVXHOME=" + home.path()});
    EXPECT_EQ(r.status, TVX_FATAL_STATUS);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("fatal error loading file"), std::string::npos) << r.err;
}

TEST(LoadingFails, NotWhenAListedDirectoryHasNoFile) {
    scratch_dir home;
    const tree_file tree[] = {
        {"config\\environ.cfg", "[path]\nENV = $TVXHOME/a $TVXHOME/b $TVXHOME/config\n"},
    };
    ASSERT_TRUE(write_tree(home.path(), tree));
    plat_run_result r = run_child("lookup_miss", {"TVXHOME=" + home.path()});
    // Directories a and b do not exist at all, which is a normal state for a list of optional
    // places: status 0 and nothing on the error stream.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, stream_text("loaded\n"));
    EXPECT_EQ(r.err, "");
}

// --- The work zone, each case in a fresh process ------------------------------

// Children start by removing the variables named in TVX_T_UNSET (a comma
// list): an empty value does not remove a variable on every platform.
void unset_listed() {
    const char* listed = std::getenv("TVX_T_UNSET");
    if (!listed)
        return;
    std::string names = listed;
    std::size_t begin = 0;
    while (begin <= names.size()) {
        // Empty entries are skipped by the length test below. For "A,,B" the loop removes A,
        // passes the empty name at index 2, removes B, and ends when begin reaches 5, past the
        // size of 4.
        std::size_t end = names.find(',', begin);
        if (end == std::string::npos)
            end = names.size();
        if (end > begin)
            plat_unsetenv(names.substr(begin, end - begin).c_str());
        begin = end + 1;
    }
}

// Prints the value of TMP, its origin note and, with TVX_T_TWICE, a second
// lookup after the zone and counter files were spoiled and the directory
// removed (a second lookup reads neither and recreates the directory).
TVX_CHILD(temp_dir) {
    // Has to run before the first lookup, which reads the zone variables and may load the chain.
    unset_listed();
    if (std::getenv("TVX_T_VERBOSE"))
        set_verbose(1);
    const char* first = get_variable("TMP");
    std::printf("TMP=%s\n", first ? first : "(undefined)");
    if (!first)
        return;
    char origin[ENV_ORIGIN_SIZE];
    variable_origin(origin, "TMP", first);
    std::printf("origin=%s\n", origin);
    if (std::getenv("TVX_T_TWICE")) {
        // Copied now, so that the path used for the removal and the final check does not depend on
        // the storage behind the returned pointer.
        std::string directory = first;
        write_bytes(std::getenv("TVX_T_ZONE_FILE"), "spoiled\r\n");
        write_bytes(std::getenv("TVX_T_COUNTER"), "spoiled\r\n");
        // Works because nothing has been put into the directory, as rmdir removes empty ones only.
        plat_rmdir(directory.c_str());
        const char* second = get_variable("TMP");
        std::printf("again=%s\n", second ? second : "(undefined)");
        std::printf("kind=%d\n", static_cast<int>(plat_file_kind(directory.c_str())));
    }
}

class WorkZone : public ::testing::Test {
  protected:
    // The zone directory starts empty, so each test begins without a zone number. The counter
    // holds hexadecimal 1f, which makes 00000020 the next number. The tmp\deep directory is not
    // made here: the lookup has to create every level of it.
    void SetUp() override {
        const tree_file tree[] = {
            {"home\\config\\environ.cfg", "[var]\nX = 1\n[path]\nENV = $TVXHOME/config\n"},
            {"zone", nullptr},
            {"conf\\workzone.num", "0000001f\n"},
        };
        ASSERT_TRUE(write_tree(root.path(), tree));
    }
    std::string zone_file() const {
        return root / "zone\\workzone.num";
    }
    std::string counter() const {
        return root / "conf\\workzone.num";
    }
    // The expected directory in backslash form, although TVXTMP is passed with forward slashes.
    std::string temp(const char* number) const {
        return root / "tmp\\deep\\" + number;
    }
    // The usual variables of a zone, with `more` replacing or adding
    // entries; "NAME=" removes the variable in the child.
    std::vector<std::string> variables(std::vector<std::string> more = {}) const {
        std::vector<std::string> all = {
            "TVXHOME=" + root / "home",       "TVXZONE=" + root / "zone",
            "TVXCONF=" + root / "conf",       "TVXTMP=" + root.path() + "/tmp/deep",
            "TVX_T_ZONE_FILE=" + zone_file(), "TVX_T_COUNTER=" + counter(),
        };
        std::string unset;
        for (const std::string& m : more) {
            // The equals sign stays part of the name, so "TVXTMP=" does not also match
            // "TVXTMPDIR=...". Each entry must contain one: without it npos + 1 is 0, the name is
            // empty, and every entry gathered so far would be dropped.
            std::string name = m.substr(0, m.find('=') + 1);
            std::vector<std::string> kept;
            for (const std::string& a : all)
                if (a.compare(0, name.size(), name) != 0)
                    kept.push_back(a);
            all = kept;
            // An entry that ends at its equals sign is a removal. "TVXZONE=" and "TVXHOME="
            // together give "TVXZONE,TVXHOME", which the child receives in TVX_T_UNSET and handles
            // in unset_listed.
            if (m.size() == name.size())
                unset += (unset.empty() ? "" : ",") + name.substr(0, name.size() - 1);
            else
                all.push_back(m);
        }
        if (!unset.empty())
            all.push_back("TVX_T_UNSET=" + unset);
        return all;
    }
    scratch_dir root;
};

TEST_F(WorkZone, ANewZoneTakesTheNextNumberAndKeepsIt) {
    // The counter is 1f, so the new number is 20 in hexadecimal, written with eight digits. It
    // goes into both the counter and the zone file and names the directory under TVXTMP.
    plat_run_result r = run_child("temp_dir", variables());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, stream_text("TMP=" + temp("00000020") + "\norigin=set by program\n"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_bytes(counter()), "00000020\r\n");
    EXPECT_EQ(read_bytes(zone_file()), "00000020\r\n");
    EXPECT_EQ(plat_file_kind(temp("00000020").c_str()), PLAT_DIRECTORY);

    // The next process of the zone reads its number; the counter stays.
    ASSERT_EQ(plat_rmdir(temp("00000020").c_str()), 0);
    r = run_child("temp_dir", variables());
    EXPECT_EQ(r.out, stream_text("TMP=" + temp("00000020") + "\norigin=set by program\n"));
    EXPECT_EQ(read_bytes(counter()), "00000020\r\n");
    EXPECT_EQ(plat_file_kind(temp("00000020").c_str()), PLAT_DIRECTORY);
}

TEST(NetworkWorkZone, TheZoneAndItsDirectoryOnAShare) {
    network_share share;
    ASSERT_TRUE(share.ready());
    const tree_file tree[] = {
        {"home\\config\\environ.cfg", "[var]\nX = 1\n[path]\nENV = $TVXHOME/config\n"},
        {"zone", nullptr},
        {"conf\\workzone.num", "0000001f\n"},
    };
    ASSERT_TRUE(write_tree(share.local(), tree));
    std::string slashed = share.unc();
    for (char& c : slashed)
        if (c == '\\')
            c = '/';
    // TVXCONF and TVXTMP use forward slashes, and TVXTMP also has a double separator inside and
    // one at its end. The resulting name must be in backslash form with single separators, except
    // for the two at the start of the network name.
    plat_run_result r = run_child(
        "temp_dir", {"TVXHOME=" + share / "home", "TVXZONE=" + share / "zone",
                     "TVXCONF=" + slashed + "/conf", "TVXTMP=" + slashed + "//tmp/deep/"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string directory = share / "tmp\\deep\\00000020";
    EXPECT_EQ(r.out, stream_text("TMP=" + directory + "\norigin=set by program\n"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_bytes(share.local() + "\\conf\\workzone.num"), "00000020\r\n");
    EXPECT_EQ(read_bytes(share.local() + "\\zone\\workzone.num"), "00000020\r\n");
    EXPECT_EQ(plat_file_kind((share.local() + "\\tmp\\deep\\00000020").c_str()), PLAT_DIRECTORY);
}

TEST_F(WorkZone, ASecondLookupReadsNothingAgain) {
    // Between the lookups the child overwrites both files with text that is no number. The same
    // path comes back, and the counter still reads "spoiled", so it was neither read nor written
    // again. The directory that was removed is there once more.
    plat_run_result r = run_child("temp_dir", variables({"TVX_T_TWICE=1"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, stream_text("TMP=" + temp("00000020") + "\norigin=set by program\nagain=" +
                                 temp("00000020") + "\nkind=2\n"));
    EXPECT_EQ(read_bytes(counter()), "spoiled\r\n");
}

TEST_F(WorkZone, CounterValues) {
    const struct {
        const char* counter;
        const char* number;
    } cases[] = {
        {"zz\n", "00000001"},
        {"\n", "00000001"},
        {"ffffffff\n", "00000000"},
        {"  0x9\n", "0000000a"},
        {"12ab junk\nsecond line\n", "000012ac"},
    };
    // The counter is read as a hexadecimal number up to the first character that does not fit, and
    // one is added. Leading blanks and 0x are accepted, so "  0x9" gives a; "12ab junk" gives
    // 12ac; text without a number counts as 0 and gives 1; ffffffff wraps round to 0.
    for (const auto& c : cases) {
        ASSERT_TRUE(write_bytes(counter(), crlf(c.counter)));
        // A zone file left by the previous case would supply its own number, and the counter of
        // this case would not be used.
        plat_remove(zone_file().c_str());
        plat_run_result r = run_child("temp_dir", variables());
        EXPECT_EQ(r.out, stream_text("TMP=" + temp(c.number) + "\norigin=set by program\n"))
            << c.counter;
        EXPECT_EQ(read_bytes(zone_file()), std::string(c.number) + "\r\n");
        // Eight digits and the line end make ten characters. What follows them in a counter that
        // was longer before is not compared.
        EXPECT_EQ(read_bytes(counter()).substr(0, 10), std::string(c.number) + "\r\n");
    }
}

TEST_F(WorkZone, WhereTmpComesFrom) {
    // One lookup of TMP: what the child prints, on which stream, and the
    // counter that it leaves.
    const struct {
        const char* what;
        tree_file zone; // written before the lookup (a null path: none)
        std::vector<std::string> more;
        std::string out;
        std::string err;
        const char* missing; // a path that the lookup leaves missing, or null
    } cases[] = {
        {"a zone file gives its number as text",
         {"zone\\workzone.num", "0000abcd  \n"},
         {},
         "TMP=" + temp("0000abcd") + "\norigin=set by program\n",
         "",
         nullptr},
        // A `$$` in TVXZONE leaves a `$` in the expanded name, which must
        // not be expanded again: the zone file is tested under that name.
        {"the zone file is tested under its expanded name",
         {"zone$1\\workzone.num", "0000abcd\n"},
         {"TVXZONE=" + root / "zone$$1"},
         "TMP=" + temp("0000abcd") + "\norigin=set by program\n",
         "",
         nullptr},
        {"TVXTMPDIR wins untested",
         {nullptr, nullptr},
         {"TVXTMPDIR=" + root / "not\\there", "TVXZONE=", "TVXHOME="},
         "TMP=" + root / "not\\there" + "\norigin=from environment variable TVXTMPDIR\n",
         "",
         "not\\there"},
        {"a TVXTMP that leads back to TMP leaves it undefined",
         {nullptr, nullptr},
         {"TVXTMP=$TMP/x"},
         "TMP=(undefined)\n",
         "Undefined variable : '$TMP'\n",
         nullptr},
    };
    // Nothing is cleaned up between the cases. The zone file written by the first is still present
    // in the last, where TVXZONE has its usual value again. The last case also ends normally with
    // status 0: a loop through TMP is reported as an undefined variable and is not fatal.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.zone.path != nullptr) {
            ASSERT_TRUE(write_tree_file(root.path(), c.zone));
        }
        plat_run_result r = run_child("temp_dir", variables(c.more));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, stream_text(c.out));
        EXPECT_EQ(r.err, stream_text(c.err));
        if (c.zone.path != nullptr) {
            // Using a zone file must not rewrite it; even the trailing blanks of the first case
            // stay in place, although they are left out of the directory name.
            EXPECT_EQ(read_bytes(root / c.zone.path), crlf(c.zone.text));
        }
        if (c.missing != nullptr) {
            // TVXTMPDIR is taken as it is: the lookup does not create the directory or complain
            // that it is missing.
            EXPECT_EQ(plat_file_kind((root / c.missing).c_str()), PLAT_MISSING);
        }
        // None of the cases takes a new number, so the counter still has its starting value after
        // each one.
        EXPECT_EQ(read_bytes(counter()), "0000001f\r\n");
    }
}

TVX_CHILD(temp_dir_late) {
    unset_listed();
    plat_unsetenv("TVXTMP");
    const char* first = get_variable("TMP");
    std::printf("first=%s\n", first ? first : "(undefined)");
    // Set in the same process, after a lookup has failed, to show that an undefined result is not
    // remembered and the next lookup works it out afresh.
    plat_setenv("TVXTMP", std::getenv("TVX_T_TMP"));
    const char* second = get_variable("TMP");
    std::printf("second=%s\n", second ? second : "(undefined)");
}

TEST_F(WorkZone, WithoutTvxtmpTmpIsUndefinedAndComputedAgainLater) {
    plat_run_result r =
        run_child("temp_dir_late", variables({"TVX_T_TMP=" + root.path() + "/tmp/deep"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, stream_text("first=(undefined)\nsecond=" + temp("00000020") + "\n"));
    // The message appears once, from the first lookup. The counter ends at 20, so both lookups
    // together used up a single number.
    EXPECT_EQ(r.err, stream_text("Undefined variable : '$TVXTMP'\n"));
    EXPECT_EQ(read_bytes(counter()), "00000020\r\n");
}

TEST_F(WorkZone, WithoutTvxconfTheCounterLiesUnderTvxhome) {
    std::string home_counter = root / "home\\client\\tvxconf\\workzone.num";
    const tree_file tree[] = {{"home\\client\\tvxconf\\workzone.num", "00000041\n"}};
    ASSERT_TRUE(write_tree(root.path(), tree));
    // Verbose mode adds messages to the standard output, which is why the expected parts are
    // searched for and not compared as a whole. The counter under TVXHOME goes from 41 to 42 in
    // hexadecimal, and the one in conf stays as it was.
    plat_run_result r = run_child("temp_dir", variables({"TVXCONF=", "TVX_T_VERBOSE=1"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(stream_text("Undefined variable : '$TVXCONF'\n"
                                     "Undefined_TVXCONF\\workzone.num expansion error : -43\n")),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(stream_text("TMP=" + temp("00000042") + "\n")), std::string::npos);
    EXPECT_EQ(read_bytes(home_counter), "00000042\r\n");
    EXPECT_EQ(read_bytes(counter()), "0000001f\r\n");
}

TVX_CHILD(lower_case_tmp) {
    unset_listed();
    const char* lower = get_variable("tmp");
    const char* platform = plat_getenv("tmp");
    // Compares the pointers, not the texts: the lookup must pass on exactly what the platform
    // returns. Two null pointers also count as the same.
    std::printf("%s\n", lower == platform ? "same" : "different");
    std::printf("%s\n", lower ? lower : "(undefined)");
}

TEST_F(WorkZone, LowerCaseTmpIsThePlatformsOwnVariable) {
    std::string special = root / "special";
    plat_run_result r =
        run_child("lower_case_tmp", variables({"TVXTMPDIR=" + special, "tmp=lower"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, 4), "same");
    EXPECT_EQ(r.out.find(special), std::string::npos);
}

TVX_CHILD(temp_dir_after_load) {
    unset_listed();
    // Loads the chain while TVXHOME is still defined. Removed earlier, it would make the load
    // itself fail with a different message, and the search for the counter would not be reached.
    get_variable("NOSUCH");
    plat_unsetenv("TVXHOME");
    get_variable("TMP");
    std::printf("returned\n");
}

TEST_F(WorkZone, EachFatalCaseEndsTheProcess) {
    // An ordinary file where a directory is needed: no directory can be created beneath it, which
    // the last case relies on.
    ASSERT_TRUE(write_bytes(root / "afile", "x"));
    const struct {
        const char* child;
        std::vector<std::string> more;
        std::string err;
        // Runs right before the child, after the counter and zone file have been put back to their
        // starting state.
        std::function<void()> prepare;
    } cases[] = {
        {"temp_dir",
         {"TVXZONE="},
         "Undefined variable : '$TVXZONE'\nTVXZONE is not defined\n\n",
         [] {}},
        {"temp_dir",
         {},
         "Error reading '" + zone_file() + "' file\n\n",
         [this] { write_bytes(zone_file(), ""); }},
        {"temp_dir",
         {},
         "Error reading '" + counter() + "' file\n\n",
         [this] { plat_remove(counter().c_str()); }},
        {"temp_dir",
         {},
         "Error reading '" + counter() + "' file\n\n",
         [this] { write_bytes(counter(), ""); }},
        {"temp_dir_after_load",
         {"TVXCONF="},
         "Undefined variable : '$TVXCONF'\nUndefined variable : '$TVXHOME'\n"
         "TVXHOME is not defined\n\n",
         [] {}},
        {"temp_dir",
         {"TVXZONE=" + root / "nozone"},
         "Error creating '" + root / "nozone\\workzone.num" + "' file\n\n",
         [] {}},
        {"temp_dir",
         {"TVXTMP=" + root / "afile\\tmp"},
         "Could not create temporary directory '" + root / "afile\\tmp\\00000020" + "'\n",
         [] {}},
    };
    for (const auto& c : cases) {
        // Earlier cases delete or empty the counter, so it is restored each time. This has to come
        // before prepare, which would otherwise have its damage undone.
        ASSERT_TRUE(write_bytes(counter(), "0000001f\r\n"));
        plat_remove(zone_file().c_str());
        c.prepare();
        plat_run_result r = run_child(c.child, variables(c.more));
        EXPECT_EQ(r.status, TVX_FATAL_STATUS) << c.err;
        EXPECT_EQ(r.out, "") << c.err;
        EXPECT_EQ(r.err, stream_text(c.err));
    }
}

// TMP with one write of the work-zone files failing: TVX_T_FAULT is
// "write", "close" or "full" and TVX_T_FAULT_FILE the end of the file's
// path.
TVX_CHILD(temp_dir_failing_write) {
    unset_listed();
    std::string kind = std::getenv("TVX_T_FAULT");
    const char* file = std::getenv("TVX_T_FAULT_FILE");
    // The faults must be set up before the lookup, and the object has to stay alive while it runs,
    // so it is declared at function level.
    file_faults faults;
    if (kind == "full")
        faults.disk_full(file, 0);
    else
        faults.fail(kind == "close" ? FAULT_CLOSE : FAULT_WRITE, file, EIO);
    const char* tmp = get_variable("TMP");
    std::printf("TMP=%s\n", tmp ? tmp : "(undefined)");
}

TEST_F(WorkZone, AZoneFileOrCounterThatCouldNotBeWrittenIsAFailure) {
    // A zone file without its number is no zone: the failure is fatal and
    // leaves no zone file; the next process makes the zone anew.
    const struct {
        const char* fault;
        bool zone;
        std::string err;
    } cases[] = {
        {"full", true, "Error creating '" + zone_file() + "' file\n\n"},
        {"write", true, "Error creating '" + zone_file() + "' file\n\n"},
        {"close", true, "Error creating '" + zone_file() + "' file\n\n"},
        {"write", false, "Error writing '" + counter() + "' file\n\n"},
        {"close", false, "Error writing '" + counter() + "' file\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err + c.fault);
        ASSERT_TRUE(write_bytes(counter(), "0000001f\r\n"));
        plat_remove(zone_file().c_str());
        // Both files are called workzone.num, so the fault is given the directory as well to hit
        // just one of them.
        plat_run_result r =
            run_child("temp_dir_failing_write",
                      variables({std::string("TVX_T_FAULT=") + c.fault,
                                 std::string("TVX_T_FAULT_FILE=") +
                                     (c.zone ? "zone\\workzone.num" : "conf\\workzone.num")}));
        EXPECT_EQ(r.status, TVX_FATAL_STATUS);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, stream_text(c.err));
        // This holds after a failed counter write as well: a zone file must not be left behind
        // unless the number was recorded everywhere.
        EXPECT_EQ(plat_file_kind(zone_file().c_str()), PLAT_MISSING);
        // A new process without faults must recover by itself. Only the size of the zone file is
        // checked, eight digits plus the line end; which number it gets is left open here.
        r = run_child("temp_dir", variables());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_bytes(zone_file()).size(), 10u);
    }
}

// --- The global parameter and catalog bases -----------------------------------

class GlobalBases : public ::testing::Test {
  protected:
    // XP1 and XP2 are plain variables used as $XP1 and $XP2, while XCPATH serves the path variable
    // ?XC. A is defined in both parameter files to show which one wins.
    void SetUp() override {
        const tree_file tree[] = {
            {"home\\config\\environ.cfg", "[path]\nENV = $TVXHOME/config\n"},
            {"p1\\params.cfg", "[sec]\nA = one  # note\nB = 1\n"},
            {"p2\\params.cfg", "[sec]\nA = two\nC = 2\n"},
            {"p2\\cat.msg", "[msgs]\nfirst\nsecond\n"},
        };
        ASSERT_TRUE(write_tree(root.path(), tree));
        env.set("TVXHOME", root / "home");
        env.set("XP1", root / "p1");
        env.set("XP2", root / "p2");
        env.set("XCPATH", root / "p1;" + root / "p2");
    }
    // Both bases are global and would carry over into the next test. The calls are made whatever
    // the test has loaded, so they also run when there is no base.
    void TearDown() override {
        free_param_base();
        free_catalog_base();
    }
    scratch_dir root;
    test_environment env;
    report_capture reports;
};

TEST_F(GlobalBases, ParametersLoadAlongTheListFirstDirectoryLast) {
    EXPECT_EQ(load_param_base("params.cfg", "$XP1;$XP2"), 0);
    // The list is loaded from its last directory to its first, so p1 overrides the A of p2, while
    // C is found only in p2. The two blanks before the comment are kept here, in contrast to the
    // environment base, which drops them.
    EXPECT_EQ(value_of(param_lookup("sec", "A")), "one  ");
    EXPECT_EQ(value_of(param_lookup("sec", "B")), "1");
    EXPECT_EQ(value_of(param_lookup("sec", "C")), "2");
    EXPECT_EQ(param_lookup("sec", "Z"), nullptr);
    EXPECT_EQ(param_lookup("other", "A"), nullptr);
    EXPECT_EQ(free_param_base(), 0);
    EXPECT_EQ(param_base, nullptr);
    EXPECT_EQ(param_lookup("sec", "A"), nullptr);

    // An empty file name is accepted and loads nothing. An undefined variable in either argument
    // gives -1. Both leave the base null, unlike a file that is found nowhere, which gives a base
    // without sections.
    EXPECT_EQ(load_param_base("", "$XP1"), 0);
    EXPECT_EQ(param_base, nullptr);
    EXPECT_EQ(load_param_base("params.cfg", "$NOSUCH"), -1);
    EXPECT_EQ(load_param_base("$NOSUCH", "$XP1"), -1);
    EXPECT_EQ(param_base, nullptr);
    // Found nowhere: an empty base.
    EXPECT_EQ(load_param_base("none.cfg", "$XP1"), 0);
    ASSERT_NE(param_base, nullptr);
    EXPECT_EQ(section_count(param_base), 0);
}

TEST_F(GlobalBases, PathMessagesSkipEmptyItems) {
    // The list ends in a semicolon, which leaves an empty item, and p2 carries a trailing
    // backslash. Neither may stop p1 and p2 from being read.
    std::string list = root / "p1;" + root / "p2\\;";
    message_base* base = load_path_messages(nullptr, list.c_str(), "params.cfg");
    ASSERT_NE(base, nullptr);
    int16_t sec = find_section(base, "sec");
    ASSERT_GE(sec, 0);
    EXPECT_EQ(value_of(get_parameter(base, static_cast<uint16_t>(sec), "A")), "one  ");
    EXPECT_EQ(value_of(get_parameter(base, static_cast<uint16_t>(sec), "C")), "2");
    // The base was started from null and belongs to the test; it is not one of the global bases,
    // so TearDown does not free it.
    free_messages(base);
}

TEST_F(GlobalBases, TheCatalogResolvesItsFileAlongAPathVariable) {
    // The first directory of XCPATH has no cat.msg, so the search goes on to the second. Messages
    // are numbered from 0, and an index past the last one gives null.
    EXPECT_EQ(load_catalog_base("cat.msg", "?XC"), 0);
    EXPECT_EQ(value_of(catalog_lookup("msgs", 0)), "first");
    EXPECT_EQ(value_of(catalog_lookup("msgs", 1)), "second");
    EXPECT_EQ(catalog_lookup("msgs", 2), nullptr);
    EXPECT_EQ(catalog_lookup("other", 0), nullptr);
    EXPECT_EQ(free_catalog_base(), 0);
    EXPECT_EQ(catalog_lookup("msgs", 0), nullptr);

    // A missing catalog is an error and leaves no base, whereas a missing parameter file gives an
    // empty one.
    EXPECT_EQ(load_catalog_base("none.msg", "?XC"), -1);
    EXPECT_EQ(catalog_base, nullptr);
    EXPECT_EQ(load_catalog_base(std::string(300, 'n').c_str(), std::string(83, 'd').c_str()), -1);
    // A plain directory is accepted in place of a path variable, and the failed attempts before it
    // do not prevent a later load.
    EXPECT_EQ(load_catalog_base("cat.msg", (root / "p2").c_str()), 0);
    EXPECT_EQ(value_of(catalog_lookup("msgs", 0)), "first");
}

} // namespace
