// SPDX-License-Identifier: LGPL-2.1-or-later
#include "convert/vd_convert.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>

#include "access/exception_report.h"
#include "access/fault_guard.h"
#include "access/guarded_heap.h"
#include "convert/blitters.h"
#include "convert/kernels.h"
#include "log/log_writer.h"

namespace {

constexpr uint8_t kBlackChroma = 128;

bool FitsInt32(int64_t value) { return value >= 0 && value <= INT32_MAX; }

const uint8_t* Row(const uint8_t* plane, int linesize, int row) {
    return plane + static_cast<ptrdiff_t>(row) * linesize;
}

// Fills what a copy of `rows` rows of `bytes` bytes left untouched in a
// plane of `size` bytes with rows of `pitch` bytes.
void FillUncovered(uint8_t* plane, int32_t pitch, int32_t size, int rows, int bytes,
                   uint8_t value) {
    if (bytes < pitch) {
        for (int r = 0; r < rows; ++r) {
            memset(plane + static_cast<ptrdiff_t>(r) * pitch + bytes, value, pitch - bytes);
        }
    }
    int64_t covered = static_cast<int64_t>(rows) * pitch;
    if (covered < size) memset(plane + covered, value, size - covered);
}

// Copies `rows` rows of `bytes` bytes from a source plane to an output
// plane with rows of `pitch` bytes.
void CopyPlane(uint8_t* out, int32_t pitch, const uint8_t* src, int linesize, int rows, int bytes) {
    if (bytes <= 0 || rows <= 0) return;
    if (bytes == pitch && linesize == pitch) {
        // Rows that follow each other in both planes: one block.
        memcpy(out, src, static_cast<size_t>(rows) * pitch);
        return;
    }
    for (int r = 0; r < rows; ++r) {
        memcpy(out + static_cast<ptrdiff_t>(r) * pitch, Row(src, linesize, r), bytes);
    }
}

}  // namespace

// One packed or RGB output format: its buffer's layout, what fills it, its
// black, and the name its faults are reported under.
struct CVDConvert::Packed {
    const char* name;
    // The line numbers the system's log and fault reports have always carried
    // for this format's allocation and for its conversion fault, kept so that
    // stored logs and reports still match; they are not lines of this file.
    int alloc_line;
    int report_line;
    const char* failure_message;
    // Of the buffer's size and pitch. RGB555 keeps the layout of RGB24 and
    // fills its first 2*W*H bytes in rows of 2*W.
    int layout_bytes_per_pixel;
    int filled_bytes_per_pixel;
    // 4:2:2 rows hold whole pixel pairs: an odd width is rounded up.
    bool whole_pairs;
    // Black of the even and of the odd bytes.
    uint8_t black[2];
    bool (*blit)(int width, int height, const I420Picture& picture, uint8_t* dst, int pitch);
    // The packed YUV outputs bring full-range levels to limited range
    // after the conversion; the RGB outputs take full-range coefficients.
    bool limits_levels = false;
    LevelBytes level_bytes = LevelBytes::kLumaFirst;

    int64_t Pixels(int64_t width) const { return whole_pairs ? width + (width & 1) : width; }
};

