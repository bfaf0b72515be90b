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

// What distinguishes the packed and RGB conversions.
struct CVDConvert::Packed {
    const char* name;
    int alloc_line;
    int report_line;
    int depth;  // 0 for YUY2
    int bytes_per_pixel;
    const char* failure_message;
};

namespace {

const char kRGBExcept[] = "BitBltFromI420ToRGB except!\r\n";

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
    I420Picture picture = {{pFrame->data[0], pFrame->data[1], pFrame->data[2]},
                           {pFrame->linesize[0], pFrame->linesize[1], pFrame->linesize[2]},
                           pFrame->width,
                           pFrame->height};
    return DoConvert(picture, ppBuffer, pnSize);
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

bool CVDConvert::ComputePlanarLayout() {
    const int64_t w = nOutputWidth;
    const int64_t h = nOutputHeight;
    const int64_t luma = w * h;
    const int64_t total = luma + 2 * (luma / 4);
    if (w < 0 || h < 0 || !FitsInt32(total)) return false;
    nLumaPitch = nOutputWidth;
    nLumaSize = static_cast<int32_t>(luma);
    nPlane2Pitch = nPlane3Pitch = nOutputWidth / 2;
    nPlane2Size = nPlane3Size = static_cast<int32_t>(luma / 4);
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
        if (!ComputePlanarLayout()) return MEDLOX_E_OUT_OF_MEMORY;
        bLayoutDirty = false;
    }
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
    int chroma_rows = std::min(nActualChromaHeight, nOutputHeight / 2);
    if (picture.nHeight > 0) {
        rows = std::min(rows, picture.nHeight);
        chroma_rows = std::min(chroma_rows, (picture.nHeight + 1) / 2);
    }
    rows = std::max(rows, 0);
    chroma_rows = std::max(chroma_rows, 0);

    const int luma_bytes = std::max(0, std::min(nLumaPitch, picture.linesize[0]));
    CopyPlane(buffer, nLumaPitch, picture.data[0], picture.linesize[0], rows, luma_bytes);
    if (!bClearBeforeCopy) FillUncovered(buffer, nLumaPitch, nLumaSize, rows, luma_bytes, 0);

    if (bInterleaved) {
        const int32_t pitch = 2 * (nOutputWidth / 2);
        // Pairs need a byte from each chroma row.
        const int pairs =
            std::max(0, std::min({nOutputWidth / 2, picture.linesize[1], picture.linesize[2]}));
        const MergeUVRowFn merge = SelectRowKernels().merge_uv;
        for (int r = 0; r < chroma_rows && pairs > 0; ++r) {
            merge(Row(picture.data[1], picture.linesize[1], r),
                  Row(picture.data[2], picture.linesize[2], r),
                  chroma + static_cast<ptrdiff_t>(r) * pitch, pairs);
        }
        if (!bClearBeforeCopy) {
            FillUncovered(chroma, pitch, chroma_size, chroma_rows, 2 * pairs, kBlackChroma);
        }
    } else {
        uint8_t* plane2 = chroma;
        uint8_t* plane3 = chroma + nPlane2Size;
        const int v_bytes = std::max(0, std::min(nPlane2Pitch, picture.linesize[2]));
        const int u_bytes = std::max(0, std::min(nPlane3Pitch, picture.linesize[1]));
        CopyPlane(plane2, nPlane2Pitch, picture.data[2], picture.linesize[2], chroma_rows, v_bytes);
        CopyPlane(plane3, nPlane3Pitch, picture.data[1], picture.linesize[1], chroma_rows, u_bytes);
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
        const int64_t w = nOutputWidth;
        const int64_t h = nOutputHeight;
        const int64_t pixels = w * h;
        int64_t size;
        if (kind.depth == 0) {
            size = pixels + 2 * (pixels / 2);
        } else {
            size = pixels * kind.bytes_per_pixel;
        }
        if (w < 0 || h < 0 || !FitsInt32(size) || !FitsInt32(2 * pixels)) return MEDLOX_E_OUT_OF_MEMORY;
        nOutputPitch = nOutputWidth * kind.bytes_per_pixel;
        nBufferSize = static_cast<int32_t>(size);
        if (kind.depth == 24) {
            nPixelCount = static_cast<int32_t>(pixels);
            nRGB555Size = static_cast<int32_t>(2 * pixels);
        }
        bLayoutDirty = false;
    }
    uint8_t* buffer =
        static_cast<uint8_t*>(TRY_malloc(nBufferSize, kind.name, kind.alloc_line, nullptr));
    if (!buffer) return MEDLOX_E_OUT_OF_MEMORY;

