// SPDX-License-Identifier: LGPL-2.1-or-later
#include "core/frame_thread_times.h"

#include <algorithm>

namespace {

// Decoding never holds more packets than threads, 16 at most; a decoder
// that keeps giving out no pictures must not make the list grow.
constexpr size_t kMaxKept = 64;

}  // namespace

void FrameThreadTimes::Sent(int64_t dts, int64_t duration) {
    if (sent_.size() == kMaxKept) sent_.pop_front();
    sent_.push_back({dts, duration, true});
}

FrameThreadTimes::Times FrameThreadTimes::TakeFor(int64_t picture_dts) {
    auto found = std::find_if(sent_.begin(), sent_.end(), [picture_dts](const Times& times) {
        return times.dts == picture_dts;
    });
    if (found == sent_.end()) return {picture_dts, 0, false};
    const Times times = *found;
    sent_.erase(sent_.begin(), found + 1);
    return times;
}
