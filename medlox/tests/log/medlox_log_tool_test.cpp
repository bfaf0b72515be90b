// SPDX-License-Identifier: LGPL-2.1-or-later
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "child_process.h"
#include "temp_dir.h"

namespace {

class MedloxLogToolTest : public ::testing::Test {
protected:
    MedloxLogToolTest() { env_ = test_support::PrivateUserEnvironment(dir_); }

    int Run(const std::vector<std::string>& args, std::string* output = nullptr) {
        std::string tool = std::string(getenv("MEDLOX_TEST_BINARY_DIR")) + "/../tools/medlox-log";
        return test_support::RunProgram(tool, args, env_, output);
    }

    // Each call is a new process that finds the switch as it stands, so no wait for the re-check
    // interval is needed. Waiting for its exit means the log is complete when a test reads it.
    int Probe(const std::string& commands) {
        std::string probe = std::string(getenv("MEDLOX_TEST_BINARY_DIR")) + "/log/log_probe";
        test_support::ChildProcess child(probe, {}, env_);
        child.WriteLine(commands);
        return child.Wait();
    }

    std::string LogFolder() const { return dir_ / "state/Vantrel/Strova/Log"; }

    test_support::TempDir dir_;
    std::map<std::string, std::string> env_;
};

TEST_F(MedloxLogToolTest, BadArgumentsGetUsageAndStatusTwo) {
    // No argument, an unknown word, one argument too many, the wrong case and an empty word.
    const std::vector<std::vector<std::string>> cases = {
        {}, {"toggle"}, {"on", "off"}, {"ON"}, {""}};
    for (const auto& args : cases) {
        // The message checks for an empty list first, because args[0] would not exist there.
        EXPECT_EQ(Run(args), 2) << (args.empty() ? "(none)" : args[0]);
    }
    EXPECT_FALSE(test_support::FileExists(dir_ / "state")) << "a bad call changes nothing";
}

TEST_F(MedloxLogToolTest, OnMakesTheFolderOffStopsWritersStatusShowsBoth) {
    std::string output;
    // In a fresh environment a missing switch counts as on, yet nothing is logged, because the
    // folder is missing too.
    ASSERT_EQ(Run({"status"}, &output), 0);
    EXPECT_NE(output.find("logging: on (the switch does not exist yet"), std::string::npos)
        << output;
    EXPECT_NE(output.find("missing: nothing is written"), std::string::npos) << output;

    // This call makes the log folder, which a writer does not do, so the next message can reach a
    // file.
    ASSERT_EQ(Run({"on"}), 0);
    EXPECT_TRUE(test_support::FileExists(LogFolder()));
    Probe("log 40 written\\n");
    EXPECT_NE(test_support::ReadFile(LogFolder() + "/Medlox.log").find("written\n"),
              std::string::npos);

    ASSERT_EQ(Run({"off"}), 0);
    Probe("log 40 dropped\\n");
    // The file still exists from the earlier message, so only the absence of the new text shows
    // that the switch worked.
    EXPECT_EQ(test_support::ReadFile(LogFolder() + "/Medlox.log").find("dropped"),
              std::string::npos);

    ASSERT_EQ(Run({"status"}, &output), 0);
    EXPECT_NE(output.find("logging: off"), std::string::npos) << output;
    EXPECT_NE(output.find("log folder: " + LogFolder() + "/\n"), std::string::npos) << output;
    EXPECT_NE(output.find("  Medlox.log  "), std::string::npos) << output;
}

}  // namespace
