// SPDX-License-Identifier: LGPL-2.1-or-later
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/session_folder.h"
#include "platform/session_switch.h"
#include "platform/slot_marker.h"
#include "temp_dir.h"

namespace {

using platform::SessionSwitch;
using platform::SlotMarker;

// Points the session folder at a private temporary folder for one test.
class SessionObjectsTest : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so the variable changed here points at a fresh
    // folder every time and no switch or marker file carries over from one test to the next.
    void SetUp() override {
        // The value is copied into a string because the pointer from getenv may stop being valid
        // once setenv replaces the variable.
        saved_ = getenv("XDG_RUNTIME_DIR") ? getenv("XDG_RUNTIME_DIR") : "";
        // Owner-only mode is a precondition for the other tests: a folder that others can write to
        // is refused, as UnsafeSessionFolderIsRefused checks.
        chmod(dir_.path().c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
    }
    void TearDown() override { setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1); }

    // Runs `body` in a child process and returns its exit status.
    template <class Body>
    static int InChild(Body body) {
        // The child starts with a copy of this process's memory, so a failed EXPECT inside `body`
        // would not reach the parent. Bodies therefore report through their return value, which
        // has to fit an exit status (0 to 255).
        pid_t pid = fork();
        if (pid == 0) {
            // _exit skips destructors and exit handlers, so the child neither removes the parent's
            // temporary folder nor writes out test output it inherited in its buffers.
            _exit(body());
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // A child ended by a signal gives -1, which no normal exit can give, so a crash in `body`
        // cannot pass for a result.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Long enough for a switch object to read its file again, also when the
    // coarse clock lags by a tick.
    static void WaitForRecheck() {
        std::this_thread::sleep_for(SessionSwitch::kRecheckInterval * 2 +
                                    std::chrono::milliseconds(10));
    }

    // Destroyed after TearDown has run, so the variable is already restored when the folder goes
    // away.
    test_support::TempDir dir_;
    std::string saved_;
};

TEST_F(SessionObjectsTest, SwitchIsCreatedOnceAndSharedBetweenProcesses) {
    SessionSwitch::Origin origin;
    auto first = SessionSwitch::CreateOrOpen("LOG_EVENT", &origin);
    ASSERT_TRUE(first);
    EXPECT_EQ(origin, SessionSwitch::Origin::Created);
    EXPECT_FALSE(first->IsSet()) << "a new switch starts reset";

    auto second = SessionSwitch::CreateOrOpen("LOG_EVENT", &origin);
    ASSERT_TRUE(second);
    EXPECT_EQ(origin, SessionSwitch::Origin::AlreadyExisted);

    first->Set();
    // No wait is needed here: a Set() through one object shows at once in another object of this
    // process. The wait further down is for a change made by a different process.
    EXPECT_TRUE(second->IsSet());
    // The child opens the switch by name instead of using its inherited copies of `first` and
    // `second`, so the state has to travel through the file. Status 1 means that the switch was
    // absent or not set.
    EXPECT_EQ(InChild([] {
                  auto other = SessionSwitch::OpenExisting("LOG_EVENT");
                  if (!other || !other->IsSet()) {
                      return 1;
                  }
                  other->Reset();
                  return 0;
              }),
              0);
    WaitForRecheck();
    EXPECT_FALSE(first->IsSet()) << "a reset in another process is seen here";
    EXPECT_FALSE(second->IsSet());
}

// Whatever another process leaves at the switch's name, reading never
// faults or waits, and Set() puts a whole switch back.
TEST_F(SessionObjectsTest, DamagedOrMissingSwitchFileIsReadSafelyAndSetMendsIt) {
    struct Case {
        const char* what;
        void (*damage)(const std::string& path);
        // What a reader must report after the damage. Missing is kept for a name with no file; a
        // file that is there but does not hold a whole switch reads as Reset.
        SessionSwitch::State state;
    };
    const Case cases[] = {
        {"emptied", [](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 0), 0); },
         SessionSwitch::State::Reset},
        {"deleted", [](const std::string& path) { ASSERT_EQ(unlink(path.c_str()), 0); },
         SessionSwitch::State::Missing},
        {"a FIFO",
         [](const std::string& path) {
             ASSERT_EQ(unlink(path.c_str()) | mkfifo(path.c_str(), 0600), 0);
         },
         SessionSwitch::State::Reset},
        {"a link to a set switch",
         [](const std::string& path) {
             ASSERT_EQ(unlink(path.c_str()) | symlink((path + ".target").c_str(), path.c_str()), 0);
         },
         SessionSwitch::State::Reset},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // `c` refers into the array, so the pointer difference is the row's index: DAMAGED_0 to
        // DAMAGED_3. Each row gets its own file and cannot inherit the damage of the row before.
        std::string name = std::string("DAMAGED_") + std::to_string(&c - cases);
        std::string path = platform::SessionObjectPath(name, ".switch");
        // The link row points at this file, which holds the bytes of a set switch. Following the
        // link would therefore read Set, and the expected Reset proves that it is not followed.
        // The explicit length 4 is needed because the string would otherwise end at its first zero
        // byte.
        test_support::WriteFile(path + ".target", std::string("\1\0\0\0", 4));
        auto running = SessionSwitch::CreateOrOpen(name, nullptr);
        ASSERT_TRUE(running);
        running->Set();
        c.damage(path);
        // `running` may still answer from its last look at the file, so the damage has to be older
        // than the recheck interval before Read() is checked.
        WaitForRecheck();
        EXPECT_EQ(running->Read(), c.state);
        // A process starting now finds the same, or makes a new switch.
        bool missing = c.state == SessionSwitch::State::Missing;
        SessionSwitch::Origin origin;
        auto opened = SessionSwitch::CreateOrOpen(name, &origin);
        ASSERT_TRUE(opened);
        EXPECT_EQ(origin,
                  missing ? SessionSwitch::Origin::Created : SessionSwitch::Origin::AlreadyExisted);
        // In the deleted row CreateOrOpen has just made a new file, which starts reset. In the
        // other rows the damaged file is still in place and reads as it did through `running`.
        EXPECT_EQ(opened->Read(), missing ? SessionSwitch::State::Reset : c.state);

        // `running` was opened before the damage, yet its writes must reach whatever is at the
        // name now. In the deleted row that is the file `opened` has just made, not the unlinked
        // one.
        EXPECT_TRUE(running->Reset());
        EXPECT_EQ(opened->Read(), SessionSwitch::State::Reset);
        EXPECT_TRUE(running->Set());
        EXPECT_EQ(opened->Read(), SessionSwitch::State::Set);
        // The file must be back to exactly four bytes, also where it had been emptied or replaced
        // by a FIFO.
        EXPECT_EQ(test_support::ReadFile(path), std::string("\1\0\0\0", 4));
    }
}

