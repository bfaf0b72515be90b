// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <time.h>

#include <cstddef>

// The line prefix "<TRACE  ><2010-03-05 14:07:09 045>" of a moment of the
// wall clock, as FormatLogPrefix makes it. Lines follow each other within
// the same second, so the calendar fields are worked out and formatted only
// when the second changes; in between only the level name and the
// milliseconds are put into the prefix kept from the line before.
class LogStamp {
public:
    // The prefix of a line of `level` at `seconds` since the epoch and
    // `millisecond`, in local time, into `out` (terminated, cut to `size`).
    // Returns its length.
    size_t Write(char* out, size_t size, int level, time_t seconds, int millisecond);

private:
    static constexpr size_t kLength = 34;
    // Where FormatLogPrefix puts the level name and the milliseconds.
    static constexpr size_t kLevelAt = 1;
    static constexpr size_t kMillisecondAt = 30;

    bool held_ = false;  // fields_ and text_ are those of second_
    time_t second_ = 0;
    tm fields_{};
    // False when the second's prefix is not of the usual 34 characters (a
    // year past 9999): then each line is formatted whole.
    bool usual_ = false;
    // One byte more than the usual prefix and its terminator, so that a
    // longer one does not pass for it.
    char text_[kLength + 2] = {};
};
