// SPDX-License-Identifier: LGPL-2.1-or-later
#include "platform/system_info.h"

#include <time.h>
#include <unistd.h>

namespace platform {

// Wraps two system queries; nanoseconds are cut down, not rounded, so 999,999,999 gives
// millisecond 999 and never 1000.
WallTime WallTimeNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return WallTime{now.tv_sec, static_cast<int>(now.tv_nsec / 1000000)};
}

int ProcessorCount() {
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure, which becomes 1.
    return count > 0 ? static_cast<int>(count) : 1;
}

}  // namespace platform
