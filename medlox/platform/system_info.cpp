// SPDX-License-Identifier: LGPL-2.1-or-later
#include "platform/system_info.h"

#include <time.h>
#include <unistd.h>

namespace platform {

LocalTime LocalTimeNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // The calendar fields change once a second; converting is the dear part.
    thread_local time_t cached_second = -1;
    thread_local tm fields{};
    if (now.tv_sec != cached_second) {
        localtime_r(&now.tv_sec, &fields);
        cached_second = now.tv_sec;
    }
    return LocalTime{fields.tm_year + 1900,
                     fields.tm_mon + 1,
                     fields.tm_mday,
                     fields.tm_hour,
                     fields.tm_min,
                     fields.tm_sec,
                     static_cast<int>(now.tv_nsec / 1000000)};
}

WallTime WallTimeNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return WallTime{now.tv_sec, static_cast<int>(now.tv_nsec / 1000000)};
}

int ProcessorCount() {
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<int>(count) : 1;
}

}  // namespace platform