namespace {

const char kYUY2Except[] = "BitBltFromI420ToYUY2 except!\r\n";
const char kRGBExcept[] = "BitBltFromI420ToRGB except!\r\n";

bool BlitYUY2(int width, int height, const I420Picture& p, uint8_t* dst, int pitch) {
    return BitBltFromI420ToYUY2(width, height, p.data[0], p.data[1], p.data[2], p.linesize[0], dst,
                                pitch);
}
bool BlitUYVY(int width, int height, const I420Picture& p, uint8_t* dst, int pitch) {
    return BitBltFromI420ToUYVY(width, height, p.data[0], p.data[1], p.data[2], p.linesize[0], dst,
                                pitch);
}
template <int kDepth>
bool BlitRGB(int width, int height, const I420Picture& p, uint8_t* dst, int pitch) {
    return BitBltFromI420ToRGB(width, kDepth, height, dst, pitch, p.data[0], p.data[1], p.data[2],
                               p.linesize[0], p.colour);
}
bool BlitRGB555(int width, int height, const I420Picture& p, uint8_t* dst, int pitch) {
    return BitBltFromI420ToRGB555(width, height, dst, pitch, p.data[0], p.data[1], p.data[2],
                                  p.linesize[0], p.colour);
}

// Brings `rows` rows of `bytes` bytes of an output plane from full-range
// levels to limited range, in place.
void LimitLevels(uint8_t* plane, int32_t pitch, int rows, int bytes, LevelBytes kind) {
    if (bytes <= 0) return;
    const LimitLevelsRowFn limit = SelectRowKernels().limit_levels;
    for (int r = 0; r < rows; ++r) limit(plane + static_cast<ptrdiff_t>(r) * pitch, bytes, kind);
}

// Fills what a conversion of `rows` rows of `bytes` bytes left untouched in
// `height` rows of `pitch` bytes, with a black of alternating bytes.
void FillUncoveredPairs(uint8_t* plane, int32_t pitch, int height, int rows, int bytes,
                        const uint8_t (&black)[2]) {
    if (black[0] == black[1]) {
        FillUncovered(plane, pitch, pitch * height, rows, bytes, black[0]);
        return;
    }
    for (int r = 0; r < height; ++r) {
        uint8_t* row = plane + static_cast<ptrdiff_t>(r) * pitch;
        for (int i = r < rows ? bytes : 0; i < pitch; ++i) row[i] = black[i & 1];
    }
}

}  // namespace

CVDConvert::CVDConvert()
    : nOriWidth(0),
      nActualHeight(0),
      nActualChromaHeight(0),
      nOutputType(VIDEO_OUTPUT_YV12),
      nOutputWidth(0),
      nOutputHeight(0),
      nBufferSize(0),
      nRGB555Size(0),
      nPixelCount(0),
      nOutputPitch(0),
      nLumaSize(0),
      nLumaPitch(0),
      nPlane2Size(0),
      nPlane2Pitch(0),
      nPlane3Size(0),
      nPlane3Pitch(0),
      bLayoutDirty(true),
      bClearBeforeCopy(false) {}

void CVDConvert::Init(int32_t nWidth, int32_t nHeight) {
    nOriWidth = nOutputWidth = nWidth;
    nActualHeight = nOutputHeight = nHeight;
    nActualChromaHeight = nHeight / 2;
    bLayoutDirty = true;
}

void CVDConvert::SetOutputWidth(int32_t nWidth) {
    nOutputWidth = nWidth != 0 ? nWidth : nOriWidth;
    bLayoutDirty = true;
}

void CVDConvert::SetOutputHeight(int32_t nHeight) {
    nOutputHeight = nHeight != 0 ? nHeight : nActualHeight;
    bLayoutDirty = true;
}

void CVDConvert::SetOutputType(VideoOutputType nType) {
    nOutputType = nType;
    bLayoutDirty = true;
}

void CVDConvert::UpdateActualHeight(int32_t nCodedHeight) {
    if (nCodedHeight == nActualHeight) return;
    nActualHeight = std::min(nCodedHeight, nActualHeight);
    nActualChromaHeight = nActualHeight / 2;
    bClearBeforeCopy = true;
    bLayoutDirty = true;
}

int32_t CVDConvert::DoConvert(const AVFrame* pFrame, uint8_t** ppBuffer, int32_t* pnSize) {
    TenBitPicture ten_bit;
    if (TenBitFromFrame(pFrame, &ten_bit)) {
        I420Picture rows = {{nullptr, nullptr, nullptr},
                            {0, 0, 0},
                            pFrame->width,
                            pFrame->height,
                            ColourOfFrame(*pFrame)};
        rows.pTenBit = &ten_bit;
        return DoConvert(rows, ppBuffer, pnSize);
    }
    I420Picture picture = {{pFrame->data[0], pFrame->data[1], pFrame->data[2]},
                           {pFrame->linesize[0], pFrame->linesize[1], pFrame->linesize[2]},
                           pFrame->width,
                           pFrame->height,
                           ColourOfFrame(*pFrame)};
    return DoConvert(picture, ppBuffer, pnSize);
}

