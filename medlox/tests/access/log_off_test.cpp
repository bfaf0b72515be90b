// SPDX-License-Identifier: LGPL-2.1-or-later
// With logging switched off a fault is still caught and its result given;
// only the report goes nowhere. A program of its own, so that its log
// switch is its own.
#include <gtest/gtest.h>

#include "access/ffmpeg_wrapper.h"
#include "faults.h"
#include "log/log_writer.h"
#include "platform/session_switch.h"
#include "temp_dir.h"

namespace {

TEST(LoggingOff, FaultIsStillCaughtAndNothingIsWritten) {
    test_support::MakeDirs(MedloxLogFolder());
    auto log_switch = platform::SessionSwitch::CreateOrOpen(log_names::kSwitchEvent, nullptr);
    log_switch->Reset();
    g_LogWriter.Log(LOG_TRACE, "-\n");
    std::string before = test_support::ReadFile(g_LogWriter.Path());

    int err = 0;
    auto* bad = static_cast<AVCodecContext*>(faults::NoAccessPage());
    EXPECT_EQ(CFFMPEGWrapper::TRY_avcodec_close(&bad, &err), -9200);
    EXPECT_EQ(err, -9200);
    EXPECT_EQ(test_support::ReadFile(g_LogWriter.Path()), before);
}

}  // namespace
