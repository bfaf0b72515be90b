// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <cstdint>
#include <vector>

struct AVFrame;
struct I420Picture;

// A decoded 10-bit 4:2:0 picture, one little-endian 16-bit word a sample:
//  - kPlanar (FFmpeg's yuv420p10le): Y, U, V planes, the value in the low
//    10 bits of each word;
//  - kP010 (p010le): a Y plane and one plane of U,V word pairs (data[1]),
//    the value in the high 10 bits; data[2] is not used.
// Line sizes are in bytes. The chroma planes hold ceil(W/2) x ceil(H/2)
// samples. A width or height of 0 means unknown.
struct TenBitPicture {
    enum Layout { kPlanar, kP010 };
    Layout layout;
    const uint8_t* data[3];
    int linesize[3];
    int nWidth;
    int nHeight;
};

// A yuv420p10le or p010le frame as a TenBitPicture: true; false, with
// *picture untouched, for any other format.
bool TenBitFromFrame(const AVFrame* frame, TenBitPicture* picture);

// Samples (U,V pairs for P010's chroma) that a row of a plane holds:
// plane 0 luma, 1 U, 2 V.
int TenBitRowSamples(const TenBitPicture& picture, int plane);

// Where narrowed rows go: into a sample, which is read long after (they
// are stored past the caches), or into a scratch that is read at once.
enum class NarrowInto { kSample, kScratch };

// The narrowing of 10-bit planes to 8 bits, v -> min((v + 2) >> 2, 255)
// (row_10bit.h), row by row into 8-bit planes, with the rows of the
// current kernel level. Rows are numbered in the source plane; `count` is
// the samples a row writes, within what the source row holds.
void NarrowLumaRows(NarrowInto into, const TenBitPicture& picture, int first_row, int rows,
                    int count, uint8_t* out, int pitch);
// U and V planes, as YV12 and I420 hold them.
void NarrowChromaRows(NarrowInto into, const TenBitPicture& picture, int first_row, int rows,
                      int u_count, uint8_t* u_out, int u_pitch, int v_count, uint8_t* v_out,
                      int v_pitch);
// One plane of U,V byte pairs, as NV12 holds it; `pairs` pairs a row.
void NarrowMergedChromaRows(NarrowInto into, const TenBitPicture& picture, int first_row, int rows,
                            int pairs, uint8_t* out, int pitch);

// Converts a 10-bit picture with one of the 8-bit blitters of
// BitBltFromI420To... shape, a strip of a few rows at a time: each strip
// is narrowed into a small scratch picture and blitted straight into the
// output, so no 8-bit copy of the whole picture is made. The output bytes
// are those the blitter gives for the whole narrowed picture.
class TenBitStrips {
public:
    using Blit = bool (*)(int width, int height, const I420Picture& picture, uint8_t* dst,
                          int pitch);

    // Sizes the scratch for rows of `width` pixels and output rows of up
    // to `max_pitch` bytes; false without memory. Called before Convert,
    // which allocates nothing.
    bool Reserve(int width, int max_pitch);
    // Converts *picture.pTenBit; each strip the blitter sees is a copy of
    // `picture` (whatever else it tells the blitter) with the strip's
    // planes. `blends_chroma_rows`: the blitter's output rows depend on the
    // chroma rows next to their own, as the 4:2:2 packings' do. Such strips
    // are converted with two more rows on each side, so that every row of
    // the strip sees its neighbours; the two rows above it, which the
    // blitter then writes as an edge, are put back afterwards. False when
    // the blitter refuses the size (nothing is written then).
    bool Convert(const I420Picture& picture, int width, int height, bool blends_chroma_rows,
                 Blit blit, uint8_t* dst, int pitch);

private:
    std::vector<uint8_t> scratch_;
    int luma_pitch_ = 0;
    int saved_bytes_ = 0;
};