int32_t CVDConvert::DoConvert(const TenBitPicture& picture, uint8_t** ppBuffer, int32_t* pnSize) {
    I420Picture rows = {{nullptr, nullptr, nullptr}, {0, 0, 0}, picture.nWidth, picture.nHeight};
    rows.pTenBit = &picture;
    return DoConvert(rows, ppBuffer, pnSize);
}

int32_t CVDConvert::DoConvert(const I420Picture& picture, uint8_t** ppBuffer, int32_t* pnSize) {
    switch (nOutputType) {
        case VIDEO_OUTPUT_YV12:
            return DoYV12(picture, ppBuffer, pnSize);
        case VIDEO_OUTPUT_NV12:
            return DoNV12(picture, ppBuffer, pnSize);
        case VIDEO_OUTPUT_YUY2:
            return DoYUY2(picture, ppBuffer, pnSize);
        case VIDEO_OUTPUT_UYVY:
            return DoUYVY(picture, ppBuffer, pnSize);
        case VIDEO_OUTPUT_RGB32:
            return DoRGB32(picture, ppBuffer, pnSize);
        case VIDEO_OUTPUT_RGB24:
            return DoRGB24(picture, ppBuffer, pnSize);
        case VIDEO_OUTPUT_RGB565:
            return DoRGB565(picture, ppBuffer, pnSize);
        case VIDEO_OUTPUT_RGB555:
            return DoRGB555(picture, ppBuffer, pnSize);
        default:
            return MEDLOX_E_FAILED;
    }
}

// Chroma planes of ceil(W/2) x ceil(H/2): an odd last column or row keeps
// the chroma of its 2x2 block. As in DoPacked, a row must fit in 32 bits
// even when the height is 0; NV12's chroma rows are 2*ceil(W/2) bytes.
bool CVDConvert::ComputePlanarLayout(bool bInterleaved) {
    const int64_t w = nOutputWidth;
    const int64_t h = nOutputHeight;
    if (w < 0 || h < 0) return false;
    const int64_t luma = w * h;
    const int64_t chroma_pitch = (w + 1) / 2;
    const int64_t chroma = chroma_pitch * ((h + 1) / 2);
    const int64_t total = luma + 2 * chroma;
    if (!FitsInt32(total) || (bInterleaved && !FitsInt32(2 * chroma_pitch))) return false;
    nLumaPitch = nOutputWidth;
    nLumaSize = static_cast<int32_t>(luma);
    nPlane2Pitch = nPlane3Pitch = static_cast<int32_t>(chroma_pitch);
    nPlane2Size = nPlane3Size = static_cast<int32_t>(chroma);
    nBufferSize = static_cast<int32_t>(total);
    return true;
}

int32_t CVDConvert::DoYV12(const I420Picture& picture, uint8_t** ppBuffer, int32_t* pnSize) {
    return DoPlanar(false, picture, ppBuffer, pnSize);
}

int32_t CVDConvert::DoNV12(const I420Picture& picture, uint8_t** ppBuffer, int32_t* pnSize) {
    return DoPlanar(true, picture, ppBuffer, pnSize);
}

