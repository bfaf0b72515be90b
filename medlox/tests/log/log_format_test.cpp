#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "log/log_writer.h"

namespace {

TEST(LogLevelName, EveryLevelHasItsSevenCharacterName) {
    struct Case {
        int level;
        const char* name;
    };
    const Case cases[] = {
        {1, "ALLWAYS"},  {10, "FATAL  "},  {20, "ERROR  "},  {30, "WARNING"},  {40, "TRACE  "},
        {50, "DETAIL "}, {0, "???????"},   {-1, "???????"},  {2, "???????"},   {15, "???????"},
        {49, "???????"}, {51, "???????"},  {-2147483647 - 1, "???????"}, {2147483647, "???????"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(LogLevelName(c.level), c.name) << "level " << c.level;
        EXPECT_EQ(strlen(LogLevelName(c.level)), 7u);
    }
}

TEST(LogPrefix, FieldsAreZeroPaddedToThirtyFourCharacters) {
    struct Case {
        int level, year, month, day, hour, minute, second, millisecond;
        const char* expected;
    };
    const Case cases[] = {
        {40, 2010, 3, 5, 14, 7, 9, 45, "<TRACE  ><2010-03-05 14:07:09 045>"},
        {20, 2026, 2, 1, 0, 0, 0, 7, "<ERROR  ><2026-02-01 00:00:00 007>"},
        {1, 999, 12, 31, 23, 59, 59, 999, "<ALLWAYS><0999-12-31 23:59:59 999>"},
        {77, 2026, 10, 10, 10, 10, 10, 100, "<???????" "><2026-10-10 10:10:10 100>"},
        // Fields outside their width are printed whole, as printf would.
        {30, 12026, 1, 2, 3, 4, 5, 1234, "<WARNING><12026-01-02 03:04:05 1234>"},
        {50, 2026, 1, 2, 3, 4, 5, -1, "<DETAIL ><2026-01-02 03:04:05 -001>"},
    };
    for (const auto& c : cases) {
        char buffer[CLogWriter::kPrefixBufferSize];
        int length = FormatLogPrefix(buffer, sizeof buffer, c.level, c.year, c.month, c.day, c.hour, c.minute,
                                     c.second, c.millisecond);
        EXPECT_EQ(length, static_cast<int>(strlen(c.expected)));
        EXPECT_STREQ(buffer, c.expected);
    }
}

TEST(LogPrefix, IsCutToASmallBuffer) {
    char buffer[10];
    EXPECT_EQ(FormatLogPrefix(buffer, sizeof buffer, 40, 2010, 3, 5, 14, 7, 9, 45), 9);
    EXPECT_STREQ(buffer, "<TRACE  >");
}

}  // namespace
