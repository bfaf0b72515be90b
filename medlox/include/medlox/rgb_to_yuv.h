// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef MEDLOX_RGB_TO_YUV_H
#define MEDLOX_RGB_TO_YUV_H

/*
 * RGB to YUV converters for outside callers. The source is packed pixels
 * with the bytes B, G, R (depth 24) or B, G, R, x (depth 32), read top row
 * first; nothing is flipped. Output is limited range (Y 16..235, chroma
 * centred on 128). Both keep no state and run on any thread.
 */

#include <stdint.h>

#include "medlox/export.h"

#ifdef __cplusplus
extern "C" {
#else
#include <stdbool.h>
#endif

/* Packed 4:2:2 YUY2 (Y0 U Y1 V) with BT.709 coefficients. Both pitches are
 * rounded down to a multiple of 4; a negative pitch walks upward. An odd
 * width ends with a pair whose right pixel repeats the last one.
 * Returns false, writing nothing, on a processor without MMX or for a depth
 * other than 24 and 32. */
MEDLOX_EXPORT bool RGB2YUY2(int32_t nWidth, int32_t nHeight, uint8_t* pDst, int32_t nDstPitch,
                            const uint8_t* pSrc, int32_t nSrcPitch, int32_t nBitCount);

/* Planar 4:2:0 with BT.601 coefficients: a luma plane with pitch
 * nLumaPitch, and U and V planes with pitch nLumaPitch / 2. Rows are
 * processed at the width rounded up to a multiple of 16: the source rows
 * and every plane must hold that many pixels per row.
 * Returns false, writing nothing, for an odd width or height, on a
 * processor without MMX, or for a depth other than 24 and 32. */
MEDLOX_EXPORT bool RGB2YV12(int32_t nWidth, int32_t nHeight, uint8_t* pY, uint8_t* pU, uint8_t* pV,
                            int32_t nLumaPitch, const uint8_t* pSrc, int32_t nSrcPitch,
                            int32_t nBitCount);

#ifdef __cplusplus
}
#endif

#endif
