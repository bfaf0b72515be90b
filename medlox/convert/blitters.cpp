// SPDX-License-Identifier: LGPL-2.1-or-later
#include "convert/blitters.h"

#include <cstddef>
#include <cstring>

#include "convert/cpu_flags.h"
#include "convert/kernels.h"
#include "convert/rgb_coefficients.h"

namespace {

// The rows of one 4:2:2 packing: the level's kernels for the even part of
// each row, and the C rows of the same formulas for an odd last pixel.
struct Packed422Rows {
    YUY2RowFn plain;
    YUY2BlendRowFn blend_avg;
    YUY2BlendRowFn blend_quarter;
    YUY2RowFn plain_c;
    YUY2BlendRowFn blend_avg_c;
    YUY2BlendRowFn blend_quarter_c;
};

bool BlitI420To422(const Packed422Rows& rows, int width, int height, const uint8_t* src_y,
                   const uint8_t* src_u, const uint8_t* src_v, int src_pitch, uint8_t* dst,
                   int dst_pitch) {
    if (width <= 0 || height <= 0) return false;
    YUY2BlendRowFn blend;
    YUY2BlendRowFn blend_c;
    if (g_nCPUFlags & CPU_SSE) {
        blend = rows.blend_avg;
        blend_c = rows.blend_avg_c;
    } else if (g_nCPUFlags & CPU_MMX) {
        blend = rows.blend_quarter;
        blend_c = rows.blend_quarter_c;
    } else {
        return false;
    }

    const ptrdiff_t chroma_pitch = src_pitch >> 1;
    const int even_width = width & ~1;
    // An odd height ends with a row of its own under the last chroma row.
    const int bottom_rows = height % 2 != 0 ? 1 : 2;
    for (int row = 0; row < height; ++row) {
        const uint8_t* y = src_y + static_cast<ptrdiff_t>(row) * src_pitch;
        uint8_t* out = dst + static_cast<ptrdiff_t>(row) * dst_pitch;
        // The two top rows take chroma row 0 and the bottom rows the last
        // chroma row; rows between blend the nearer chroma row with the
        // farther.
        const bool edge = row < 2 || row >= height - bottom_rows;
        const int near = row / 2;
        const int far = edge ? near : (row % 2 == 0 ? near - 1 : near + 1);
        const uint8_t* un = src_u + near * chroma_pitch;
        const uint8_t* vn = src_v + near * chroma_pitch;
        const uint8_t* uf = src_u + far * chroma_pitch;
        const uint8_t* vf = src_v + far * chroma_pitch;
        if (even_width > 0) {
            if (edge) {
                rows.plain(y, un, vn, out, even_width);
            } else {
                blend(y, uf, un, vf, vn, out, even_width);
            }
        }
        if (width != even_width) {
            // The odd last pixel is paired with a copy of itself.
            const int c = even_width / 2;
            const uint8_t y_pair[2] = {y[even_width], y[even_width]};
            uint8_t* out_pair = out + 2 * static_cast<ptrdiff_t>(even_width);
            if (edge) {
                rows.plain_c(y_pair, un + c, vn + c, out_pair, 2);
            } else {
                blend_c(y_pair, uf + c, un + c, vf + c, vn + c, out_pair, 2);
            }
        }
    }
    return true;
}

// One RGB formula: the level's row kernel and the C row that gives the
// same bytes, for what is left over at an odd edge.
struct RGBRows {
    RGBMatrixRowPairFn kernel;
    RGBMatrixRowPairFn c;
    int bytes_per_pixel;
    // The level's single-row kernel where there is one: then every output
    // row is a pass of its own.
    RGBMatrixRowFn row = nullptr;
};

// The odd last column of two rows: each pixel paired with a copy of itself
// in a small scratch row, so that the C row converts it on its own.
void RGBLastColumn(const RGBRows& rows, const YuvToRgbCoefficients& k, const uint8_t* y0,
                   const uint8_t* y1, const uint8_t* u, const uint8_t* v, uint8_t* dst0,
                   uint8_t* dst1) {
    const uint8_t pair0[2] = {*y0, *y0};
    const uint8_t pair1[2] = {*y1, *y1};
    uint8_t out0[8];
    uint8_t out1[8];
    rows.c(pair0, pair1, u, v, out0, out1, 2, k);
    memcpy(dst0, out0, rows.bytes_per_pixel);
    memcpy(dst1, out1, rows.bytes_per_pixel);
}

// The 16-bit formula needs MMX or SSE and whole steps of 8 pixels; other
// pictures take the per-pixel formula.
bool BlitI420ToRGB(const RGBRows& q6, const RGBRows& lut, const YuvToRgbCoefficients& k, int width,
                   int height, uint8_t* dst, int dst_pitch, const uint8_t* src_y,
                   const uint8_t* src_u, const uint8_t* src_v, int src_pitch) {
    if (width <= 0 || height <= 0) return false;
    const bool simd = (g_nCPUFlags & (CPU_SSE | CPU_MMX)) != 0 && width % 8 == 0;
    const RGBRows& rows = simd ? q6 : lut;

    const ptrdiff_t chroma_pitch = src_pitch >> 1;
    const int even_width = width & ~1;
    const ptrdiff_t last_column = static_cast<ptrdiff_t>(even_width) * rows.bytes_per_pixel;
    if (rows.row != nullptr) {
        // One row a pass: one luma row in and one output row out, so that
        // fewer streams reach memory at once (the chroma row, read twice,
        // is still in the cache the second time).
        for (int r = 0; r < height; ++r) {
            const uint8_t* y = src_y + static_cast<ptrdiff_t>(r) * src_pitch;
            const uint8_t* u = src_u + (r / 2) * chroma_pitch;
            const uint8_t* v = src_v + (r / 2) * chroma_pitch;
            uint8_t* d = dst + static_cast<ptrdiff_t>(r) * dst_pitch;
            if (even_width > 0) rows.row(y, u, v, d, even_width, k);
            if (width != even_width) {
                RGBLastColumn(rows, k, y + even_width, y + even_width, u + even_width / 2,
                              v + even_width / 2, d + last_column, d + last_column);
            }
        }
        return true;
    }
    for (int j = 0; j < (height + 1) / 2; ++j) {
        const uint8_t* y0 = src_y + static_cast<ptrdiff_t>(2 * j) * src_pitch;
        const uint8_t* u = src_u + j * chroma_pitch;
        const uint8_t* v = src_v + j * chroma_pitch;
        uint8_t* d0 = dst + static_cast<ptrdiff_t>(2 * j) * dst_pitch;
        const bool pair = 2 * j + 1 < height;
        // The last row of an odd height is paired with itself; both rows
        // the C row writes are then that one row.
        const uint8_t* y1 = pair ? y0 + src_pitch : y0;
        uint8_t* d1 = pair ? d0 + dst_pitch : d0;
        if (even_width > 0) {
            if (pair) {
                rows.kernel(y0, y1, u, v, d0, d1, even_width, k);
            } else {
                rows.c(y0, y1, u, v, d0, d1, even_width, k);
            }
        }
        if (width != even_width) {
            RGBLastColumn(rows, k, y0 + even_width, y1 + even_width, u + even_width / 2,
                          v + even_width / 2, d0 + last_column, d1 + last_column);
        }
    }
    return true;
}

}  // namespace

