#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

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
    void SetUp() override {
        saved_ = getenv("XDG_RUNTIME_DIR") ? getenv("XDG_RUNTIME_DIR") : "";
        chmod(dir_.path().c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
    }
    void TearDown() override { setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1); }

    // Runs `body` in a child process and returns its exit status.
    template <class Body>
    static int InChild(Body body) {
        pid_t pid = fork();
        if (pid == 0) {
            _exit(body());
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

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
    EXPECT_TRUE(second->IsSet());
    EXPECT_EQ(InChild([] {
                  auto other = SessionSwitch::OpenExisting("LOG_EVENT");
                  if (!other || !other->IsSet()) {
                      return 1;
                  }
                  other->Reset();
                  return 0;
              }),
              0);
    EXPECT_FALSE(first->IsSet()) << "a reset in another process is seen here";
}

TEST_F(SessionObjectsTest, SwitchKeepsItsStateWhenNobodyHasItOpen) {
    SessionSwitch::CreateOrOpen("KEPT", nullptr)->Set();
    SessionSwitch::Origin origin;
    auto again = SessionSwitch::CreateOrOpen("KEPT", &origin);
    ASSERT_TRUE(again);
    EXPECT_EQ(origin, SessionSwitch::Origin::AlreadyExisted);
    EXPECT_TRUE(again->IsSet());
}

TEST_F(SessionObjectsTest, OpenExistingNeverCreates) {
    EXPECT_FALSE(SessionSwitch::OpenExisting("ABSENT"));
    EXPECT_FALSE(SessionSwitch::OpenExisting("ABSENT"));
}

TEST_F(SessionObjectsTest, UnsafeSessionFolderIsRefused) {
    chmod(dir_.path().c_str(), 0777);
    setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
    EXPECT_NE(platform::SessionFolder(), dir_.path()) << "a folder others can write to is not used";
}

TEST_F(SessionObjectsTest, NamesCannotLeaveTheSessionFolder) {
    std::string path = platform::SessionObjectPath("../../etc/x y", ".slot");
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
    EXPECT_TRUE(SlotMarker::Open("SLOT_0", &origin));
    EXPECT_EQ(origin, SlotMarker::Origin::AlreadyExisted) << "the prober still keeps it alive";

    prober.reset();
    EXPECT_TRUE(SlotMarker::Open("SLOT_0", &origin));
    EXPECT_EQ(origin, SlotMarker::Origin::Created);
}

TEST_F(SessionObjectsTest, MarkerHeldInAnotherProcessExistsAndDiesWithIt) {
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
    ASSERT_EQ(read(from_child[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y');

    SlotMarker::Origin origin;
    {
        auto probe = SlotMarker::Open("SLOT_X", &origin);
        EXPECT_EQ(origin, SlotMarker::Origin::AlreadyExisted);
    }
    (void)!write(to_child[1], "x", 1);
    waitpid(pid, nullptr, 0);
    auto after = SlotMarker::Open("SLOT_X", &origin);
    EXPECT_EQ(origin, SlotMarker::Origin::Created);
    for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) {
        close(fd);
    }
}

}  // namespace
