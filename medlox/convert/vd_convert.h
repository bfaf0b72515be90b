// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <cstdint>

#include "convert/colour_tags.h"
#include "convert/ten_bit_planes.h"
#include "medlox/decoder.h"

struct AVFrame;

// A decoded 4:2:0 picture: Y, U (Cb) and V (Cr) planes with their line
// sizes, and the size of the picture that the planes really hold. A width
// or height of 0 means unknown; the conversion then trusts the output size.
// The colour says which matrix the RGB outputs take and whether the levels
// are full range, which the YUV outputs bring to limited range.
struct I420Picture {
    const uint8_t* data[3];
    int linesize[3];
    int nWidth;
    int nHeight;
    YuvColour colour = {};
    // Set for a 10-bit picture: the rows come from it, narrowed to 8 bits
    // on the way, and data and linesize are not used.
    const TenBitPicture* pTenBit = nullptr;
};

// Converts decoded pictures into the output format and size that the host
// selected, one new buffer per picture. Nothing is scaled: the output size
// only crops or leaves part of the buffer black.
class CVDConvert {
public:
    CVDConvert();

    // Sets the stream's coded size as the default output size.
    void Init(int32_t nWidth, int32_t nHeight);
    // Field writes of the stream commands; each marks the layout dirty.
    void SetOutputWidth(int32_t nWidth);    // 0: the stream's width
    void SetOutputHeight(int32_t nHeight);  // 0: nActualHeight
    void SetOutputType(VideoOutputType nType);
    // The coded height changed; nActualHeight only ever shrinks.
    void UpdateActualHeight(int32_t nCodedHeight);

    // Converts one picture into a new buffer from TRY_malloc, which the
    // caller frees with TRY_free. Returns 0 with *ppBuffer and *pnSize set,
    // -9999 when no buffer could be had, -1 for an unknown output type or a
    // picture that could not be converted (nothing is handed out then).
    // YUY2 and UYVY rows hold 2*ceil(W/2) pixels; the planar chroma planes
    // are ceil(W/2) x ceil(H/2).
    int32_t DoConvert(const I420Picture& picture, uint8_t** ppBuffer, int32_t* pnSize);
    // The same for an FFmpeg frame (its first three planes, its size and
    // its colour tags).
    int32_t DoConvert(const AVFrame* pFrame, uint8_t** ppBuffer, int32_t* pnSize);
    // The same for a 10-bit 4:2:0 picture, each sample narrowed to 8 bits
    // as min((v + 2) >> 2, 255), without dither (ten_bit_planes.h): the
    // planar outputs are narrowed straight into the buffer, the packed and
    // RGB ones through a scratch of a few rows.
    int32_t DoConvert(const TenBitPicture& picture, uint8_t** ppBuffer, int32_t* pnSize);

    int32_t nOriWidth;
    int32_t nActualHeight;
    int32_t nActualChromaHeight;
    VideoOutputType nOutputType;
    int32_t nOutputWidth;
    int32_t nOutputHeight;
    int32_t nBufferSize;
    int32_t nRGB555Size;
    int32_t nPixelCount;
    int32_t nOutputPitch;
    int32_t nLumaSize;
    int32_t nLumaPitch;
    int32_t nPlane2Size;
    int32_t nPlane2Pitch;
    int32_t nPlane3Size;
    int32_t nPlane3Pitch;
    bool bLayoutDirty;
    bool bClearBeforeCopy;

private:
    int32_t DoYV12(const I420Picture& picture, uint8_t** ppBuffer, int32_t* pnSize);
    int32_t DoNV12(const I420Picture& picture, uint8_t** ppBuffer, int32_t* pnSize);
    int32_t DoYUY2(const I420Picture& picture, uint8_t** ppBuffer, int32_t* pnSize);
    int32_t DoUYVY(const I420Picture& picture, uint8_t** ppBuffer, int32_t* pnSize);
    int32_t DoRGB32(const I420Picture& picture, uint8_t** ppBuffer, int32_t* pnSize);
    int32_t DoRGB24(const I420Picture& picture, uint8_t** ppBuffer, int32_t* pnSize);
    int32_t DoRGB565(const I420Picture& picture, uint8_t** ppBuffer, int32_t* pnSize);
    int32_t DoRGB555(const I420Picture& picture, uint8_t** ppBuffer, int32_t* pnSize);

    struct Packed;
    int32_t DoPacked(const Packed& kind, const I420Picture& picture, uint8_t** ppBuffer,
                     int32_t* pnSize);
    bool ComputePlanarLayout(bool bInterleaved);
    int32_t DoPlanar(bool bInterleaved, const I420Picture& picture, uint8_t** ppBuffer,
                     int32_t* pnSize);

    TenBitStrips ten_bit_strips_;  // the scratch of 10-bit pictures' packed outputs
};
