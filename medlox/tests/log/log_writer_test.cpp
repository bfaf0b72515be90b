// SPDX-License-Identifier: LGPL-2.1-or-later
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "log/log_writer.h"
#include "platform/session_switch.h"
#include "platform/slot_marker.h"
#include "temp_dir.h"

namespace {

using test_support::FileExists;
using test_support::ReadFile;

// Each time stamp prefix becomes "<L>" with its level's name in place of L,
// so whole files can be compared.
std::string MaskPrefixes(const std::string& text) {
    // The level name is always seven characters wide, as in "TRACE  ", and the question mark is in
    // the set because a level without a name prints as seven of them. A whole prefix is 34 bytes:
    // 9 for the level in its brackets and 25 for the stamp in its own. The size checks below count
    // on that 34.
    static const std::regex prefix(R"(<([A-Z? ]{7})><\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \d{3}>)");
    return std::regex_replace(text, prefix, "<$1>");
}

// A change of the switch made by another process reaches a running writer
// at its first message after the re-check interval; the coarse clock it
// reads may lag by up to one tick (10 ms at most).
void WaitForRunningWritersToFollow() {
    std::this_thread::sleep_for(platform::SessionSwitch::kRecheckInterval * 2 +
                                std::chrono::milliseconds(10));
}

// One process with the log writer loaded, driven through log_probe.
class Probe {
public:
    // MEDLOX_TEST_BINARY_DIR must be set, since a std::string cannot be built from the null that
    // getenv returns without it.
    Probe(const std::map<std::string, std::string>& env)
        : child_(std::string(getenv("MEDLOX_TEST_BINARY_DIR")) + "/log/log_probe", {}, env) {}

    // One line goes out and one line comes back. Waiting for the answer keeps test and probe in
    // step, so a test can read the log file as soon as this returns.
    std::string Command(const std::string& command) {
        child_.WriteLine(command);
        std::string answer;
        child_.ReadLine(&answer);
        return answer;
    }
    // Level 40 is the one the file shows as TRACE. The text holds line ends as backslash escapes,
    // because a real line end would finish the command early; the probe turns them into bytes.
    void Log(const std::string& text) { EXPECT_EQ(Command("log 40 " + text), "ok"); }
    // The answer to "info" is the slot, a space and the path, and stoi stops at the space.
    int Slot() { return std::stoi(Command("info")); }
    // Everything after the first space is the path, so a path with spaces stays whole and a writer
    // without a log gives an empty string.
    std::string Path() {
        std::string info = Command("info");
        return info.substr(info.find(' ') + 1);
    }

private:
    test_support::ChildProcess child_;
};

// Each test gets a fresh fixture, and with it its own folder, switch and slots, so no test sees
// what another left. Probes are locals of the tests and so end before the folder goes.
class LogWriterTest : public ::testing::Test {
protected:
    LogWriterTest() {
        env_ = test_support::PrivateUserEnvironment(dir_);
        // A probe that died must fail the test, not kill it on the next write.
        signal(SIGPIPE, SIG_IGN);
    }

    // Runs medlox-log with the probes' environment; returns its status.
    int Tool(const std::string& command, std::string* output = nullptr) const {
        return Tool(command, env_, output);
    }
    static int Tool(const std::string& command, const std::map<std::string, std::string>& env,
                    std::string* output = nullptr) {
        std::string tool = std::string(getenv("MEDLOX_TEST_BINARY_DIR")) + "/../tools/medlox-log";
        std::string ignored;
        return test_support::RunProgram(tool, {command}, env,
                                        output != nullptr ? output : &ignored);
    }
    bool Contains(const std::string& file, const std::string& text) const {
        return ReadFile(file).find(text) != std::string::npos;
    }
    // The switch is a plain file in the private runtime folder, which lets a test damage it
    // directly.
    std::string SwitchFile() const {
        return env_.at("XDG_RUNTIME_DIR") + "/strova-STROVA_GLOBAL_LOG_EVENT.switch";
    }

