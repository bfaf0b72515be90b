// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

// Shared by the tests of the decoder object: decoders that clean up after
// themselves, and the log lines as one string each. The media they open
// come from test_media.h.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "access_test_support.h"
#include "core/medlox.h"
#include "log/log_writer.h"
#include "medlox/decoder.h"
#include "temp_dir.h"
#include "test_media.h"

namespace decoder_test {

using namespace core_test;

// ---- Decoders --------------------------------------------------------------

using DecoderPtr = std::unique_ptr<IStrovaDecoder>;

inline DecoderPtr NewDecoder() {
    IStrovaDecoder* decoder = nullptr;
    EXPECT_EQ(CreateDecoder(&decoder), MEDLOX_OK);
    return DecoderPtr(decoder);
}

// The decoder's state, for what the interface does not report.
inline CMedlox& Inside(const DecoderPtr& decoder) { return *static_cast<CMedlox*>(decoder.get()); }

// A decoder after OpenUrl and GetStreamCount, with both results.
struct Prepared {
    DecoderPtr decoder;
    int32_t nOpenResult = 0;
    int32_t nCountResult = 0;
    int32_t nCount = -1;
};

inline Prepared Prepare(const std::string& path, bool bLive = false) {
    Prepared prepared;
    prepared.decoder = NewDecoder();
    prepared.nOpenResult = prepared.decoder->OpenUrl(path.c_str(), bLive);
    if (prepared.nOpenResult == MEDLOX_OK) {
        prepared.nCountResult = prepared.decoder->GetStreamCount(&prepared.nCount);
    }
    return prepared;
}

// A decoder ready for use: both calls succeeded.
inline DecoderPtr Ready(const std::string& path, bool bLive = false) {
    Prepared prepared = Prepare(path, bLive);
    EXPECT_EQ(prepared.nOpenResult, MEDLOX_OK) << path;
    EXPECT_EQ(prepared.nCountResult, MEDLOX_OK) << path;
    return std::move(prepared.decoder);
}

// FFmpeg is made ready once, before anything is logged or opened.
class DecoderTest : public testing::Test {
protected:
    static void SetUpTestSuite() { InitFFMPEG(); }
};

// ---- Log -------------------------------------------------------------------

// Each logged message as its level name followed by its text:
// "TRACE  Cpu Core Number = 2\r\n".
inline std::vector<std::string> Logged(const access_test::LogCapture& log) {
    std::vector<std::string> lines;
    for (const access_test::LogEntry& entry : log.Entries()) {
        lines.push_back(entry.level + entry.text);
    }
    return lines;
}

// The log file as written so far. Entries() splits at every line feed, so a
// message with a blank line at its end shows whole only here.
inline std::string RawLog() { return test_support::ReadFile(g_LogWriter.Path()); }

inline bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

inline std::string Trace(const std::string& text) { return "TRACE  " + text; }
inline std::string Error(const std::string& text) { return "ERROR  " + text; }

}  // namespace decoder_test
