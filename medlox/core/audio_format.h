// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "core/downmix.h"

// The PCM a host gets of one audio stream: interleaved signed 16-bit in one
// channel layout and sample rate, fixed when the stream's codec opens and
// kept for the life of the stream, whatever its frames carry later.
struct AudioFormat {
    uint64_t channel_mask = 0;  // a native-order layout
    int sample_rate = 0;

    int Channels() const { return __builtin_popcountll(channel_mask); }
    bool IsSet() const { return channel_mask != 0; }
    // A layout made from the mask; nothing to free.
    AVChannelLayout Layout() const;
    bool operator==(const AudioFormat& other) const {
        return channel_mask == other.channel_mask && sample_rate == other.sample_rate;
    }
    bool operator!=(const AudioFormat& other) const { return !(*this == other); }
};

// What a source layout is delivered as: 1, 2, 4 and 6 channels as they are
// (a layout without known positions as FFmpeg's default for its count),
// 3 channels as stereo, 5, 7 and 8 channels as 5.1 (with side channels
// when the source has side but no back channels). False for 0 channels and
// for more than 8.
bool DeliveredLayout(const AVChannelLayout& source, uint64_t* pMask);

// The roles of the stereo mix in a delivered layout: FL and FR; FC; the
// surround pair SL/SR, else BL/BR, else a back centre taken by both sides.
StereoRoles StereoRolesOf(const AudioFormat& format);