    std::string LogFolder() const { return dir_ / "state/Vantrel/Strova/Log"; }
    std::string LogFile(const std::string& name) const { return LogFolder() + "/" + name; }
    // The writer never makes this folder itself, so a test that expects output must call this
    // before it starts a probe.
    void MakeLogFolder() const { test_support::MakeDirs(LogFolder()); }
    // Returns once the probe has loaded the writer, so slots go in start order.
    std::unique_ptr<Probe> Start() const {
        auto probe = std::make_unique<Probe>(env_);
        probe->Command("info");
        return probe;
    }

    test_support::TempDir dir_;
    std::map<std::string, std::string> env_;
};

TEST_F(LogWriterTest, FirstLoadSwitchesLoggingOnAndEachOpeningStartsWithAnEmptyLine) {
    MakeLogFolder();
    auto probe = Start();
    EXPECT_EQ(probe->Slot(), 0);
    EXPECT_EQ(probe->Path(), LogFile("Medlox.log"));
    // The writer adds no line ends of its own and keeps those it is given. The second message has
    // none, so the prefix of the third follows it on the same line.
    probe->Log("Open Code ID = 7\\r\\n");
    probe->Log("no line end, ");
    probe->Log("runs on\\n");
    EXPECT_EQ(MaskPrefixes(ReadFile(LogFile("Medlox.log"))),
              "\r\n<TRACE  >Open Code ID = 7\r\n<TRACE  >no line end, <TRACE  >runs on\n");
    EXPECT_EQ(probe->Command("log 77 odd level\\n"), "ok");
    // The question marks are escaped because two of them before ">" would form a trigraph.
    EXPECT_NE(ReadFile(LogFile("Medlox.log")).find("<\?\?\?\?\?\?\?><"), std::string::npos);
}

TEST_F(LogWriterTest, EachLiveProcessTakesItsOwnSlotAndFile) {
    MakeLogFolder();
    {
        // The inner block ends both probes before the next one starts, which is what frees their
        // slots.
        auto first = Start();
        auto second = Start();
        EXPECT_EQ(first->Slot(), 0);
        EXPECT_EQ(second->Slot(), 1);
        // Slot 0 uses the plain file name; a higher slot puts its number in front.
        EXPECT_EQ(second->Path(), LogFile("1_Medlox.log"));
        first->Log("from first\\n");
        second->Log("from second\\n");
        EXPECT_EQ(MaskPrefixes(ReadFile(LogFile("Medlox.log"))), "\r\n<TRACE  >from first\n");
        EXPECT_EQ(MaskPrefixes(ReadFile(LogFile("1_Medlox.log"))), "\r\n<TRACE  >from second\n");
    }
    auto next = Start();
    EXPECT_EQ(next->Slot(), 0) << "both earlier processes have exited";
}

TEST_F(LogWriterTest, ResetInAnotherProcessStopsWritingAndSetReopensTheFile) {
    MakeLogFolder();
    auto writer = Start();
    auto other = Start();
    writer->Log("one\\r\\n");
    EXPECT_EQ(other->Command("switch off"), "ok");
    WaitForRunningWritersToFollow();
    // This message is dropped, but it is needed: a writer looks at the switch only when it logs,
    // so here it notices the reset. Without it the switch would be set again before the writer had
    // looked.
    writer->Log("two\\r\\n");
    EXPECT_EQ(other->Command("switch on"), "ok");
    WaitForRunningWritersToFollow();
    writer->Log("three\\r\\n");
    // The second empty line marks the reopening. The text before it is still there, so reopening
    // appends to the file and does not empty it.
    EXPECT_EQ(MaskPrefixes(ReadFile(LogFile("Medlox.log"))),
              "\r\n<TRACE  >one\r\n\r\n<TRACE  >three\r\n");
}

TEST_F(LogWriterTest, AProcessStartingWhileTheSwitchIsResetStaysOffUntilItIsSet) {
    MakeLogFolder();
    auto first = Start();
    // The switch already exists when the next probe starts, and loading the writer must not set it
    // again. Only a switch that does not exist yet starts as on.
    EXPECT_EQ(first->Command("switch off"), "ok");
    auto late = Start();
    ASSERT_EQ(late->Slot(), 1);
    late->Log("dropped\\n");
    EXPECT_FALSE(FileExists(LogFile("1_Medlox.log"))) << "logging off opens no file";
    EXPECT_EQ(first->Command("switch on"), "ok");
    WaitForRunningWritersToFollow();
    late->Log("kept\\n");
    EXPECT_EQ(MaskPrefixes(ReadFile(LogFile("1_Medlox.log"))), "\r\n<TRACE  >kept\n");
}

TEST_F(LogWriterTest, WithoutALogFolderNothingIsWritten) {
    auto probe = Start();
    probe->Log("lost\\n");
    EXPECT_EQ(probe->Command("long 10"), "ok");
    EXPECT_TRUE(FileExists(dir_ / "state/Vantrel/Strova")) << "the base folder is made";
    EXPECT_FALSE(FileExists(LogFolder())) << "the log folder never is";
}

TEST_F(LogWriterTest, AFileAtTheLimitRotatesAfterTheFirstMessageAndReplacesTheBackup) {
    MakeLogFolder();
    constexpr off_t kLimit = 33554432;
    // The comma expression first creates the file, because truncate works only on an existing one.
    // Extending it then reaches the limit without writing 32 MiB of data.
    ASSERT_EQ(
        truncate(
            (test_support::WriteFile(LogFile("Medlox.log"), ""), LogFile("Medlox.log")).c_str(),
            kLimit),
        0);
    test_support::WriteFile(LogFile("Medlox.log.bak"), "old backup");

    auto probe = Start();
    probe->Log("first\\r\\n");
    std::string backup = ReadFile(LogFile("Medlox.log.bak"));
    // The size is checked after a message is written, so the old file also takes the opening line
    // (2 bytes), one prefix (34) and "first\r\n" (7) before it becomes the backup. The exact size
    // also shows that nothing of the earlier backup is left.
    ASSERT_EQ(backup.size(), static_cast<size_t>(kLimit) + 2 + 34 + 7);
    EXPECT_EQ(MaskPrefixes(backup.substr(kLimit)), "\r\n<TRACE  >first\r\n");
    EXPECT_EQ(ReadFile(LogFile("Medlox.log")), "\r\n") << "the new file starts with an empty line";

    probe->Log("second\\r\\n");
    EXPECT_EQ(MaskPrefixes(ReadFile(LogFile("Medlox.log"))), "\r\n<TRACE  >second\r\n");
}

TEST_F(LogWriterTest, AMessageLongerThanTheLineBufferIsCut) {
    MakeLogFolder();
    auto probe = Start();
    EXPECT_EQ(probe->Command("long 40000"), "ok");
    probe->Log("after\\n");
    std::string content = ReadFile(LogFile("Medlox.log"));
    constexpr size_t kLine = 32767;  // the buffer less its terminator
    // The parts are the opening line (2), the cut message (32767), and the next prefix (34) with
    // "after\n" (6). The cut message has no line end, so the next prefix follows it directly.
    ASSERT_EQ(content.size(), 2 + kLine + 34 + 6);
    // The prefix takes its 34 bytes from the same buffer, which leaves 32733 of the 40000
    // characters.
    EXPECT_EQ(content.substr(2 + 34, kLine - 34), std::string(kLine - 34, 'x'));
    EXPECT_EQ(MaskPrefixes(content.substr(2 + kLine)), "<TRACE  >after\n");
}

TEST_F(LogWriterTest, LinesOfConcurrentThreadsNeverInterleave) {
    MakeLogFolder();
    auto probe = Start();
    EXPECT_EQ(probe->Command("threads 4 300"), "ok");
    // The opening empty line is skipped, as it would not match the pattern.
    std::istringstream lines(ReadFile(LogFile("Medlox.log")).substr(2));
    // The pattern ends in a carriage return because getline removes only the line feed.
    static const std::regex whole(
        R"(<TRACE  ><\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \d{3}>thread \d message \d+ abcdefghijklmnopqrstuvwxyz0123456789\r)");
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ASSERT_TRUE(std::regex_match(line, whole)) << line;
        ++count;
    }
    // Four threads with 300 messages each: the pattern shows that no line is mixed, the count that
    // none is lost.
    EXPECT_EQ(count, 1200);
}

