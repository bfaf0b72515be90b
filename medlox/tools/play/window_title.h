// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

// The text of the player window's title, apart from SDL so that it can be
// tested alone: "clip.mp4 - 0:07 / 1:02:03 (paused)".

#include <cstdint>
#include <string>

// A file's name without its folders; a URL whole.
std::string SourceName(const std::string& source);
// 0:07, 12:34, 1:02:03; a position before the start is 0:00.
std::string ClockText(int64_t ticks);
// `duration` 0 when it is not known: then the title has none.
std::string TitleText(const std::string& source_name, int64_t position, int64_t duration,
                      bool paused);