TEST_F(SessionObjectsTest, SwitchKeepsItsStateWhenNobodyHasItOpen) {
    // The returned object is a temporary that is gone at the end of this statement, so the next
    // open finds the state in the file alone.
    SessionSwitch::CreateOrOpen("KEPT", nullptr)->Set();
    SessionSwitch::Origin origin;
    auto again = SessionSwitch::CreateOrOpen("KEPT", &origin);
    ASSERT_TRUE(again);
    EXPECT_EQ(origin, SessionSwitch::Origin::AlreadyExisted);
    EXPECT_TRUE(again->IsSet());
}

TEST_F(SessionObjectsTest, OpenExistingNeverCreates) {
    EXPECT_FALSE(SessionSwitch::OpenExisting("ABSENT"));
    // The second call would succeed if the first had left a file behind.
    EXPECT_FALSE(SessionSwitch::OpenExisting("ABSENT"));
}

TEST_F(SessionObjectsTest, UnsafeSessionFolderIsRefused) {
    chmod(dir_.path().c_str(), 0777);
    setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
    // Just the refusal is checked; which folder is used instead is left open.
    EXPECT_NE(platform::SessionFolder(), dir_.path()) << "a folder others can write to is not used";
}

TEST_F(SessionObjectsTest, NamesCannotLeaveTheSessionFolder) {
    std::string path = platform::SessionObjectPath("../../etc/x y", ".slot");
    // Each slash and the space become an underscore while the dots stay. Without a slash, ".." is
    // plain text inside one file name and cannot climb out of the folder.
    EXPECT_EQ(path, dir_.path() + "/strova-.._.._etc_x_y.slot");
}

TEST_F(SessionObjectsTest, MarkerExistsWhileAnyHolderHasItOpen) {
    SlotMarker::Origin origin;
    auto owner = SlotMarker::Open("SLOT_0", &origin);
    ASSERT_TRUE(owner);
    EXPECT_EQ(origin, SlotMarker::Origin::Created);

    auto prober = SlotMarker::Open("SLOT_0", &origin);
    ASSERT_TRUE(prober);
    EXPECT_EQ(origin, SlotMarker::Origin::AlreadyExisted);

    owner.reset();
    // The marker opened here is a temporary and is released within this statement, so `prober` is
    // again the one holder when it is reset below.
    EXPECT_TRUE(SlotMarker::Open("SLOT_0", &origin));
    EXPECT_EQ(origin, SlotMarker::Origin::AlreadyExisted) << "the prober still keeps it alive";

    prober.reset();
    EXPECT_TRUE(SlotMarker::Open("SLOT_0", &origin));
    // Created means that the last holder took the marker with it: unlike a switch, a marker does
    // not outlive its holders.
    EXPECT_EQ(origin, SlotMarker::Origin::Created);
}

TEST_F(SessionObjectsTest, MarkerHeldInAnotherProcessExistsAndDiesWithIt) {
    // The two pipes fix the order of events. The child reports on `from_child` once it holds the
    // marker, then blocks on `to_child` until the parent has finished probing.
    int to_child[2];
    int from_child[2];
    ASSERT_EQ(pipe(to_child), 0);
    ASSERT_EQ(pipe(from_child), 0);
    pid_t pid = fork();
    if (pid == 0) {
        auto held = SlotMarker::Open("SLOT_X", nullptr);
        char byte = held ? 'y' : 'n';
        (void)!write(from_child[1], &byte, 1);
        (void)!read(to_child[0], &byte, 1);
        _exit(0);  // no clean-up: as if the process had crashed
    }
    char answer = 0;
    // Blocks until the child has tried to open the marker, so the probe below cannot run too
    // early.
    ASSERT_EQ(read(from_child[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y');

    SlotMarker::Origin origin;
    {
        // The block ends the probe's life before the child is released. A probe still open would
        // keep the marker alive and make the last check see AlreadyExisted.
        auto probe = SlotMarker::Open("SLOT_X", &origin);
        EXPECT_EQ(origin, SlotMarker::Origin::AlreadyExisted);
    }
    (void)!write(to_child[1], "x", 1);
    // The child must be gone before the marker is opened again, or the result would depend on
    // which process ran first.
    waitpid(pid, nullptr, 0);
    auto after = SlotMarker::Open("SLOT_X", &origin);
    EXPECT_EQ(origin, SlotMarker::Origin::Created);
    for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) {
        close(fd);
    }
}

}  // namespace
