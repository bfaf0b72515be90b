#pragma once

#include <cstdint>

// I420 to packed YUY2 (Y0 U Y1 V). The chroma pitch is src_pitch >> 1.
// Returns false, writing nothing, for a width or height that is not a
// positive even number, and on a processor without MMX.
bool BitBltFromI420ToYUY2(int width, int height, const uint8_t* src_y, const uint8_t* src_u,
                          const uint8_t* src_v, int src_pitch, uint8_t* dst, int dst_pitch);

// The same as BitBltFromI420ToYUY2 in UYVY order (U Y0 V Y1): its bytes
// with each pair swapped.
bool BitBltFromI420ToUYVY(int width, int height, const uint8_t* src_y, const uint8_t* src_u,
                          const uint8_t* src_v, int src_pitch, uint8_t* dst, int dst_pitch);

// I420 to RGB32 (B G R x), RGB24 (B G R) or RGB565, by bit depth 32, 24 or
// 16. The chroma pitch is src_pitch >> 1. Returns false, writing nothing,
// for a width or height that is not a positive even number, or another
// depth.
bool BitBltFromI420ToRGB(int width, int depth, int height, uint8_t* dst, int dst_pitch,
                         const uint8_t* src_y, const uint8_t* src_u, const uint8_t* src_v,
                         int src_pitch);

// I420 to RGB555 (x1r5g5b5 words): the colours that depth 24 gives, on the
// same formula, packed into words. Returns false, writing nothing, for a
// width or height that is not a positive even number.
bool BitBltFromI420ToRGB555(int width, int height, uint8_t* dst, int dst_pitch,
                            const uint8_t* src_y, const uint8_t* src_u, const uint8_t* src_v,
                            int src_pitch);
