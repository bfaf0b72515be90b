// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "convert/row_10bit.h"
#include "convert/row_functions.h"

// The row kernels of one instruction-set level. Every conversion takes its
// rows from SelectRowKernels(), the one place that looks at the processor.
struct RowKernels {
    YUY2RowFn yuy2;
    YUY2BlendRowFn yuy2_blend_avg;
    YUY2BlendRowFn yuy2_blend_quarter;
    YUY2RowFn uyvy;
    YUY2BlendRowFn uyvy_blend_avg;
    YUY2BlendRowFn uyvy_blend_quarter;
    MergeUVRowFn merge_uv;
    // 10-bit samples narrowed to 8 bits (row_10bit.h), into a scratch and
    // into a sample.
    NarrowRows narrow_cached;
    NarrowRows narrow_streamed;
    RGBToYUY2RowFn bgr32_to_yuy2;
    RGBToYUY2RowFn bgr24_to_yuy2;
    RGBToYV12RowPairFn bgr32_to_yv12;
    RGBToYV12RowPairFn bgr24_to_yv12;
    // The RGB rows for any matrix and range, and full-range levels to
    // limited range.
    RGBMatrixRowPairFn lut_rgb32_matrix;
    RGBMatrixRowPairFn lut_rgb24_matrix;
    RGBMatrixRowPairFn lut_rgb565_matrix;
    RGBMatrixRowPairFn lut_rgb555_matrix;
    RGBMatrixRowPairFn q6_rgb32_matrix;
    RGBMatrixRowPairFn q6_rgb24_matrix;
    RGBMatrixRowPairFn q6_rgb555_matrix;
    LimitLevelsRowFn limit_levels;
    // Single output rows of the 16-bit formula's RGB32 and RGB24.
    RGBMatrixRowFn q6_rgb32_row;
    RGBMatrixRowFn q6_rgb24_row;
};

// The kernels for g_nKernelLevel.
const RowKernels& SelectRowKernels();
