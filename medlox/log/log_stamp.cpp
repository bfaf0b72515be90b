// SPDX-License-Identifier: LGPL-2.1-or-later
#include "log/log_stamp.h"

#include <cstring>

#include "log/log_writer.h"

size_t LogStamp::Write(char* out, size_t size, int level, time_t seconds, int millisecond) {
    if (!held_ || seconds != second_) {
        localtime_r(&seconds, &fields_);
        second_ = seconds;
        held_ = true;
        usual_ = FormatLogPrefix(text_, sizeof text_, level, fields_.tm_year + 1900,
                                 fields_.tm_mon + 1, fields_.tm_mday, fields_.tm_hour,
                                 fields_.tm_min, fields_.tm_sec, millisecond) == kLength;
    }
    if (!usual_ || size <= kLength || millisecond < 0 || millisecond > 999) {
        return static_cast<size_t>(FormatLogPrefix(
            out, size, level, fields_.tm_year + 1900, fields_.tm_mon + 1, fields_.tm_mday,
            fields_.tm_hour, fields_.tm_min, fields_.tm_sec, millisecond));
    }
    memcpy(text_ + kLevelAt, LogLevelName(level), 7);
    text_[kMillisecondAt] = static_cast<char>('0' + millisecond / 100);
    text_[kMillisecondAt + 1] = static_cast<char>('0' + millisecond / 10 % 10);
    text_[kMillisecondAt + 2] = static_cast<char>('0' + millisecond % 10);
    memcpy(out, text_, kLength + 1);
    return kLength;
}