    // Convert only what the picture has; the blitters need even sizes.
    int width = nOutputWidth;
    int height = nOutputHeight;
    if (picture.nWidth > 0 && picture.nWidth < width) width = picture.nWidth & ~1;
    if (picture.nHeight > 0 && picture.nHeight < height) height = picture.nHeight & ~1;

    bool converted = false;
    ExceptionInfo info = {};
    auto blit = [&] {
        if (kind.depth == 0) {
            converted =
                BitBltFromI420ToYUY2(width, height, picture.data[0], picture.data[1],
                                     picture.data[2], picture.linesize[0], buffer, nOutputPitch);
        } else {
            converted = BitBltFromI420ToRGB(width, kind.depth, height, buffer, nOutputPitch,
                                            picture.data[0], picture.data[1], picture.data[2],
                                            picture.linesize[0]);
        }
    };
    if (!RunGuarded(blit, &info)) {
        ReportException(kind.name, kind.report_line, &info);
        g_LogWriter.Log(LOG_TRACE, "%s", kind.failure_message);
        memset(buffer, 0, nBufferSize);
    } else if (!converted) {
        // A refused size leaves nothing defined; hand out zeros.
        memset(buffer, 0, nBufferSize);
    } else if (width < nOutputWidth || height < nOutputHeight) {
        // The rest of the picture is black.
        const int covered = width * kind.bytes_per_pixel;
        if (kind.depth == 0) {
            for (int r = 0; r < nOutputHeight; ++r) {
                uint8_t* row = buffer + static_cast<ptrdiff_t>(r) * nOutputPitch;
                int start = r < height ? covered : 0;
                int end = static_cast<int>(std::min<int64_t>(
                    nOutputPitch, nBufferSize - static_cast<int64_t>(r) * nOutputPitch));
                for (int i = start; i < end; ++i) row[i] = (i & 1) ? kBlackChroma : 0;
            }
        } else {
            FillUncovered(buffer, nOutputPitch, nBufferSize, height, covered, 0);
        }
    }

    *ppBuffer = buffer;
    *pnSize = nBufferSize;
    return 0;
}

int32_t CVDConvert::DoYUY2(const I420Picture& picture, uint8_t** ppBuffer, int32_t* pnSize) {
    static const Packed kYUY2 = {
        "CVDConvert::DoYUY2", 368, 398, 0, 2, "BitBltFromI420ToYUY2 except!\r\n"};
    return DoPacked(kYUY2, picture, ppBuffer, pnSize);
}

int32_t CVDConvert::DoUYVY(const I420Picture& picture, uint8_t** ppBuffer, int32_t* pnSize) {
    int32_t result = DoYUY2(picture, ppBuffer, pnSize);
    if (result != 0) return result;
    SelectRowKernels().swap_bytes16(*ppBuffer, static_cast<size_t>(*pnSize / 2));
    return 0;
}

int32_t CVDConvert::DoRGB32(const I420Picture& picture, uint8_t** ppBuffer, int32_t* pnSize) {
    static const Packed kRGB32 = {"CVDConvert::DoRGB32", 459, 477, 32, 4, kRGBExcept};
    return DoPacked(kRGB32, picture, ppBuffer, pnSize);
}

int32_t CVDConvert::DoRGB24(const I420Picture& picture, uint8_t** ppBuffer, int32_t* pnSize) {
    static const Packed kRGB24 = {"CVDConvert::DoRGB24", 502, 520, 24, 3, kRGBExcept};
    return DoPacked(kRGB24, picture, ppBuffer, pnSize);
}

int32_t CVDConvert::DoRGB565(const I420Picture& picture, uint8_t** ppBuffer, int32_t* pnSize) {
    static const Packed kRGB565 = {"CVDConvert::DoRGB565", 542, 560, 16, 2, kRGBExcept};
    return DoPacked(kRGB565, picture, ppBuffer, pnSize);
}

int32_t CVDConvert::DoRGB555(const I420Picture& picture, uint8_t** ppBuffer, int32_t* pnSize) {
    int32_t result = DoRGB24(picture, ppBuffer, pnSize);
    if (result != 0) return result;
    RGB24ToRGB555InPlace_C(*ppBuffer, static_cast<size_t>(nPixelCount));
    *pnSize = nRGB555Size;
    return 0;
}
