// SPDX-License-Identifier: LGPL-2.1-or-later
#include "access/exception_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access_test_support.h"

namespace {

using access_test::LogCapture;

// Checks the text that ReportException logs for a fault record, with a LogCapture created before
// each call because it sees only later messages. MakeInfo fills all fifteen parameter slots with
// 0x100 plus the index, whatever count it is given, so the last printed line shows which slot was
// reached: slot 14 gives 0x0000010E. Tests then overwrite just the fields they compare.
ExceptionInfo MakeInfo(uint32_t params) {
    ExceptionInfo info{};
    info.code = 0xC0000005;
    info.address = 0x12345678;
    info.number_params = params;
    for (uint32_t i = 0; i < 15; ++i) {
        info.params[i] = 0x100 + i;
    }
    return info;
}

TEST(ExceptionReport, WritesEveryFieldAtTraceLevel) {
    LogCapture log;
    ExceptionInfo info = MakeInfo(2);
    info.params[0] = 1;
    info.params[1] = 0xDEADBEEF;
    EXPECT_EQ(ReportException("CVDConvert::DoYV12", 42, &info), 1);
    std::vector<std::string> expected = {
        "Exception    : Func: CVDConvert::DoYV12,Line: 42\r\n",
        "Code         : 0xC0000005\r\n",
        "Address      : 0x12345678\r\n",
        "Flags        : 0x00000000\r\n",
        "NumberParams : 0x00000002\r\n",
        "Params[00]   : 0x00000001\r\n",
        "Params[01]   : 0xDEADBEEF\r\n",
    };
    EXPECT_EQ(log.Texts(), expected);
    for (const auto& entry : log.Entries()) {
        EXPECT_EQ(entry.level, "TRACE  ");
    }
}

// The expected count is four fixed lines, one more when there is a name, and one per printed
// parameter: 1 + 4 + 15 = 20 for the full record.
TEST(ExceptionReport, LineCountFollowsNameAndParameters) {
    struct Case {
        const char* name;
        uint32_t params;
        size_t lines;
        const char* last;
    };
    const Case cases[] = {
        {"f", 0, 5, "NumberParams : 0x00000000\r\n"},
        {nullptr, 0, 4, "NumberParams : 0x00000000\r\n"},
        {"f", 15, 20, "Params[14]   : 0x0000010E\r\n"},
        // A count past the record's fifteen slots prints no more than fifteen.
        {"f", 40, 20, "Params[14]   : 0x0000010E\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.name ? c.name : "null") << " " << c.params);
        LogCapture log;
        ExceptionInfo info = MakeInfo(c.params);
        EXPECT_EQ(ReportException(c.name, 7, &info), 1);
        std::vector<std::string> texts = log.Texts();
        ASSERT_EQ(texts.size(), c.lines);
        EXPECT_EQ(texts.back(), c.last);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. Without a name the report begins at the code line.
        EXPECT_EQ(texts.front().rfind(c.name ? "Exception    : Func: f,Line: 7" : "Code ", 0), 0u);
    }
}

TEST(ExceptionReport, WholeAddressIsPrintedOnThisMachine) {
    LogCapture log;
    ExceptionInfo info = MakeInfo(2);
    // Twelve hex digits, more than the eight that shorter values are padded to, so a cut to 32
    // bits would show.
    info.address = 0x7F0012345678;
    info.params[1] = 0x10;
    ReportException("f", 1, &info);
    std::vector<std::string> texts = log.Texts();
    ASSERT_EQ(texts.size(), 7u);
    EXPECT_EQ(texts[2], "Address      : 0x7F0012345678\r\n");
    EXPECT_EQ(texts[6], "Params[01]   : 0x00000010\r\n");
}

TEST(ExceptionReport, NoInformationWritesNothing) {
    LogCapture log;
    EXPECT_EQ(ReportException("f", 1, nullptr), 1);
    EXPECT_TRUE(log.Texts().empty());
}

}  // namespace