int32_t CVDConvert::DoPlanar(bool bInterleaved, const I420Picture& picture, uint8_t** ppBuffer,
                             int32_t* pnSize) {
    if (bLayoutDirty) {
        if (!ComputePlanarLayout(bInterleaved)) return MEDLOX_E_OUT_OF_MEMORY;
        bLayoutDirty = false;
    }
    // 231 and 136 are the lines the system's log and fault reports have always
    // carried for these allocations (not lines of this file), kept so that
    // stored logs and reports still match.
    uint8_t* buffer = static_cast<uint8_t*>(
        bInterleaved ? TRY_malloc(nBufferSize, "CVDConvert::DoNV12", 231, nullptr)
                     : TRY_malloc(nBufferSize, "CVDConvert::DoYV12", 136, nullptr));
    if (!buffer) return MEDLOX_E_OUT_OF_MEMORY;

    uint8_t* chroma = buffer + nLumaSize;
    const int32_t chroma_size = nPlane2Size + nPlane3Size;
    if (bClearBeforeCopy) {
        memset(buffer, 0, nLumaSize);
        memset(chroma, kBlackChroma, chroma_size);
    }

    // Rows the picture does not have are never read.
    int rows = std::min(nActualHeight, nOutputHeight);
    int chroma_rows = (rows + 1) / 2;
    if (picture.nHeight > 0) {
        rows = std::min(rows, picture.nHeight);
        chroma_rows = std::min(chroma_rows, (picture.nHeight + 1) / 2);
    }
    rows = std::max(rows, 0);
    chroma_rows = std::max(chroma_rows, 0);

    // A 10-bit row gives as many bytes as it has samples.
    const TenBitPicture* ten_bit = picture.pTenBit;
    auto row_bytes = [&](int plane) {
        return ten_bit ? TenBitRowSamples(*ten_bit, plane) : picture.linesize[plane];
    };
    const bool full_range = picture.colour.range == YuvRange::Full;
    const int luma_bytes = std::max(0, std::min(nLumaPitch, row_bytes(0)));
    if (ten_bit) {
        NarrowLumaRows(NarrowInto::kSample, *ten_bit, 0, rows, luma_bytes, buffer, nLumaPitch);
    } else {
        CopyPlane(buffer, nLumaPitch, picture.data[0], picture.linesize[0], rows, luma_bytes);
    }
    if (full_range) LimitLevels(buffer, nLumaPitch, rows, luma_bytes, LevelBytes::kLuma);
    if (!bClearBeforeCopy) FillUncovered(buffer, nLumaPitch, nLumaSize, rows, luma_bytes, 0);

    if (bInterleaved) {
        const int32_t pitch = 2 * nPlane2Pitch;
        // Pairs need a byte from each chroma row.
        const int pairs = std::max(0, std::min({nPlane2Pitch, row_bytes(1), row_bytes(2)}));
        if (ten_bit) {
            NarrowMergedChromaRows(NarrowInto::kSample, *ten_bit, 0, chroma_rows, pairs, chroma,
                                   pitch);
        } else {
            const MergeUVRowFn merge = SelectRowKernels().merge_uv;
            for (int r = 0; r < chroma_rows && pairs > 0; ++r) {
                merge(Row(picture.data[1], picture.linesize[1], r),
                      Row(picture.data[2], picture.linesize[2], r),
                      chroma + static_cast<ptrdiff_t>(r) * pitch, pairs);
            }
        }
        if (full_range) LimitLevels(chroma, pitch, chroma_rows, 2 * pairs, LevelBytes::kChroma);
        if (!bClearBeforeCopy) {
            FillUncovered(chroma, pitch, chroma_size, chroma_rows, 2 * pairs, kBlackChroma);
        }
    } else {
        uint8_t* plane2 = chroma;
        uint8_t* plane3 = chroma + nPlane2Size;
        const int v_bytes = std::max(0, std::min(nPlane2Pitch, row_bytes(2)));
        const int u_bytes = std::max(0, std::min(nPlane3Pitch, row_bytes(1)));
        if (ten_bit) {
            NarrowChromaRows(NarrowInto::kSample, *ten_bit, 0, chroma_rows, u_bytes, plane3,
                             nPlane3Pitch, v_bytes, plane2, nPlane2Pitch);
        } else {
            CopyPlane(plane2, nPlane2Pitch, picture.data[2], picture.linesize[2], chroma_rows,
                      v_bytes);
            CopyPlane(plane3, nPlane3Pitch, picture.data[1], picture.linesize[1], chroma_rows,
                      u_bytes);
        }
        if (full_range) {
            LimitLevels(plane2, nPlane2Pitch, chroma_rows, v_bytes, LevelBytes::kChroma);
            LimitLevels(plane3, nPlane3Pitch, chroma_rows, u_bytes, LevelBytes::kChroma);
        }
        if (!bClearBeforeCopy) {
            FillUncovered(plane2, nPlane2Pitch, nPlane2Size, chroma_rows, v_bytes, kBlackChroma);
            FillUncovered(plane3, nPlane3Pitch, nPlane3Size, chroma_rows, u_bytes, kBlackChroma);
        }
    }

    *ppBuffer = buffer;
    *pnSize = nBufferSize;
    return 0;
}

