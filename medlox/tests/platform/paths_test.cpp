// SPDX-License-Identifier: LGPL-2.1-or-later
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/app_data_folder.h"
#include "platform/module.h"
#include "platform/native_names.h"
#include "platform/recursive_lock.h"
#include "platform/system_info.h"
#include "temp_dir.h"

namespace {

// Checks the platform helpers that stand in for Windows services on Linux: names and paths, the
// per-user data folder, loaded modules, the clock and a recursive lock. The folder cases steer the
// code through XDG_STATE_HOME and HOME, which belong to the whole process, and point them into a
// temporary folder. The module cases use the C library, which is already loaded in the test
// process.
TEST(NativeNames, WindowsNamesMapToLinuxNames) {
    struct Case {
        const char* windows;
        const char* native;
    };
    // Only a name with something before ".dll" is turned into lib*.so; other names, and a bare
    // ".dll", come back unchanged.
    const Case library_cases[] = {
        {"Pipora.dll", "libPipora.so"},
        {"StrovaDxDll.dll", "libStrovaDxDll.so"},
        {"Medlox.log", "Medlox.log"},
        {"STROVA_GLOBAL_LOG_EVENT", "STROVA_GLOBAL_LOG_EVENT"},
        {".dll", ".dll"},
    };
    for (const auto& c : library_cases) {
        EXPECT_EQ(platform::NativeLibraryName(c.windows), c.native) << c.windows;
    }
    EXPECT_EQ(platform::NativePath("base\\Vantrel\\Strova\\Log\\"), "base/Vantrel/Strova/Log/");
    EXPECT_EQ(platform::NativePath("plain"), "plain");
}

class AppDataFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"XDG_STATE_HOME", "HOME"}) {
            const char* value = getenv(name);
            // Copied into a string because a later setenv may invalidate the pointer from getenv;
            // a null pointer cannot build a std::string, so it is stored as empty.
            saved_.emplace_back(name, value ? value : "");
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
    test_support::TempDir dir_;
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(AppDataFolderTest, StateHomeWinsAndIsCreatedOnRequest) {
    // Neither a nor a/b exists yet, so creation has to make the parents too. The trailing slash is
    // there to show that the result drops it.
    std::string state = dir_ / "a/b/state/";
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    EXPECT_EQ(platform::UserAppDataFolder(false), dir_ / "a/b/state");
    EXPECT_FALSE(platform::IsDirectory(dir_ / "a/b/state"))
        << "asking without create makes nothing";
    EXPECT_EQ(platform::UserAppDataFolder(true), dir_ / "a/b/state");
    EXPECT_TRUE(platform::IsDirectory(dir_ / "a/b/state"));
}

TEST_F(AppDataFolderTest, FallsBackToHomeLocalState) {
    unsetenv("XDG_STATE_HOME");
    setenv("HOME", dir_.path().c_str(), 1);
    EXPECT_EQ(platform::UserAppDataFolder(true), dir_ / ".local/state");
    EXPECT_TRUE(platform::IsDirectory(dir_ / ".local/state"));

    // HOME still points at the temporary folder, so ignoring the relative value leads back to the
    // same .local/state.
    setenv("XDG_STATE_HOME", "relative/path", 1);
    EXPECT_EQ(platform::UserAppDataFolder(false), dir_ / ".local/state")
        << "a relative value is ignored";
}

TEST_F(AppDataFolderTest, UncreatableFolderGivesEmpty) {
    // A regular file in the parent's place makes creating the folder fail, whatever rights the
    // test runs with.
    test_support::WriteFile(dir_ / "file", "x");
    setenv("XDG_STATE_HOME", (dir_ / "file/state").c_str(), 1);
    EXPECT_EQ(platform::UserAppDataFolder(true), "");
}

TEST(Module, FindsLoadedLibrariesAndResolvesExports) {
    std::string libc = platform::LoadedModulePath("libc.so.6");
    ASSERT_FALSE(libc.empty());
    // 10 is the length of "/libc.so.6"; the slash in it proves that a path came back and not just
    // the name.
    EXPECT_EQ(libc.substr(libc.size() - 10), "/libc.so.6");
    EXPECT_EQ(platform::LoadedModulePath("libNotLoaded.so"), "");

    platform::Module module(libc);
    ASSERT_TRUE(module.is_loaded());
    EXPECT_NE(module.Resolve("strlen"), nullptr);
    EXPECT_EQ(module.Resolve("NoSuchExport"), nullptr);

    // The move hands the library over: the source reports not loaded, so only one object stays
    // responsible for it.
    platform::Module moved = std::move(module);
    EXPECT_FALSE(module.is_loaded());
    EXPECT_TRUE(moved.is_loaded());
    EXPECT_FALSE(platform::Module("/no/such/libX.so").is_loaded());

    // The folder keeps its final slash, so a file name can be appended directly; a bare name has
    // no folder and gives an empty string.
    EXPECT_EQ(platform::FolderOf("/usr/lib/libc.so.6"), "/usr/lib/");
    EXPECT_EQ(platform::FolderOf("libc.so.6"), "");
}

TEST(SystemInfo, WallTimeFieldsAreInRange) {
    const platform::WallTime now = platform::WallTimeNow();
    tm fields{};
    ASSERT_NE(localtime_r(&now.seconds, &fields), nullptr);
    // tm_year counts from 1900 and tm_mon from 0, hence the added 1900 and 1.
    EXPECT_GE(fields.tm_year + 1900, 2000);
    EXPECT_TRUE(fields.tm_mon + 1 >= 1 && fields.tm_mon + 1 <= 12);
    EXPECT_TRUE(fields.tm_mday >= 1 && fields.tm_mday <= 31);
    EXPECT_TRUE(now.millisecond >= 0 && now.millisecond <= 999);
    EXPECT_GE(platform::ProcessorCount(), 1);
}

TEST(RecursiveLock, SameThreadTakesItAgainOtherThreadsWait) {
    platform::RecursiveLock lock;
    lock.lock();
    EXPECT_TRUE(lock.try_lock());
    // Starts as the opposite of the expected result, so the check passes only if the other thread
    // really tried.
    bool other_got_it = true;
    std::thread([&] { other_got_it = lock.try_lock(); }).join();
    EXPECT_FALSE(other_got_it);
    // The lock was taken twice, by lock and by try_lock, so it takes two unlocks before another
    // thread can have it.
    lock.unlock();
    lock.unlock();
    std::thread([&] {
        other_got_it = lock.try_lock();
        if (other_got_it) {
            // The thread that took the lock has to release it itself, before it ends and the lock
            // is destroyed.
            lock.unlock();
        }
    }).join();
    EXPECT_TRUE(other_got_it);
}

}  // namespace