TEST_F(LogWriterTest, ALineThatCrossesTheLimitStillGoesToTheOldFileAndTheNextToANewOne) {
    MakeLogFolder();
    constexpr off_t kLimit = 33554432;
    // With the opening "\r\n" the file is 97 bytes short of the limit.
    test_support::WriteFile(LogFile("Medlox.log"), "");
    // The file starts at 33554333 bytes and the opening line brings it to 33554335, which is 97
    // below the limit. Each message then adds its 34-byte prefix and its letters.
    ASSERT_EQ(truncate(LogFile("Medlox.log").c_str(), kLimit - 2 - 97), 0);

    auto probe = Start();
    EXPECT_EQ(probe->Command("long 6"), "ok");   // 40 bytes: 57 short
    EXPECT_EQ(probe->Command("long 22"), "ok");  // 56 bytes: 1 short
    EXPECT_FALSE(FileExists(LogFile("Medlox.log.bak"))) << "a file below the limit is kept";
    EXPECT_EQ(probe->Command("long 10"), "ok");  // 44 bytes: 43 past the limit

    std::string backup = ReadFile(LogFile("Medlox.log.bak"));
    ASSERT_EQ(backup.size(), static_cast<size_t>(kLimit) + 43);
    // The cut starts at the opening line, just after the filler, so all three messages are seen
    // whole. The one that crosses the limit is not split between the files.
    EXPECT_EQ(
        MaskPrefixes(backup.substr(kLimit - 97 - 2)),
        "\r\n<TRACE  >xxxxxx<TRACE  >" + std::string(22, 'x') + "<TRACE  >" + std::string(10, 'x'));
    EXPECT_EQ(ReadFile(LogFile("Medlox.log")), "\r\n");
    probe->Log("next\\r\\n");
    EXPECT_EQ(MaskPrefixes(ReadFile(LogFile("Medlox.log"))), "\r\n<TRACE  >next\r\n");
}