bool BitBltFromI420ToYUY2(int width, int height, const uint8_t* src_y, const uint8_t* src_u,
                          const uint8_t* src_v, int src_pitch, uint8_t* dst, int dst_pitch) {
    const RowKernels& kernels = SelectRowKernels();
    return BlitI420To422({kernels.yuy2, kernels.yuy2_blend_avg, kernels.yuy2_blend_quarter,
                          YUY2Row_C, YUY2RowBlendAvg_C, YUY2RowBlendQuarter_C},
                         width, height, src_y, src_u, src_v, src_pitch, dst, dst_pitch);
}

bool BitBltFromI420ToUYVY(int width, int height, const uint8_t* src_y, const uint8_t* src_u,
                          const uint8_t* src_v, int src_pitch, uint8_t* dst, int dst_pitch) {
    const RowKernels& kernels = SelectRowKernels();
    return BlitI420To422({kernels.uyvy, kernels.uyvy_blend_avg, kernels.uyvy_blend_quarter,
                          UYVYRow_C, UYVYRowBlendAvg_C, UYVYRowBlendQuarter_C},
                         width, height, src_y, src_u, src_v, src_pitch, dst, dst_pitch);
}

bool BitBltFromI420ToRGB(int width, int depth, int height, uint8_t* dst, int dst_pitch,
                         const uint8_t* src_y, const uint8_t* src_u, const uint8_t* src_v,
                         int src_pitch) {
    return BitBltFromI420ToRGB(width, depth, height, dst, dst_pitch, src_y, src_u, src_v, src_pitch,
                               YuvColour{});
}

bool BitBltFromI420ToRGB555(int width, int height, uint8_t* dst, int dst_pitch,
                            const uint8_t* src_y, const uint8_t* src_u, const uint8_t* src_v,
                            int src_pitch) {
    return BitBltFromI420ToRGB555(width, height, dst, dst_pitch, src_y, src_u, src_v, src_pitch,
                                  YuvColour{});
}

bool BitBltFromI420ToRGB(int width, int depth, int height, uint8_t* dst, int dst_pitch,
                         const uint8_t* src_y, const uint8_t* src_u, const uint8_t* src_v,
                         int src_pitch, YuvColour colour) {
    const RowKernels& kernels = SelectRowKernels();
    const YuvToRgbCoefficients& k = YuvToRgbCoefficientsFor(colour);
    switch (depth) {
        case 32:
            return BlitI420ToRGB(
                {kernels.q6_rgb32_matrix, Q6RGB32MatrixRowPair_C, 4, kernels.q6_rgb32_row},
                {kernels.lut_rgb32_matrix, LutRGB32MatrixRowPair_C, 4}, k, width, height, dst,
                dst_pitch, src_y, src_u, src_v, src_pitch);
        case 24:
            return BlitI420ToRGB(
                {kernels.q6_rgb24_matrix, Q6RGB24MatrixRowPair_C, 3, kernels.q6_rgb24_row},
                {kernels.lut_rgb24_matrix, LutRGB24MatrixRowPair_C, 3}, k, width, height, dst,
                dst_pitch, src_y, src_u, src_v, src_pitch);
        case 16: {
            // RGB565 always takes the per-pixel formula.
            const RGBRows rgb565 = {kernels.lut_rgb565_matrix, LutRGB565MatrixRowPair_C, 2};
            return BlitI420ToRGB(rgb565, rgb565, k, width, height, dst, dst_pitch, src_y, src_u,
                                 src_v, src_pitch);
        }
        default:
            return false;
    }
}

bool BitBltFromI420ToRGB555(int width, int height, uint8_t* dst, int dst_pitch,
                            const uint8_t* src_y, const uint8_t* src_u, const uint8_t* src_v,
                            int src_pitch, YuvColour colour) {
    const RowKernels& kernels = SelectRowKernels();
    return BlitI420ToRGB({kernels.q6_rgb555_matrix, Q6RGB555MatrixRowPair_C, 2},
                         {kernels.lut_rgb555_matrix, LutRGB555MatrixRowPair_C, 2},
                         YuvToRgbCoefficientsFor(colour), width, height, dst, dst_pitch, src_y,
                         src_u, src_v, src_pitch);
}
