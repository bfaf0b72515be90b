// SPDX-License-Identifier: LGPL-2.1-or-later
#include "core/downmix.h"

namespace {

// Mixes each frame to one left and one right sample, with the formula chosen once by whether the
// layout has a centre; absent roles read as silence.
int16_t Clamp16(int32_t value) {
    return static_cast<int16_t>(value < -32768 ? -32768 : (value > 32767 ? 32767 : value));
}

int32_t At(const int16_t* frame, int position) {
    return position >= 0 ? int32_t{frame[position]} : 0;
}

}  // namespace

void DownmixToStereo(const int16_t* in, size_t frames, const StereoRoles& roles, int16_t* out) {
    const size_t step = static_cast<size_t>(roles.channels);
    if (roles.centre >= 0) {
        for (size_t i = 0; i < frames; ++i, in += step, out += 2) {
            // Computed in 32 bits: 10 * 32767 would not fit 16. A centre of 700 adds 1000 to both
            // sides.
            const int32_t centre = 10 * At(in, roles.centre) / 7;
            out[0] =
                Clamp16(At(in, roles.front_left) + centre + (At(in, roles.surround_left) >> 1));
            out[1] =
                Clamp16(At(in, roles.front_right) + centre + (At(in, roles.surround_right) >> 1));
        }
        return;
    }
    for (size_t i = 0; i < frames; ++i, in += step, out += 2) {
        // Half the sum of two 16-bit values fits 16 bits, so no clamp is needed.
        out[0] =
            static_cast<int16_t>((At(in, roles.front_left) + At(in, roles.surround_left)) >> 1);
        out[1] =
            static_cast<int16_t>((At(in, roles.front_right) + At(in, roles.surround_right)) >> 1);
    }
}