TEST_F(LogWriterTest, WithAllSlotsTakenProcessesShareTheFileOfSlot1000) {
    // One open file per slot here, and as many again in each probe.
    rlimit files{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    // The limit is raised only when it is too low, and no further than the hard limit, which an
    // ordinary process cannot pass. Probes inherit the raised value, and 100 files are left over
    // for everything else.
    if (files.rlim_cur < 2 * log_names::kSlotCount + 100) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 2 * log_names::kSlotCount + 100);
        if (setrlimit(RLIMIT_NOFILE, &files) != 0 ||
            files.rlim_cur < 2 * log_names::kSlotCount + 100) {
            GTEST_SKIP() << "too few open files allowed";
        }
    }
    MakeLogFolder();
    // Hold every slot, as that many live processes would.
    std::string saved = getenv("XDG_RUNTIME_DIR") ? getenv("XDG_RUNTIME_DIR") : "";
    // The markers are looked up through this process's environment, so it must name the probes'
    // runtime folder while they are made. Otherwise the probes would find their slots free.
    setenv("XDG_RUNTIME_DIR", env_.at("XDG_RUNTIME_DIR").c_str(), 1);
    std::vector<std::unique_ptr<platform::SlotMarker>> held;
    for (int slot = 0; slot < log_names::kSlotCount; ++slot) {
        // The name must be built just as the writer builds it, or the marker would hold some other
        // slot.
        held.push_back(platform::SlotMarker::Open(std::string(log_names::kSlotMutexPrefix) + "_" +
                                                      log_names::kFileName + "_" +
                                                      std::to_string(slot),
                                                  nullptr));
    }
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    // A missing marker would leave a slot free and the probes would not reach the shared one. The
    // check comes after the variable is restored, so a failure here cannot leave it changed.
    ASSERT_TRUE(std::all_of(held.begin(), held.end(),
                            [](const auto& marker) { return marker != nullptr; }));

    auto first = Start();
    auto second = Start();
    EXPECT_EQ(first->Slot(), 1000);
    EXPECT_EQ(second->Slot(), 1000);
    EXPECT_EQ(first->Path(), LogFile("1000_Medlox.log"));
    first->Log("first\\n");
    second->Log("second\\n");
    // Both empty lines come before the first message because each process opens the file when it
    // loads the writer, not when it first logs. Neither process overwrites the other's text.
    EXPECT_EQ(MaskPrefixes(ReadFile(LogFile("1000_Medlox.log"))),
              "\r\n\r\n<TRACE  >first\n<TRACE  >second\n");
}

