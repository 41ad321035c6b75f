// The platform's write of a whole file through a temporary file under the
// target's lock: what it leaves (the new file, nothing beside it), the
// leftovers of a stopped run that it clears and the files it never
// touches, a read-only target and a foreign lock file refused, a lock
// held by another process waited for and then refused, and each failure
// named with its cause.
#include "platform/platform.h"
#include "tests/support/file_faults.h"
#include "tests/support/support.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

namespace {

struct replace_fixture : ::testing::Test {
    scratch_dir dir;
    std::string target = dir / "SITE.CFG";
    plat_write_failure failure = {PLAT_WRITE_DONE, 0, "", ""};
    int replace(const std::string& bytes) {
        return plat_replace_with(target.c_str(), "wb", bytes, &failure);
    }
};

TEST_F(replace_fixture, WritesTheWholeFileAndLeavesNothingBeside) {
    for (const char* bytes : {"first\r\n", "", "second, longer\r\n"}) {
        EXPECT_EQ(replace(bytes), 0);
        EXPECT_EQ(read_bytes(target), bytes);
        EXPECT_EQ(list_names(dir.path()), std::vector<std::string>{"SITE.CFG"});
    }
}

TEST_F(replace_fixture, ClearsWhatAStoppedRunLeftAndNothingElse) {
    // A process number that no process has (Windows numbers are multiples
    // of 4, POSIX ones stay far below): its files are leftovers.
    const std::string gone = "SITE.CFG.tvx-999999999-3.tmp";
    const std::vector<std::string> foreign = {"AUTOEXEC.TMP", "SITE.CFG.tvx-x-1.tmp",
                                              "SITE.CFG.tvx-999999999-1.bak",
                                              "OTHER.CFG.tvx-999999999-1.tmp", "messages.tmp"};
    ASSERT_TRUE(write_bytes(target, "old\r\n"));
    ASSERT_TRUE(write_bytes(dir / gone, "half a fi"));
    // A lock file that nobody holds, of a run that was stopped.
    ASSERT_TRUE(write_bytes(target + PLAT_LOCK_SUFFIX, "tvx lock 999999999\r\n"));
    for (const std::string& name : foreign)
        ASSERT_TRUE(write_bytes(dir / name, "not ours"));

    EXPECT_EQ(replace("new\r\n"), 0);
    EXPECT_EQ(read_bytes(target), "new\r\n");
    std::vector<std::string> expected = foreign;
    expected.push_back("SITE.CFG");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(list_names(dir.path()), expected);
    for (const std::string& name : foreign)
        EXPECT_EQ(read_bytes(dir / name), "not ours") << name;
}

TEST_F(replace_fixture, RefusesAReadOnlyTargetAndAForeignLockFile) {
    ASSERT_TRUE(write_bytes(target, "old\r\n"));
    ASSERT_EQ(plat_chmod(target.c_str(), PLAT_MODE_READ), 0);
    EXPECT_EQ(replace("new\r\n"), EROFS);
    EXPECT_EQ(failure.stage, PLAT_WRITE_REFUSED);
    EXPECT_EQ(failure.file, target);
    EXPECT_EQ(plat_write_failure_text(failure), "it is read-only");
    EXPECT_EQ(plat_last_write_failure().file, target);
    ASSERT_EQ(plat_chmod(target.c_str(), PLAT_MODE_READ | PLAT_MODE_WRITE), 0);
    EXPECT_EQ(read_bytes(target), "old\r\n");

    std::string lock = target + PLAT_LOCK_SUFFIX;
    ASSERT_TRUE(write_bytes(lock, "a file of someone else"));
    EXPECT_EQ(replace("new\r\n"), EEXIST);
    EXPECT_EQ(failure.stage, PLAT_WRITE_LOCK);
    EXPECT_EQ(plat_write_failure_text(failure),
              lock + " is in the way of its lock and is not the suite's");
    EXPECT_EQ(read_bytes(lock), "a file of someone else");
    EXPECT_EQ(read_bytes(target), "old\r\n");
    EXPECT_EQ(list_names(dir.path()), (std::vector<std::string>{"SITE.CFG", "SITE.CFG.tvx-lock"}));
}

TEST_F(replace_fixture, NamesEachFailureWithItsCause) {
    const struct {
        const char* what;
        staged_fault fault;
        int stage;
        const char* text; // '*' stands for the temporary file's name
    } cases[] = {
        {"a full disk",
         {FAULT_DISK_FULL, ".tmp", ENOSPC, 0, 3},
         PLAT_WRITE_CONTENT,
         "the disk is full"},
        {"the temporary file not made",
         {FAULT_OPEN, ".tmp", EACCES, 1, 0},
         PLAT_WRITE_CREATE,
         "the temporary file * cannot be made: "},
        {"a failing close", {FAULT_CLOSE, ".tmp", EIO, 1, 0}, PLAT_WRITE_CONTENT, ""},
        {"the replacement refused",
         {FAULT_REPLACE, "SITE.CFG", EACCES, 1, 0},
         PLAT_WRITE_REPLACE,
         "the new file cannot take its place: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(write_bytes(target, "old\r\n"));
        int rc;
        {
            file_faults faults;
            faults.stage(c.fault);
            rc = replace("new content\r\n");
            EXPECT_TRUE(faults.hit());
        }
        EXPECT_EQ(rc, c.fault.error);
        EXPECT_EQ(failure.stage, c.stage);
        EXPECT_EQ(failure.error, c.fault.error);
        std::string text = plat_write_failure_text(failure);
        std::string expected = c.text;
        if (expected.empty() || expected.back() == ' ')
            expected += std::strerror(c.fault.error);
        std::size_t star = expected.find('*');
        if (star != std::string::npos)
            expected.replace(star, 1, failure.file);
        EXPECT_EQ(text, expected);
        if (c.stage == PLAT_WRITE_CREATE) {
            EXPECT_EQ(failure.file.compare(0, target.size() + 5, target + ".tvx-"), 0)
                << failure.file;
        }
        EXPECT_EQ(read_bytes(target), "old\r\n");
        EXPECT_EQ(list_names(dir.path()), std::vector<std::string>{"SITE.CFG"});
    }
}

TEST_F(replace_fixture, TakesItsOwnLockAgain) {
    // A writer that holds the lock around its read calls writers that take
    // it again; the lock goes with the last release.
    ASSERT_EQ(plat_lock_file(target.c_str(), &failure), 0);
    EXPECT_EQ(replace("inner\r\n"), 0);
    EXPECT_EQ(plat_file_kind((target + PLAT_LOCK_SUFFIX).c_str()), PLAT_FILE);
    plat_unlock_file(target.c_str());
    EXPECT_EQ(plat_file_kind((target + PLAT_LOCK_SUFFIX).c_str()), PLAT_MISSING);
    EXPECT_EQ(read_bytes(target), "inner\r\n");
}

// In a child: the write of the file that TVX_TARGET names, while the
// parent holds its lock.
TVX_CHILD(replace_locked) {
    plat_write_failure f = {PLAT_WRITE_DONE, 0, "", ""};
    const char* target = plat_getenv("TVX_TARGET");
    int rc = plat_replace_with(target, "wb", "from the child\r\n", &f);
    std::printf("%d %d %s", rc, f.stage, plat_write_failure_text(f).c_str());
    std::exit(rc == 0 ? 0 : 1);
}

TEST_F(replace_fixture, WaitsForALockThatIsHeldAndThenFailsChangingNothing) {
    ASSERT_TRUE(write_bytes(target, "old\r\n"));
    ASSERT_EQ(plat_lock_file(target.c_str(), &failure), 0);
    plat_run_result r = run_child("replace_locked", {"TVX_TARGET=" + target});
    plat_unlock_file(target.c_str());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, std::to_string(EBUSY) + " " + std::to_string(PLAT_WRITE_LOCK) +
                         " its lock file " + target + PLAT_LOCK_SUFFIX +
                         " is held by another program");
    EXPECT_EQ(read_bytes(target), "old\r\n");
    EXPECT_EQ(list_names(dir.path()), std::vector<std::string>{"SITE.CFG"});
    // Once let go, the other process takes it.
    r = run_child("replace_locked", {"TVX_TARGET=" + target});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_bytes(target), "from the child\r\n");
}

} // namespace
