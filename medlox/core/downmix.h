// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <cstddef>
#include <cstdint>

// The stereo mix of interleaved signed 16-bit PCM, by channel role. Each
// role names the position of its channel in a frame, or -1 when the layout
// has none; LFE and channels without a role are not used.
struct StereoRoles {
    int channels = 0;
    int front_left = -1;
    int front_right = -1;
    int centre = -1;
    int surround_left = -1;
    int surround_right = -1;
};

// `frames` frames of roles.channels samples in, `frames` frames of 2 out.
// With a centre: left = FL + 10·C/7 + (LS >> 1), right = FR + 10·C/7 +
// (RS >> 1), clamped to 16 bits; the centre is weighted by ten sevenths
// and the division truncates toward zero. Without one: left = (FL + LS) >> 1,
// right = (FR + RS) >> 1. A missing surround counts as 0.
void DownmixToStereo(const int16_t* in, size_t frames, const StereoRoles& roles, int16_t* out);