// Any process of the user may empty, delete or replace the switch file.
// Running writers must live on and follow the switch that medlox-log shows
// and that a process started now finds; medlox-log must still work it.
TEST_F(LogWriterTest, WritersLiveOnAndFollowASwitchFileThatIsEmptiedDeletedOrReplaced) {
    // The lambdas capture nothing, so they fit a plain function pointer and get the path as an
    // argument. The last field tells whether logging is on after the damage: a missing switch
    // counts as on, while an empty one, zeros or a FIFO count as off.
    struct Case {
        const char* what;
        void (*damage)(const std::string& path);
        bool on_after;
    };
    const Case cases[] = {
        {"emptied", [](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 0), 0); },
         false},
        {"deleted", [](const std::string& path) { ASSERT_EQ(unlink(path.c_str()), 0); }, true},
        {"replaced by a file of zeros",
         [](const std::string& path) {
             // The rename puts another file under the same name, so a writer that only kept the
             // old one open would miss the change.
             test_support::WriteFile(path + ".new", std::string(4, '\0'));
             ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
         },
         false},
        {"replaced by a FIFO",
         [](const std::string& path) {
             ASSERT_EQ(unlink(path.c_str()) | mkfifo(path.c_str(), 0600), 0);
         },
         false},
    };
    MakeLogFolder();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share the same log files, so each message carries its case's name to be told
        // from earlier ones.
        std::string what = c.what;
        // This undoes the damage of the case before. That case's probes have ended with its scope,
        // so slots 0 and 1 are free again.
        ASSERT_EQ(Tool("on"), 0);
        auto running = Start();
        running->Log(what + " before\\n");
        c.damage(SwitchFile());
        WaitForRunningWritersToFollow();
        // An assertion is used here in place of Log, so that a dead writer ends the test at once.
        ASSERT_EQ(running->Command("log 40 " + what + " damaged\\n"), "ok")
            << "the writer lives on";
        std::string status;
        // The status is read before another process starts, because a new process can create a
        // missing switch.
        ASSERT_EQ(Tool("status", &status), 0);
        EXPECT_EQ(status.find("logging: on") == 0, c.on_after) << status;
        EXPECT_EQ(Contains(LogFile("Medlox.log"), what + " damaged"), c.on_after);
        // The running writer still holds slot 0, so this one logs to the file of slot 1.
        auto started = Start();
        started->Log(what + " started\\n");
        EXPECT_EQ(Contains(LogFile("1_Medlox.log"), what + " started"), c.on_after);

        ASSERT_EQ(Tool("off"), 0);
        WaitForRunningWritersToFollow();
        running->Log(what + " off\\n");
        EXPECT_FALSE(Contains(LogFile("Medlox.log"), what + " off"));
        ASSERT_EQ(Tool("on"), 0);
        WaitForRunningWritersToFollow();
        running->Log(what + " on again\\n");
        EXPECT_TRUE(Contains(LogFile("Medlox.log"), what + " on again"));
    }
}

