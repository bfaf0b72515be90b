#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "child_process.h"
#include "temp_dir.h"

namespace {

using test_support::FileExists;
using test_support::ReadFile;

// Each time stamp prefix becomes "<L>" with its level's name in place of L,
// so whole files can be compared.
std::string MaskPrefixes(const std::string& text) {
    static const std::regex prefix(R"(<([A-Z? ]{7})><\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \d{3}>)");
    return std::regex_replace(text, prefix, "<$1>");
}

// One process with the log writer loaded, driven through log_probe.
class Probe {
public:
    Probe(const std::map<std::string, std::string>& env)
        : child_(std::string(getenv("MEDLOX_TEST_BINARY_DIR")) + "/log/log_probe", {}, env) {}

    std::string Command(const std::string& command) {
        child_.WriteLine(command);
        std::string answer;
        child_.ReadLine(&answer);
        return answer;
    }
    void Log(const std::string& text) { EXPECT_EQ(Command("log 40 " + text), "ok"); }
    int Slot() { return std::stoi(Command("info")); }
    std::string Path() {
        std::string info = Command("info");
        return info.substr(info.find(' ') + 1);
    }

private:
    test_support::ChildProcess child_;
};

class LogWriterTest : public ::testing::Test {
protected:
    LogWriterTest() {
        env_ = test_support::PrivateUserEnvironment(dir_);
    }

    std::string LogFolder() const { return dir_ / "state/Vantrel/Strova/Log"; }
    std::string LogFile(const std::string& name) const { return LogFolder() + "/" + name; }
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
    probe->Log("Open Code ID = 7\\r\\n");
    probe->Log("no line end, ");
    probe->Log("runs on\\n");
    EXPECT_EQ(MaskPrefixes(ReadFile(LogFile("Medlox.log"))),
              "\r\n<TRACE  >Open Code ID = 7\r\n<TRACE  >no line end, <TRACE  >runs on\n");
    EXPECT_EQ(probe->Command("log 77 odd level\\n"), "ok");
    EXPECT_NE(ReadFile(LogFile("Medlox.log")).find("<\?\?\?\?\?\?\?><"), std::string::npos);
}

TEST_F(LogWriterTest, EachLiveProcessTakesItsOwnSlotAndFile) {
    MakeLogFolder();
    {
        auto first = Start();
        auto second = Start();
        EXPECT_EQ(first->Slot(), 0);
        EXPECT_EQ(second->Slot(), 1);
        EXPECT_EQ(second->Path(), LogFile("1_Medlox.log"));
        first->Log("from first\\n");
        second->Log("from second\\n");
        EXPECT_EQ(MaskPrefixes(ReadFile(LogFile("Medlox.log"))), "\r\n<TRACE  >from first\n");
        EXPECT_EQ(MaskPrefixes(ReadFile(LogFile("1_Medlox.log"))), "\r\n<TRACE  >from second\n");
    }
    auto next = Start();
    EXPECT_EQ(next->Slot(), 0) << "both earlier processes have exited";
}

TEST_F(LogWriterTest, ResetStopsWritingAtTheNextMessageAndSetReopensTheFile) {
    MakeLogFolder();
    auto writer = Start();
    auto other = Start();
    writer->Log("one\\r\\n");
    EXPECT_EQ(other->Command("switch off"), "ok");
    writer->Log("two\\r\\n");
    EXPECT_EQ(other->Command("switch on"), "ok");
    writer->Log("three\\r\\n");
    EXPECT_EQ(MaskPrefixes(ReadFile(LogFile("Medlox.log"))), "\r\n<TRACE  >one\r\n\r\n<TRACE  >three\r\n");
}

TEST_F(LogWriterTest, AProcessStartingWhileTheSwitchIsResetStaysOffUntilItIsSet) {
    MakeLogFolder();
    auto first = Start();
    EXPECT_EQ(first->Command("switch off"), "ok");
    auto late = Start();
    ASSERT_EQ(late->Slot(), 1);
    late->Log("dropped\\n");
    EXPECT_FALSE(FileExists(LogFile("1_Medlox.log"))) << "logging off opens no file";
    EXPECT_EQ(first->Command("switch on"), "ok");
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
    ASSERT_EQ(truncate((test_support::WriteFile(LogFile("Medlox.log"), ""), LogFile("Medlox.log")).c_str(), kLimit), 0);
    test_support::WriteFile(LogFile("Medlox.log.bak"), "old backup");

    auto probe = Start();
    probe->Log("first\\r\\n");
    std::string backup = ReadFile(LogFile("Medlox.log.bak"));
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
    ASSERT_EQ(content.size(), 2 + kLine + 34 + 6);
    EXPECT_EQ(content.substr(2 + 34, kLine - 34), std::string(kLine - 34, 'x'));
    EXPECT_EQ(MaskPrefixes(content.substr(2 + kLine)), "<TRACE  >after\n");
}

TEST_F(LogWriterTest, LinesOfConcurrentThreadsNeverInterleave) {
    MakeLogFolder();
    auto probe = Start();
    EXPECT_EQ(probe->Command("threads 4 300"), "ok");
    std::istringstream lines(ReadFile(LogFile("Medlox.log")).substr(2));
    static const std::regex whole(
        R"(<TRACE  ><\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \d{3}>thread \d message \d+ abcdefghijklmnopqrstuvwxyz0123456789\r)");
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ASSERT_TRUE(std::regex_match(line, whole)) << line;
        ++count;
    }
    EXPECT_EQ(count, 1200);
}

}  // namespace
