// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <cstdint>

// FFmpeg's container times are microseconds, the interface's are 100 ns. A
// container may declare any duration or start, so the conversions hold the
// result at the int64 limits instead of overflowing.

inline int64_t MicrosecondsTo100ns(int64_t microseconds) {
    if (microseconds > INT64_MAX / 10) return INT64_MAX;
    if (microseconds < INT64_MIN / 10) return INT64_MIN;
    return microseconds * 10;
}

// A computed time, truncated toward zero and held at the int64 limits; NaN
// gives 0.
inline int64_t SaturatedTime(double value) {
    if (!(value == value)) return 0;
    if (value >= 9223372036854775808.0) return INT64_MAX;
    if (value < -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(value);
}

// 100 ns per tick of a stream time base num/den.
inline double TicksTo100ns(int num, int den) { return 1e7 * num / den; }
