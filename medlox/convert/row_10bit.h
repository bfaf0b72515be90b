// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <cstdint>

// Rows that narrow 10-bit samples (one little-endian 16-bit word each) to
// 8 bits: v -> min((v + 2) >> 2, 255), rounding half up with no dither, so
// that a picture always gives the same bytes. Two layouts of the words:
//  - planar ("10"): the value in the low 10 bits, as FFmpeg's yuv420p10;
//  - P010: the value in the high 10 bits. ((v >> 6) + 2) >> 2 equals
//    (v + 128) >> 8 for every word, which is what the rows compute.
// Words above the 10-bit range (which no decoder writes) give 255.
//
// As for the 8-bit rows, the C rows are the reference and the wide rows
// give the same bytes for any count, reading and writing nothing past it.

// The narrowing of each layout: (v + add) >> shift, then the clamp to 255.
struct NarrowRounding {
    int add, shift;
};
constexpr NarrowRounding kNarrow10 = {2, 2};
constexpr NarrowRounding kNarrowP010 = {128, 8};

// count samples to count bytes.
typedef void (*NarrowRowFn)(const uint16_t* src, uint8_t* dst, int count);
// count U and count V samples to count U,V byte pairs (NV12 chroma).
typedef void (*NarrowMergeUVRowFn)(const uint16_t* u, const uint16_t* v, uint8_t* dst, int count);
// count U,V word pairs to count U and count V bytes.
typedef void (*NarrowSplitUVRowFn)(const uint16_t* uv, uint8_t* u, uint8_t* v, int count);

void NarrowRow10_C(const uint16_t* src, uint8_t* dst, int count);
void NarrowRowP010_C(const uint16_t* src, uint8_t* dst, int count);
void NarrowMergeUVRow10_C(const uint16_t* u, const uint16_t* v, uint8_t* dst, int count);
void NarrowSplitUVRowP010_C(const uint16_t* uv, uint8_t* u, uint8_t* v, int count);

// The wide rows come in two kinds of store: "Streamed" rows write past the
// caches (non-temporal stores where the output is aligned), for the rows
// of a sample, which the host reads long after and which would only push
// the source out of the caches; the others keep what they write in the
// caches, for a scratch read again at once. Streamed stores are not
// ordered with later stores: after the last streamed row of a picture the
// caller runs StoreFence() before the picture is handed on.
void NarrowRow10_AVX2(const uint16_t* src, uint8_t* dst, int count);
void NarrowRowP010_AVX2(const uint16_t* src, uint8_t* dst, int count);
void NarrowMergeUVRow10_AVX2(const uint16_t* u, const uint16_t* v, uint8_t* dst, int count);
void NarrowSplitUVRowP010_AVX2(const uint16_t* uv, uint8_t* u, uint8_t* v, int count);
void NarrowRow10Streamed_AVX2(const uint16_t* src, uint8_t* dst, int count);
void NarrowRowP010Streamed_AVX2(const uint16_t* src, uint8_t* dst, int count);
void NarrowMergeUVRow10Streamed_AVX2(const uint16_t* u, const uint16_t* v, uint8_t* dst, int count);
void NarrowSplitUVRowP010Streamed_AVX2(const uint16_t* uv, uint8_t* u, uint8_t* v, int count);

// AVX-512 (F, BW, VBMI) rows that keep their output in the caches; counts
// below one block take the AVX2 rows. That level streams with the AVX2
// rows, which measured faster.
void NarrowRow10_AVX512(const uint16_t* src, uint8_t* dst, int count);
void NarrowRowP010_AVX512(const uint16_t* src, uint8_t* dst, int count);
void NarrowMergeUVRow10_AVX512(const uint16_t* u, const uint16_t* v, uint8_t* dst, int count);
void NarrowSplitUVRowP010_AVX512(const uint16_t* uv, uint8_t* u, uint8_t* v, int count);

// Orders the streamed stores before the stores that follow (sfence).
void StoreFence();

// The four rows of one kind of store.
struct NarrowRows {
    NarrowRowFn narrow_10;
    NarrowRowFn narrow_p010;
    NarrowMergeUVRowFn merge_uv_10;
    NarrowSplitUVRowFn split_uv_p010;
};
