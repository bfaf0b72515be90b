// SPDX-License-Identifier: LGPL-2.1-or-later
#include "access_test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "child_process.h"
#include "log/log_writer.h"
#include "platform/session_switch.h"
#include "temp_dir.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// Defined only in AddressSanitizer builds; without it ScopedLeakCheckOff compiles to nothing.
#define MEDLOX_TEST_LSAN 1
#endif

namespace access_test {

namespace {
// "<TRACE  ><2010-03-05 14:07:09 045>"
constexpr size_t kPrefixLength = 34;
}  // namespace

// Remembers where the log file ends now, so that Entries can skip everything older. The capture
// line is logged before the size is taken, which keeps it out of the results.
LogCapture::LogCapture() {
    test_support::MakeDirs(MedloxLogFolder());
    auto log_switch = platform::SessionSwitch::CreateOrOpen(log_names::kSwitchEvent, nullptr);
    // Off and on again so the writer opens its file in the folder just made.
    log_switch->Reset();
    g_LogWriter.Log(LOG_TRACE, "-\n");
    log_switch->Set();
    g_LogWriter.Log(LOG_TRACE, "-- capture --\n");
    start_ = test_support::ReadFile(g_LogWriter.Path()).size();
}

std::vector<LogEntry> LogCapture::Entries() const {
    std::string text = test_support::ReadFile(g_LogWriter.Path());
    std::vector<LogEntry> entries;
    size_t position = start_;
    while (position < text.size()) {
        size_t end = text.find('\n', position);
        // A last line without a line end runs to the end of the text; otherwise the '\n' stays
        // part of the line.
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(position, end - position);
        position = end;
        // Lines without the prefix are dropped, so only the first line of a multi-line message is
        // kept. The level is the 7 characters after '<', and the text starts at index 34.
        if (line.size() > kPrefixLength && line[0] == '<') {
            entries.push_back({line.substr(1, 7), line.substr(kPrefixLength)});
        }
    }
    return entries;
}

std::vector<std::string> LogCapture::Texts() const {
    std::vector<std::string> texts;
    for (const LogEntry& entry : Entries()) {
        texts.push_back(entry.text);
    }
    return texts;
}

ScopedLeakCheckOff::ScopedLeakCheckOff() {
#ifdef MEDLOX_TEST_LSAN
    __lsan_disable();
#endif
}

ScopedLeakCheckOff::~ScopedLeakCheckOff() {
#ifdef MEDLOX_TEST_LSAN
    __lsan_enable();
#endif
}

void Abandon(void* block) {
    static std::mutex mutex;
    // The vector is never destroyed, so at exit the leak checker can still reach the blocks
    // through this static pointer.
    static std::vector<void*>* kept = new std::vector<void*>;
    std::lock_guard<std::mutex> guard(mutex);
    kept->push_back(block);
}

const std::string& MediaFile(Media kind) {
    static std::string paths[2];
    static std::once_flag once[2];
    int index = kind == Media::MpegTs ? 0 : 1;
    // Each kind has its own flag, so asking for one never makes the other. If the body throws, the
    // flag stays unset and the next call tries again.
    std::call_once(once[index], [&] {
        const char* binary_dir = getenv("MEDLOX_TEST_BINARY_DIR");
        std::string folder =
            std::string(binary_dir != nullptr ? binary_dir : "/tmp") + "/access/media";
        test_support::MakeDirs(folder);
        std::string path = folder + (index == 0 ? "/tiny.ts" : "/tiny.mp4");
        if (!test_support::FileExists(path)) {
            // Made under a name of its own and renamed, so that test programs
            // running at the same time never see half a file.
            std::string partial =
                path + "." + std::to_string(getpid()) + (index == 0 ? ".ts" : ".mp4");
            std::string output;
            // The partial name keeps its .ts or .mp4 ending because ffmpeg picks the container
            // from it.
            int status = test_support::RunProgram(
                "/usr/bin/ffmpeg",
                {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                 "testsrc=size=64x48:rate=10:duration=1", "-f", "lavfi", "-i",
                 "sine=frequency=440:sample_rate=16000:duration=1", "-c:v", "mpeg4", "-c:a", "mp2",
                 "-b:a", "32k", partial},
                {}, &output);
            // Both names are in the same folder, so the rename replaces the target in one step
            // even if another program got there first.
            if (status != 0 || rename(partial.c_str(), path.c_str()) != 0) {
                throw std::runtime_error("ffmpeg could not make " + path + ": " + output);
            }
        }
        paths[index] = path;
    });
    return paths[index];
}

}  // namespace access_test
