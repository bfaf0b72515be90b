// SPDX-License-Identifier: LGPL-2.1-or-later
#include "medlox/rgb_to_yuv.h"

#include <cstddef>

#include "convert/cpu_flags.h"
#include "convert/kernels.h"

MEDLOX_EXPORT bool RGB2YUY2(int32_t nWidth, int32_t nHeight, uint8_t* pDst, int32_t nDstPitch,
                            const uint8_t* pSrc, int32_t nSrcPitch, int32_t nBitCount) {
    // A depth it cannot read converts nothing, so it must not answer success.
    if (!(g_nCPUFlags & CPU_MMX) || (nBitCount != 24 && nBitCount != 32)) return false;
    const RowKernels& kernels = SelectRowKernels();
    RGBToYUY2RowFn row = nBitCount == 32 ? kernels.bgr32_to_yuy2 : kernels.bgr24_to_yuy2;
    // Both pitches are rounded down to a multiple of 4, so 1922 steps 1920 bytes; rows must be
    // laid out on such multiples.
    const ptrdiff_t dst_pitch = static_cast<ptrdiff_t>(nDstPitch >> 2) * 4;
    const ptrdiff_t src_pitch = static_cast<ptrdiff_t>(nSrcPitch >> 2) * 4;
    for (int32_t r = 0; r < nHeight; ++r) row(pSrc + r * src_pitch, pDst + r * dst_pitch, nWidth);
    return true;
}

MEDLOX_EXPORT bool RGB2YV12(int32_t nWidth, int32_t nHeight, uint8_t* pY, uint8_t* pU, uint8_t* pV,
                            int32_t nLumaPitch, const uint8_t* pSrc, int32_t nSrcPitch,
                            int32_t nBitCount) {
    // Each chroma sample covers a 2x2 block, and rows are consumed in pairs.
    if (nWidth % 2 != 0 || nHeight % 2 != 0) return false;
    // A depth it cannot read converts nothing, so it must not answer success.
    if (!(g_nCPUFlags & CPU_MMX) || (nBitCount != 24 && nBitCount != 32)) return false;
    const RowKernels& kernels = SelectRowKernels();
    RGBToYV12RowPairFn row_pair = nBitCount == 32 ? kernels.bgr32_to_yv12 : kernels.bgr24_to_yv12;
    // Rows are converted at the width rounded up to 16, as rgb_to_yuv.h
    // tells callers, whose rows and planes hold that many pixels: the
    // pixels past the width are converted too.
    const int32_t width16 = (nWidth + 15) & ~15;
    const ptrdiff_t luma_pitch = nLumaPitch;
    const ptrdiff_t chroma_pitch = nLumaPitch / 2;
    for (int32_t j = 0; j < nHeight / 2; ++j) {
        const uint8_t* src0 = pSrc + static_cast<ptrdiff_t>(2 * j) * nSrcPitch;
        uint8_t* y0 = pY + 2 * j * luma_pitch;
        // A width of 360 is converted as 368: both source rows need 368 readable pixels, each luma
        // row room for 368 bytes and each chroma row room for 184.
        row_pair(src0, src0 + nSrcPitch, y0, y0 + luma_pitch, pU + j * chroma_pitch,
                 pV + j * chroma_pitch, width16);
    }
    return true;
}
