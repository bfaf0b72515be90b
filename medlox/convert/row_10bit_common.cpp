// SPDX-License-Identifier: LGPL-2.1-or-later
#include "convert/row_10bit.h"

namespace {

inline uint8_t Clamp255(unsigned value) { return static_cast<uint8_t>(value > 255 ? 255 : value); }

inline uint8_t Narrow(const NarrowRounding& k, uint16_t v) {
    // The sum is formed in unsigned int, so it cannot wrap at 16 bits. The clamp matters even
    // within the 10-bit range: planar 1023 gives 1025 >> 2 = 256, stored as 255.
    return Clamp255((v + static_cast<unsigned>(k.add)) >> k.shift);
}
inline uint8_t Narrow10(uint16_t v) { return Narrow(kNarrow10, v); }
inline uint8_t NarrowP010(uint16_t v) { return Narrow(kNarrowP010, v); }

}  // namespace

// The AVX2 rows hand counts below 32 to this loop; a count of zero or less writes nothing.
void NarrowRow10_C(const uint16_t* src, uint8_t* dst, int count) {
    for (int i = 0; i < count; ++i) dst[i] = Narrow10(src[i]);
}

void NarrowRowP010_C(const uint16_t* src, uint8_t* dst, int count) {
    for (int i = 0; i < count; ++i) dst[i] = NarrowP010(src[i]);
}

void NarrowMergeUVRow10_C(const uint16_t* u, const uint16_t* v, uint8_t* dst, int count) {
    for (int i = 0; i < count; ++i) {
        dst[2 * i] = Narrow10(u[i]);
        dst[2 * i + 1] = Narrow10(v[i]);
    }
}

void NarrowSplitUVRowP010_C(const uint16_t* uv, uint8_t* u, uint8_t* v, int count) {
    // count is in pairs, so 2 * count words are read, while each output plane gets count bytes.
    for (int i = 0; i < count; ++i) {
        u[i] = NarrowP010(uv[2 * i]);
        v[i] = NarrowP010(uv[2 * i + 1]);
    }
}

// A release fence orders only ordinary stores; streamed ones need sfence.
void StoreFence() { __builtin_ia32_sfence(); }