int32_t CVDConvert::DoPacked(const Packed& kind, const I420Picture& picture, uint8_t** ppBuffer,
                             int32_t* pnSize) {
    if (bLayoutDirty) {
        // Every field must fit in 32 bits. The pitch is checked on its own:
        // with a height of 0 the size is 0 whatever the width. The pixel
        // count is checked before it is multiplied again.
        const int64_t w = nOutputWidth;
        const int64_t h = nOutputHeight;
        const int64_t pixels = w * h;
        const int64_t pitch = kind.Pixels(w) * kind.layout_bytes_per_pixel;
        if (w < 0 || h < 0 || !FitsInt32(pitch) || !FitsInt32(pixels)) {
            return MEDLOX_E_OUT_OF_MEMORY;
        }
        const int64_t size = pitch * h;
        if (!FitsInt32(size) || !FitsInt32(2 * pixels)) return MEDLOX_E_OUT_OF_MEMORY;
        nOutputPitch = static_cast<int32_t>(pitch);
        nBufferSize = static_cast<int32_t>(size);
        if (kind.layout_bytes_per_pixel == 3) {
            nPixelCount = static_cast<int32_t>(pixels);
            nRGB555Size = static_cast<int32_t>(2 * pixels);
        }
        bLayoutDirty = false;
    }
    uint8_t* buffer =
        static_cast<uint8_t*>(TRY_malloc(nBufferSize, kind.name, kind.alloc_line, nullptr));
    if (!buffer) return MEDLOX_E_OUT_OF_MEMORY;

    // What the picture fills: rows of the filled pitch from the buffer's
    // start, all of it but for RGB555.
    const auto pitch =
        static_cast<int32_t>(kind.Pixels(nOutputWidth) * kind.filled_bytes_per_pixel);
    const int32_t size = pitch * nOutputHeight;

    // Convert only what the picture has.
    int width = nOutputWidth;
    int height = nOutputHeight;
    if (picture.nWidth > 0 && picture.nWidth < width) width = picture.nWidth;
    if (picture.nHeight > 0 && picture.nHeight < height) height = picture.nHeight;

    // A 10-bit picture goes through the same blitter a strip at a time; the
    // 4:2:2 packings (whole pairs) blend neighbouring chroma rows.
    const TenBitPicture* ten_bit = picture.pTenBit;
    if (ten_bit && !ten_bit_strips_.Reserve(width, pitch)) {
        TRY_free(buffer, kind.name, kind.alloc_line, nullptr);
        return MEDLOX_E_OUT_OF_MEMORY;
    }
    bool converted = false;
    ExceptionInfo info = {};
    auto blit = [&] {
        converted = ten_bit ? ten_bit_strips_.Convert(picture, width, height, kind.whole_pairs,
                                                      kind.blit, buffer, pitch)
                            : kind.blit(width, height, picture, buffer, pitch);
        if (converted && kind.limits_levels && picture.colour.range == YuvRange::Full) {
            LimitLevels(buffer, pitch, height,
                        static_cast<int>(kind.Pixels(width) * kind.filled_bytes_per_pixel),
                        kind.level_bytes);
        }
    };
    if (width == 0 || height == 0) {
        // An empty output has nothing to convert.
        converted = true;
    } else if (!RunGuarded(blit, &info)) {
        ReportException(kind.name, kind.report_line, &info);
        g_LogWriter.Log(LOG_TRACE, "%s", kind.failure_message);
    }
    if (!converted) {
        // A picture that could not be converted is dropped, not handed out
        // as black.
        TRY_free(buffer, kind.name, kind.alloc_line, nullptr);
        return MEDLOX_E_FAILED;
    }
    if (width < nOutputWidth || height < nOutputHeight) {
        // The rest of the picture is black. A 4:2:2 row of an odd width
        // covers the pixel that repeats the last one too.
        const auto covered = static_cast<int>(kind.Pixels(width) * kind.filled_bytes_per_pixel);
        FillUncoveredPairs(buffer, pitch, nOutputHeight, height, covered, kind.black);
    }

    *ppBuffer = buffer;
    *pnSize = size;
    return 0;
}

