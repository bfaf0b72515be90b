#pragma once

#include <cstddef>
#include <cstdint>

// Stereo downmixes of interleaved signed 16-bit PCM; `frames` frames of 4
// or 6 samples in, `frames` frames of 2 samples out.

// left = (s0 + s2) >> 1, right = (s1 + s3) >> 1.
void DownmixQuadToStereo(const int16_t* in, size_t frames, int16_t* out);

// left = s0 + 10·s1/7 + s3/2, right = s2 + 10·s1/7 + s4/2, clamped to 16
// bits; the sixth sample is not used. The second sample is weighted by ten
// sevenths, not seven tenths, and the division truncates toward zero.
void DownmixSixToStereo(const int16_t* in, size_t frames, int16_t* out);
