// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <cstdint>

#include "convert/colour_tags.h"

// The blitters read 4:2:0 planes whose chroma pitch is src_pitch >> 1, with
// ceil(width/2) x ceil(height/2) chroma samples: an odd last column or row
// takes the chroma of its 2x2 block. They return false, writing nothing,
// for a width or height that is not positive.

// I420 to packed YUY2 (Y0 U Y1 V). Each row is 2*ceil(width/2) pixels,
// 4*ceil(width/2) bytes: an odd width repeats its last pixel. Rows 0 and 1
// take chroma row 0, the last two rows (the last one of an odd height) the
// last chroma row, and the rows between blend the nearer chroma row with
// the farther. Returns false, writing nothing, on a processor without MMX.
bool BitBltFromI420ToYUY2(int width, int height, const uint8_t* src_y, const uint8_t* src_u,
                          const uint8_t* src_v, int src_pitch, uint8_t* dst, int dst_pitch);

// The same as BitBltFromI420ToYUY2 in UYVY order (U Y0 V Y1): its bytes
// with each pair swapped.
bool BitBltFromI420ToUYVY(int width, int height, const uint8_t* src_y, const uint8_t* src_u,
                          const uint8_t* src_v, int src_pitch, uint8_t* dst, int dst_pitch);

// I420 to RGB32 (B G R x), RGB24 (B G R) or RGB565, by bit depth 32, 24 or
// 16, width pixels a row. Returns false, writing nothing, for another
// depth.
bool BitBltFromI420ToRGB(int width, int depth, int height, uint8_t* dst, int dst_pitch,
                         const uint8_t* src_y, const uint8_t* src_u, const uint8_t* src_v,
                         int src_pitch);

// I420 to RGB555 (x1r5g5b5 words): the colours that depth 24 gives, on the
// same formula, packed into words.
bool BitBltFromI420ToRGB555(int width, int height, uint8_t* dst, int dst_pitch,
                            const uint8_t* src_y, const uint8_t* src_u, const uint8_t* src_v,
                            int src_pitch);

// The same two with the matrix and range of `colour`; the ones above take
// BT.601 in limited range.
bool BitBltFromI420ToRGB(int width, int depth, int height, uint8_t* dst, int dst_pitch,
                         const uint8_t* src_y, const uint8_t* src_u, const uint8_t* src_v,
                         int src_pitch, YuvColour colour);
bool BitBltFromI420ToRGB555(int width, int height, uint8_t* dst, int dst_pitch,
                            const uint8_t* src_y, const uint8_t* src_u, const uint8_t* src_v,
                            int src_pitch, YuvColour colour);
