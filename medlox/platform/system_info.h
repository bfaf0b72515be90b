// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <time.h>

namespace platform {

// The wall clock: seconds since the epoch and the millisecond in the second.
struct WallTime {
    time_t seconds;
    int millisecond;
};

WallTime WallTimeNow();

// Processors online, at least 1.
int ProcessorCount();

}  // namespace platform
