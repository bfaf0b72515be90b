// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <string>
#include <vector>

namespace access_test {

// One logged message: its level name ("TRACE  ") and its text with its own
// line end.
struct LogEntry {
    std::string level;
    std::string text;
};

// Turns logging on for this process and collects what is logged from now.
class LogCapture {
public:
    LogCapture();
    std::vector<LogEntry> Entries() const;
    // The texts only.
    std::vector<std::string> Texts() const;

private:
    size_t start_ = 0;
};

// While alive, allocations are not reported as leaks: a caught fault leaves
// behind whatever the faulted call had allocated, by design.
class ScopedLeakCheckOff {
public:
    ScopedLeakCheckOff();
    ~ScopedLeakCheckOff();
    ScopedLeakCheckOff(const ScopedLeakCheckOff&) = delete;
    ScopedLeakCheckOff& operator=(const ScopedLeakCheckOff&) = delete;
};

// Keeps a block a faulted call was using reachable, never freed.
void Abandon(void* block);

enum class Media { MpegTs, Mp4 };

// A one-second 64x48 MPEG-4 video with MP2 audio, made with the ffmpeg tool
// on first use and kept in the test build folder.
const std::string& MediaFile(Media kind);

}  // namespace access_test
