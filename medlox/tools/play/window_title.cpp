// SPDX-License-Identifier: LGPL-2.1-or-later
#include "window_title.h"

#include <algorithm>
#include <cstdio>

#include "source.h"

// Builds the title from plain values. TitleText joins a name with the position and, when known,
// the length, both written by ClockText; it takes the name as it is, so SourceName has to be
// applied beforehand.
std::string SourceName(const std::string& source) {
    if (source.find("://") != std::string::npos) {
        return source;
    }
    size_t slash = source.find_last_of('/');
    // "a/clip.mp4" gives "clip.mp4"; a path that ends in a slash gives an empty name.
    return slash == std::string::npos ? source : source.substr(slash + 1);
}

std::string ClockText(int64_t ticks) {
    int64_t seconds = std::max<int64_t>(ticks, 0) / kTicksPerSecond;
    char text[32];
    // 3723 seconds: 3723 / 3600 = 1, 62 % 60 = 2 and 3723 % 60 = 3, so "1:02:03".
    if (seconds >= 3600) {
        std::snprintf(
            text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
            static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    }
    return text;
}

std::string TitleText(const std::string& source_name, int64_t position, int64_t duration,
                      bool paused) {
    std::string title = source_name + " - " + ClockText(position);
    if (duration > 0) {
        title += " / " + ClockText(duration);
    }
    if (paused) {
        title += " (paused)";
    }
    return title;
}
