// SPDX-License-Identifier: LGPL-2.1-or-later
// Loading the stream I/O library happens once per process, so each case
// runs in a probe process of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "child_process.h"
#include "temp_dir.h"

namespace {

// The variable must be set by whatever starts the test, as a string cannot be built from a null
// pointer.
std::string BinaryDir() { return std::string(getenv("MEDLOX_TEST_BINARY_DIR")) + "/access"; }
std::string Probe() { return BinaryDir() + "/strv_probe"; }
std::string StubFolder() { return BinaryDir() + "/pipora"; }
std::string StubLibrary() { return StubFolder() + "/libPipora.so"; }
std::string HostLibrary() { return BinaryDir() + "/host/libStrovaDxDll.so"; }

// Runs the probe and returns its "name=value" lines.
std::map<std::string, std::string> RunProbe(const std::vector<std::string>& args,
                                            const std::map<std::string, std::string>& env) {
    // A probe that exits with anything but 0 fails the test, with its output as the message, but
    // the lines it did print are still parsed.
    std::string output;
    EXPECT_EQ(test_support::RunProgram(Probe(), args, env, &output), 0) << output;
    std::map<std::string, std::string> values;
    size_t position = 0;
    while (position < output.size()) {
        size_t end = output.find('\n', position);
        // For a last line without a newline, end is npos and substr cuts the length down to what
        // is left.
        std::string line = output.substr(position, end - position);
        position = end == std::string::npos ? output.size() : end + 1;
        size_t equals = line.find('=');
        // Lines without an equals sign are dropped; a value may itself contain one, since the
        // split is at the first.
        if (equals != std::string::npos) {
            // A name printed more than once has its values joined: two lines "result=-9270" become
            // "-9270-9270".
            values[line.substr(0, equals)] += line.substr(equals + 1);
        }
    }
    return values;
}

const char kUrl[] = "strv://x?live=1&IOID=5";  // the stand-in has no stream 5

// -9270 means that the manager was there but had no such stream, so it also shows that the library
// was loaded and answered.
TEST(StreamLibrary, LoadedByBareNameThroughTheSearchPath) {
    auto values = RunProbe({"open", kUrl}, {{"LD_LIBRARY_PATH", StubFolder()}});
    EXPECT_EQ(values["result"], "-9270");
    EXPECT_EQ(values["loaded"], StubLibrary());
}

TEST(StreamLibrary, LoadedFromTheHostComponentsFolder) {
    test_support::TempDir dir;
    // Both files are copied to a fresh folder, so the path reported as loaded tells this copy from
    // the one on the search path.
    std::filesystem::copy_file(HostLibrary(), dir / "libStrovaDxDll.so");
    std::filesystem::copy_file(StubLibrary(), dir / "libPipora.so");
    // The folder of the host component wins over the search path.
    auto values =
        RunProbe({"open", kUrl, dir / "libStrovaDxDll.so"}, {{"LD_LIBRARY_PATH", StubFolder()}});
    EXPECT_EQ(values["result"], "-9270");
    EXPECT_EQ(values["loaded"], dir / "libPipora.so");
}

// The probe opens once, copies the library beside the host component and opens again. The search
// path offers the library from the start, yet the first open is expected to give -9271, no
// manager: once the host component is loaded, its folder is what counts.
TEST(StreamLibrary, MissingLibraryGivesNoManagerAndIsTriedAgain) {
    test_support::TempDir dir;
    std::filesystem::copy_file(HostLibrary(), dir / "libStrovaDxDll.so");
    auto values =
        RunProbe({"retry", kUrl, dir / "libStrovaDxDll.so", StubLibrary(), dir / "libPipora.so"},
                 {{"LD_LIBRARY_PATH", StubFolder()}});
    EXPECT_EQ(values["first"], "-9271");
    EXPECT_EQ(values["second"], "-9270");
    EXPECT_EQ(values["loaded"], dir / "libPipora.so");
}

// -9272 is the code for an invalid URL. The empty path shows that the URL is checked before any
// loading.
TEST(StreamLibrary, UrlWithoutIdentifierLoadsNothing) {
    auto values = RunProbe({"open", "strv://x?live=1"}, {{"LD_LIBRARY_PATH", StubFolder()}});
    EXPECT_EQ(values["result"], "-9272");
    EXPECT_EQ(values["loaded"], "");
}

TEST(StreamLibrary, ConcurrentFirstOpensLoadItOnce) {
    auto values = RunProbe({"concurrent", kUrl, "8"}, {{"LD_LIBRARY_PATH", StubFolder()}});
    // The probe prints one result line per thread and RunProbe joins them, so eight equal codes in
    // a row are expected.
    std::string all_no_stream;
    for (int i = 0; i < 8; ++i) {
        all_no_stream += "-9270";
    }
    EXPECT_EQ(values["result"], all_no_stream);
    EXPECT_EQ(values["loaded"], StubLibrary());
    EXPECT_EQ(values["after_unload"], "");
}

}  // namespace