int32_t CVDConvert::DoYUY2(const I420Picture& picture, uint8_t** ppBuffer, int32_t* pnSize) {
    static const Packed kYUY2 = {.name = "CVDConvert::DoYUY2",
                                 .alloc_line = 368,
                                 .report_line = 398,
                                 .failure_message = kYUY2Except,
                                 .layout_bytes_per_pixel = 2,
                                 .filled_bytes_per_pixel = 2,
                                 .whole_pairs = true,
                                 .black = {0, kBlackChroma},
                                 .blit = BlitYUY2,
                                 .limits_levels = true,
                                 .level_bytes = LevelBytes::kLumaFirst};
    return DoPacked(kYUY2, picture, ppBuffer, pnSize);
}

// UYVY is YUY2 in another byte order and reports under YUY2's name.
int32_t CVDConvert::DoUYVY(const I420Picture& picture, uint8_t** ppBuffer, int32_t* pnSize) {
    static const Packed kUYVY = {.name = "CVDConvert::DoYUY2",
                                 .alloc_line = 368,
                                 .report_line = 398,
                                 .failure_message = kYUY2Except,
                                 .layout_bytes_per_pixel = 2,
                                 .filled_bytes_per_pixel = 2,
                                 .whole_pairs = true,
                                 .black = {kBlackChroma, 0},
                                 .blit = BlitUYVY,
                                 .limits_levels = true,
                                 .level_bytes = LevelBytes::kChromaFirst};
    return DoPacked(kUYVY, picture, ppBuffer, pnSize);
}

int32_t CVDConvert::DoRGB32(const I420Picture& picture, uint8_t** ppBuffer, int32_t* pnSize) {
    static const Packed kRGB32 = {.name = "CVDConvert::DoRGB32",
                                  .alloc_line = 459,
                                  .report_line = 477,
                                  .failure_message = kRGBExcept,
                                  .layout_bytes_per_pixel = 4,
                                  .filled_bytes_per_pixel = 4,
                                  .whole_pairs = false,
                                  .black = {0, 0},
                                  .blit = BlitRGB<32>};
    return DoPacked(kRGB32, picture, ppBuffer, pnSize);
}

int32_t CVDConvert::DoRGB24(const I420Picture& picture, uint8_t** ppBuffer, int32_t* pnSize) {
    static const Packed kRGB24 = {.name = "CVDConvert::DoRGB24",
                                  .alloc_line = 502,
                                  .report_line = 520,
                                  .failure_message = kRGBExcept,
                                  .layout_bytes_per_pixel = 3,
                                  .filled_bytes_per_pixel = 3,
                                  .whole_pairs = false,
                                  .black = {0, 0},
                                  .blit = BlitRGB<24>};
    return DoPacked(kRGB24, picture, ppBuffer, pnSize);
}

int32_t CVDConvert::DoRGB565(const I420Picture& picture, uint8_t** ppBuffer, int32_t* pnSize) {
    static const Packed kRGB565 = {.name = "CVDConvert::DoRGB565",
                                   .alloc_line = 542,
                                   .report_line = 560,
                                   .failure_message = kRGBExcept,
                                   .layout_bytes_per_pixel = 2,
                                   .filled_bytes_per_pixel = 2,
                                   .whole_pairs = false,
                                   .black = {0, 0},
                                   .blit = BlitRGB<16>};
    return DoPacked(kRGB565, picture, ppBuffer, pnSize);
}

// RGB555 is RGB24's conversion packed into words, and reports under RGB24's
// name.
int32_t CVDConvert::DoRGB555(const I420Picture& picture, uint8_t** ppBuffer, int32_t* pnSize) {
    static const Packed kRGB555 = {.name = "CVDConvert::DoRGB24",
                                   .alloc_line = 502,
                                   .report_line = 520,
                                   .failure_message = kRGBExcept,
                                   .layout_bytes_per_pixel = 3,
                                   .filled_bytes_per_pixel = 2,
                                   .whole_pairs = false,
                                   .black = {0, 0},
                                   .blit = BlitRGB555};
    return DoPacked(kRGB555, picture, ppBuffer, pnSize);
}