// The relative path is only for a missing application-data folder; a folder
// whose log path does not fit the path bounds means no log at all. medlox-log
// reports what the writer does.
TEST_F(LogWriterTest, TheLogPathFollowsTheApplicationDataFolder) {
    // An application-data folder whose path is `length` characters long.
    auto folder_of_length = [this](size_t length) {
        // The length must exceed that of the temporary folder by at least one, or the unsigned
        // subtraction wraps. With a temporary path of 20 characters, 225 gives a slash and 204
        // letters.
        return dir_.path() + "/" + std::string(length - dir_.path().size() - 1, 'a');
    };
    struct Case {
        const char* what;
        std::string app_data;  // empty: none at all
        std::string path;
        std::string status;
        int on_status;
    };
    // "<app data>/Vantrel/Strova/" takes 16 more characters and must fit in
    // 260 with its terminator; "Log/Medlox.log.bak" 18 more, and so on.
    const Case cases[] = {
        {"usual", dir_ / "state", LogFile("Medlox.log"), "log folder: " + LogFolder() + "/\n", 0},
        {"longest path that fits", folder_of_length(225),
         folder_of_length(225) + "/Vantrel/Strova/Log/Medlox.log",
         "log folder: " + folder_of_length(225), 0},
        {"log path too long", folder_of_length(226), "", "log folder: none", 1},
        {"base folder too long", folder_of_length(244), "", "log folder: none", 1},
        {"no application-data folder", "", "Log/Medlox.log",
         "log folder: Log/ in each process's current folder", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto env = env_;
        env["XDG_STATE_HOME"] = c.app_data;
        // With HOME empty as well, no default folder can stand in when the state folder is
        // missing.
        env["HOME"] = "";
        if (!c.app_data.empty()) {
            // The folder is made even where the path is too long, so an empty log path comes from
            // the length and not from a missing folder.
            test_support::MakeDirs(c.app_data + "/Vantrel/Strova/Log");
        }
        // The difference of the addresses is the case's index, which works because c refers into
        // the array. Each case so gets its own current folder.
        std::string current = dir_ / ("current-" + std::to_string(&c - cases));
        test_support::MakeDirs(current + "/Log");

        Probe probe(env);
        // A folder of 225 characters gives 225 + 16 + 18 = 259, or 260 with the terminator, and
        // just fits. One more makes 261 and there is no log. At 244 the base folder alone already
        // needs 261.
        EXPECT_EQ(probe.Path(), c.path);
        // Reopen the file with the probe in a folder that has a Log folder.
        EXPECT_EQ(probe.Command("cd " + current), "ok");
        EXPECT_EQ(probe.Command("switch off"), "ok");
        // The writer sees the reset at this message and closes its file. No wait is needed, since
        // the probe changed the switch itself.
        probe.Log("-\\n");
        EXPECT_EQ(probe.Command("switch on"), "ok");
        probe.Log("written\\n");
        // A relative path is resolved when the file is reopened, so only that case may write into
        // the current folder.
        EXPECT_EQ(Contains(current + "/Log/Medlox.log", "written"), c.path == "Log/Medlox.log");
        if (!c.path.empty() && c.path[0] == '/') {
            EXPECT_TRUE(Contains(c.path, "written"));
        }

        std::string output;
        EXPECT_EQ(Tool("status", env, &output), 0);
        EXPECT_NE(output.find(c.status), std::string::npos) << output;
        // Without a usable log folder "on" reports failure, while "status" above still succeeds.
        EXPECT_EQ(Tool("on", env, &output), c.on_status) << output;
    }
}

}  // namespace
