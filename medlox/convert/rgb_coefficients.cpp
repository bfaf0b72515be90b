// SPDX-License-Identifier: LGPL-2.1-or-later
#include "convert/rgb_coefficients.h"

// The per-pixel terms of the BT.601 table reproduce round(c * (x - o)) for
// every byte with the coefficients in single precision; the others are
// m = round(c * 2^shift) with half of 2^shift added before the shift.
const YuvToRgbCoefficients kYuvToRgbBt601Limited = {
    .luma_offset = 16,
    .y = {298, 126},
    .b = {4133, 1023},
    .gu = {-3203, 4074},
    .gv = {-1665, 1016},
    .r = {6537, 2031},
    .q6_y = 74,
    .q6_b = 129,
    .q6_gu = -25,
    .q6_gv = -52,
    .q6_r = 102,
};

const YuvToRgbCoefficients kYuvToRgbBt709Limited = {
    .luma_offset = 16,
    .y = {298, 128},
    .b = {4326, 1024},
    .gu = {-1747, 4096},
    .gv = {-1091, 1024},
    .r = {7343, 2048},
    .q6_y = 74,
    .q6_b = 135,
    .q6_gu = -14,
    .q6_gv = -34,
    .q6_r = 115,
};

const YuvToRgbCoefficients kYuvToRgbBt601Full = {
    .luma_offset = 0,
    .y = {256, 128},
    .b = {3629, 1024},
    .gu = {-2819, 4096},
    .gv = {-1463, 1024},
    .r = {5743, 2048},
    .q6_y = 64,
    .q6_b = 113,
    .q6_gu = -22,
    .q6_gv = -46,
    .q6_r = 90,
};

const YuvToRgbCoefficients kYuvToRgbBt709Full = {
    .luma_offset = 0,
    .y = {256, 128},
    .b = {3800, 1024},
    .gu = {-1535, 4096},
    .gv = {-959, 1024},
    .r = {6450, 2048},
    .q6_y = 64,
    .q6_b = 119,
    .q6_gu = -12,
    .q6_gv = -30,
    .q6_r = 101,
};

const YuvToRgbCoefficients& YuvToRgbCoefficientsFor(YuvColour colour) {
    const bool full = colour.range == YuvRange::Full;
    if (colour.matrix == YuvMatrix::Bt709) return full ? kYuvToRgbBt709Full : kYuvToRgbBt709Limited;
    return full ? kYuvToRgbBt601Full : kYuvToRgbBt601Limited;
}
