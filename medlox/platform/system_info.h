#pragma once

namespace platform {

struct LocalTime {
    int year;
    int month;  // 1 to 12
    int day;
    int hour;
    int minute;
    int second;
    int millisecond;
};

LocalTime LocalTimeNow();

// Processors online, at least 1.
int ProcessorCount();

}  // namespace platform
