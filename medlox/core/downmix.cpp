#include "core/downmix.h"

namespace {

int16_t Clamp16(int32_t value) {
    return static_cast<int16_t>(value < -32768 ? -32768 : (value > 32767 ? 32767 : value));
}

}  // namespace

void DownmixQuadToStereo(const int16_t* in, size_t frames, int16_t* out) {
    for (size_t i = 0; i < frames; ++i, in += 4, out += 2) {
        out[0] = static_cast<int16_t>((int32_t{in[0]} + in[2]) >> 1);
        out[1] = static_cast<int16_t>((int32_t{in[1]} + in[3]) >> 1);
    }
}

void DownmixSixToStereo(const int16_t* in, size_t frames, int16_t* out) {
    for (size_t i = 0; i < frames; ++i, in += 6, out += 2) {
        const int32_t centre = 10 * int32_t{in[1]} / 7;
        out[0] = Clamp16(in[0] + centre + (in[3] >> 1));
        out[1] = Clamp16(in[2] + centre + (in[4] >> 1));
    }
}
