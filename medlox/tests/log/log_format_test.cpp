/*
 * Checks the three parts of a log line: the level name, the time stamp prefix and the message
 * text. Names and prefixes are compared with literals. Messages are formatted twice, by
 * FormatLogMessage and by vsnprintf, and both must agree in bytes and in reported length. The
 * comparing macro first learns the full length from vsnprintf, then repeats both calls for each
 * buffer size from 0 up to the one that just holds the text and its terminator.
 */
#include <sys/types.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log/log_message_format.h"
#include "log/log_writer.h"

namespace {

// Levels between the named ones are not rounded to a neighbour: 15 and 49 give question marks just
// as 0 and the two ends of int do.
TEST(LogLevelName, EveryLevelHasItsSevenCharacterName) {
    struct Case {
        int level;
        const char* name;
    };
    const Case cases[] = {
        {1, "ALLWAYS"},
        {10, "FATAL  "},
        {20, "ERROR  "},
        {30, "WARNING"},
        {40, "TRACE  "},
        {50, "DETAIL "},
        {0, "???????"},
        {-1, "???????"},
        {2, "???????"},
        {15, "???????"},
        {49, "???????"},
        {51, "???????"},
        {-2147483647 - 1, "???????"},
        {2147483647, "???????"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(LogLevelName(c.level), c.name) << "level " << c.level;
        EXPECT_EQ(strlen(LogLevelName(c.level)), 7u);
    }
}

// The 34 characters are 9 for the bracketed level name and 25 for the bracketed time stamp, which
// is 10 for the date, 8 for the time, 3 for the milliseconds, two spaces and two brackets.
TEST(LogPrefix, FieldsAreZeroPaddedToThirtyFourCharacters) {
    struct Case {
        int level, year, month, day, hour, minute, second, millisecond;
        const char* expected;
    };
    const Case cases[] = {
        {40, 2010, 3, 5, 14, 7, 9, 45, "<TRACE  ><2010-03-05 14:07:09 045>"},
        {20, 2026, 2, 1, 0, 0, 0, 7, "<ERROR  ><2026-02-01 00:00:00 007>"},
        {1, 999, 12, 31, 23, 59, 59, 999, "<ALLWAYS><0999-12-31 23:59:59 999>"},
        {77, 2026, 10, 10, 10, 10, 10, 100,
         "<???????"
         "><2026-10-10 10:10:10 100>"},
        // Fields outside their width are printed whole, as printf would.
        {30, 12026, 1, 2, 3, 4, 5, 1234, "<WARNING><12026-01-02 03:04:05 1234>"},
        {50, 2026, 1, 2, 3, 4, 5, -1, "<DETAIL ><2026-01-02 03:04:05 -001>"},
    };
    for (const auto& c : cases) {
        char buffer[CLogWriter::kPrefixBufferSize];
        int length = FormatLogPrefix(buffer, sizeof buffer, c.level, c.year, c.month, c.day, c.hour,
                                     c.minute, c.second, c.millisecond);
        EXPECT_EQ(length, static_cast<int>(strlen(c.expected)));
        EXPECT_STREQ(buffer, c.expected);
    }
}

TEST(LogPrefix, IsCutToASmallBuffer) {
    char buffer[10];
    // Nine characters and the terminator fill the buffer. The result is the length of the cut
    // text, where snprintf would return the full 34.
    EXPECT_EQ(FormatLogPrefix(buffer, sizeof buffer, 40, 2010, 3, 5, 14, 7, 9, 45), 9);
    EXPECT_STREQ(buffer, "<TRACE  >");
}

// The message as FormatLogMessage and as vsnprintf make it in a buffer of
// `size` bytes, with the length each reports (vsnprintf's cut to the buffer).
struct Formatted {
    std::string text;
    size_t length;
};

// The attribute has the compiler check the arguments from the third on against the format in the
// second, as it does for printf.
Formatted Ours(size_t size, const char* format, ...) __attribute__((format(printf, 2, 3)));
Formatted Ours(size_t size, const char* format, ...) {
    // The extra byte past `size` is a guard: it must still be '#' after the call.
    std::vector<char> buffer(size + 1, '#');
    va_list args;
    va_start(args, format);
    size_t length = FormatLogMessage(buffer.data(), size, format, args);
    va_end(args);
    EXPECT_EQ(buffer[size], '#') << "written past the buffer";
    // With size 0 there is no room even for a terminator, so the buffer must not be read as a
    // string.
    return {size == 0 ? std::string() : std::string(buffer.data()), length};
}

Formatted Printf(size_t size, const char* format, ...) __attribute__((format(printf, 2, 3)));
Formatted Printf(size_t size, const char* format, ...) {
    // A larger size fails the test and yields an empty text of length 0 before anything is
    // allocated.
    constexpr size_t kLargest = 65536;
    if (size > kLargest) {
        ADD_FAILURE() << "no test needs " << size << " bytes";
        return {};
    }
    std::vector<char> buffer(size + 1, '#');
    va_list args;
    va_start(args, format);
    int wanted = vsnprintf(buffer.data(), size, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text would have, or a negative value on error. Ten
    // wanted characters in 5 bytes become 4. Size 0 is handled first because size - 1 would wrap
    // around.
    size_t length = wanted < 0 || size == 0 ? 0 : std::min(static_cast<size_t>(wanted), size - 1);
    return {size == 0 ? std::string() : std::string(buffer.data()), length};
}

// The same bytes as printf in a roomy buffer and in every buffer that cuts
// the message short.
#define EXPECT_FORMATS_AS_PRINTF(format, ...)                                              \
    do {                                                                                   \
        const size_t whole = Printf(4096, format, __VA_ARGS__).length;                     \
        for (size_t size = 0; size <= whole + 1; ++size) {                                 \
            Formatted ours = Ours(size, format, __VA_ARGS__);                              \
            Formatted theirs = Printf(size, format, __VA_ARGS__);                          \
            EXPECT_EQ(ours.text, theirs.text) << format << " in " << size << " bytes";     \
            EXPECT_EQ(ours.length, theirs.length) << format << " in " << size << " bytes"; \
        }                                                                                  \
    } while (false)

TEST(LogMessageFormat, IntegerConversionsMatchPrintf) {
    EXPECT_FORMATS_AS_PRINTF("Open Code ID = %d\r\n", 27);
    // INT_MIN has no positive counterpart in int, so a formatter that simply negates it overflows;
    // LONG_MIN and LLONG_MIN below test the same for the longer types.
    EXPECT_FORMATS_AS_PRINTF("%d|%d|%d|%i", 0, -1, INT_MAX, INT_MIN);
    EXPECT_FORMATS_AS_PRINTF("%u|%u|%u", 0u, 4000000000u, UINT_MAX);
    EXPECT_FORMATS_AS_PRINTF("0x%.8X 0x%x 0x%X 0x%.8X", 0xC0000005u, 0xabcdefu, 0u, 0xFFFFFFFFu);
    // A precision is a minimum number of digits and does not count the sign: 0 gives "00", 123
    // stays whole and -7 gives "-007".
    EXPECT_FORMATS_AS_PRINTF("Params[%.2d] [%.2d] [%.2d] [%.3d]", 0, 14, 123, -7);
    // A precision of 0 prints no digit for 0.
    EXPECT_FORMATS_AS_PRINTF("[%.0d][%.0u][%.0X][%.0d][%.d]", 0, 0u, 0u, 5, 0);
    EXPECT_FORMATS_AS_PRINTF("%ld %lu %lld %llu %lx", LONG_MIN, ULONG_MAX, LLONG_MIN, ULLONG_MAX,
                             0xdeadbeefUL);
    EXPECT_FORMATS_AS_PRINTF("%zu %zd %zX", SIZE_MAX, static_cast<ssize_t>(-42),
                             static_cast<size_t>(255));
    // Long precisions: the first number takes 41 characters, a sign and 40 digits, and the second
    // is 60 zeros followed by 1234.
    EXPECT_FORMATS_AS_PRINTF("[%.40d] [%.64X]", -123456789, 0x1234u);
}

TEST(LogMessageFormat, TextAndPercentMatchPrintf) {
    // A null text, read through volatile so that the compiler does not see it.
    const char* volatile null_text = nullptr;
    const char* nothing = null_text;
    EXPECT_FORMATS_AS_PRINTF("%s(): Open Input File Failed nRet = %d! IOID[%u]\r\n",
                             "CMedlox::OpenUrl", -2, 7u);
    // The "%d" inside an argument must come out as it stands, since only the format itself is
    // scanned for conversions.
    EXPECT_FORMATS_AS_PRINTF("[%s][%s]%s", "", "text with %d in it", "tail");
    EXPECT_FORMATS_AS_PRINTF("[%s] 100%% %d%%", nothing, 5);
    EXPECT_FORMATS_AS_PRINTF("%s", "no conversion at the end");
    EXPECT_FORMATS_AS_PRINTF("plain %s", "");
}

TEST(LogMessageFormat, EverythingElseGoesToPrintf) {
    // Flags, widths, '*', other lengths and kinds: printf's own output.
    EXPECT_FORMATS_AS_PRINTF("%5d|%-5d|%05d|%+d|% d|%#x", 42, 42, 42, 42, 42, 42u);
    // Each '*' takes an int of its own ahead of the value: width 6 with 1, then precision 3 with
    // 2, which prints "002".
    EXPECT_FORMATS_AS_PRINTF("%*d|%.*d", 6, 1, 3, 2);
    EXPECT_FORMATS_AS_PRINTF("%hd %hhu %c %p", static_cast<short>(-1234),
                             static_cast<unsigned char>(200), 'x', static_cast<void*>(nullptr));
    EXPECT_FORMATS_AS_PRINTF("%.3s|%10s|%f|%.65d", "abcdef", "right", 1.5, 1);
    // An integer comes before a floating-point conversion with a width, so the arguments must
    // still be read in order from one list.
    EXPECT_FORMATS_AS_PRINTF("%d then %5.2f", 1, 2.25);
}

}  // namespace
