// SPDX-License-Identifier: LGPL-2.1-or-later
#include "convert/kernels.h"

#include "convert/cpu_flags.h"

namespace {

// Every table names its fields, so that two rows of the same signature
// cannot trade places unnoticed.
constexpr RowKernels kKernelsC = {
    .yuy2 = YUY2Row_C,
    .yuy2_blend_avg = YUY2RowBlendAvg_C,
    .yuy2_blend_quarter = YUY2RowBlendQuarter_C,
    .uyvy = UYVYRow_C,
    .uyvy_blend_avg = UYVYRowBlendAvg_C,
    .uyvy_blend_quarter = UYVYRowBlendQuarter_C,
    .merge_uv = MergeUVRow_C,
    .narrow_cached = {NarrowRow10_C, NarrowRowP010_C, NarrowMergeUVRow10_C, NarrowSplitUVRowP010_C},
    .narrow_streamed = {NarrowRow10_C, NarrowRowP010_C, NarrowMergeUVRow10_C,
                        NarrowSplitUVRowP010_C},
    .bgr32_to_yuy2 = BGR32ToYUY2Row_C,
    .bgr24_to_yuy2 = BGR24ToYUY2Row_C,
    .bgr32_to_yv12 = BGR32ToYV12RowPair_C,
    .bgr24_to_yv12 = BGR24ToYV12RowPair_C,
    .lut_rgb32_matrix = LutRGB32MatrixRowPair_C,
    .lut_rgb24_matrix = LutRGB24MatrixRowPair_C,
    .lut_rgb565_matrix = LutRGB565MatrixRowPair_C,
    .lut_rgb555_matrix = LutRGB555MatrixRowPair_C,
    .q6_rgb32_matrix = Q6RGB32MatrixRowPair_C,
    .q6_rgb24_matrix = Q6RGB24MatrixRowPair_C,
    .q6_rgb555_matrix = Q6RGB555MatrixRowPair_C,
    .limit_levels = LimitLevelsRow_C,
    // Plain C is bound by arithmetic, which the row pairs share.
    .q6_rgb32_row = nullptr,
    .q6_rgb24_row = nullptr,
};

// Here the cached and streamed narrowing rows differ, while the C table uses the same ones for
// both. The single-row entries are set too, which makes BlitI420ToRGB write RGB32 and RGB24 one
// row a pass when it takes the 16-bit formula. This table is also the base of the AVX-512 one, so
// a change to a field not replaced there takes effect at both levels.
constexpr RowKernels kKernelsAVX2 = {
    .yuy2 = YUY2Row_AVX2,
    .yuy2_blend_avg = YUY2RowBlendAvg_AVX2,
    .yuy2_blend_quarter = YUY2RowBlendQuarter_AVX2,
    .uyvy = UYVYRow_AVX2,
    .uyvy_blend_avg = UYVYRowBlendAvg_AVX2,
    .uyvy_blend_quarter = UYVYRowBlendQuarter_AVX2,
    .merge_uv = MergeUVRow_AVX2,
    .narrow_cached = {NarrowRow10_AVX2, NarrowRowP010_AVX2, NarrowMergeUVRow10_AVX2,
                      NarrowSplitUVRowP010_AVX2},
    .narrow_streamed = {NarrowRow10Streamed_AVX2, NarrowRowP010Streamed_AVX2,
                        NarrowMergeUVRow10Streamed_AVX2, NarrowSplitUVRowP010Streamed_AVX2},
    .bgr32_to_yuy2 = BGR32ToYUY2Row_AVX2,
    .bgr24_to_yuy2 = BGR24ToYUY2Row_AVX2,
    .bgr32_to_yv12 = BGR32ToYV12RowPair_AVX2,
    .bgr24_to_yv12 = BGR24ToYV12RowPair_AVX2,
    .lut_rgb32_matrix = LutRGB32MatrixRowPair_AVX2,
    .lut_rgb24_matrix = LutRGB24MatrixRowPair_AVX2,
    .lut_rgb565_matrix = LutRGB565MatrixRowPair_AVX2,
    .lut_rgb555_matrix = LutRGB555MatrixRowPair_AVX2,
    .q6_rgb32_matrix = Q6RGB32MatrixRowPair_AVX2,
    .q6_rgb24_matrix = Q6RGB24MatrixRowPair_AVX2,
    .q6_rgb555_matrix = Q6RGB555MatrixRowPair_AVX2,
    .limit_levels = LimitLevelsRow_AVX2,
    .q6_rgb32_row = Q6RGB32MatrixRow_AVX2,
    .q6_rgb24_row = Q6RGB24MatrixRow_AVX2,
};

// The AVX2 rows where no wider one exists.
constexpr RowKernels WithAVX512Rows(RowKernels kernels) {
    // The parameter is a copy, so these assignments leave the AVX2 table as it is. A field not
    // assigned here, such as merge_uv or the RGB matrix rows, keeps its AVX2 kernel.
    kernels.yuy2 = YUY2Row_AVX512;
    kernels.yuy2_blend_avg = YUY2RowBlendAvg_AVX512;
    kernels.yuy2_blend_quarter = YUY2RowBlendQuarter_AVX512;
    kernels.uyvy = UYVYRow_AVX512;
    kernels.uyvy_blend_avg = UYVYRowBlendAvg_AVX512;
    kernels.uyvy_blend_quarter = UYVYRowBlendQuarter_AVX512;
    kernels.bgr32_to_yv12 = BGR32ToYV12RowPair_AVX512;
    kernels.bgr24_to_yv12 = BGR24ToYV12RowPair_AVX512;
    // The four rows are given by position, not by name, so they must stay in the order the other
    // tables use: 10-bit, P010, merge, split. narrow_streamed is not replaced and keeps the AVX2
    // streamed rows.
    kernels.narrow_cached = {NarrowRow10_AVX512, NarrowRowP010_AVX512, NarrowMergeUVRow10_AVX512,
                             NarrowSplitUVRowP010_AVX512};
    return kernels;
}

// Built at compile time, so it is complete before any static constructor can ask for it.
constexpr RowKernels kKernelsAVX512 = WithAVX512Rows(kKernelsAVX2);

}  // namespace

// The level is read on each call, and the returned reference is to a constant table that lives as
// long as the program, so callers may keep it.
const RowKernels& SelectRowKernels() {
    switch (g_nKernelLevel) {
        case KERNEL_AVX512:
            return kKernelsAVX512;
        case KERNEL_AVX2:
            return kKernelsAVX2;
        // KERNEL_C and any value without a table, such as 1, end here, on rows that need no
        // extension.
        default:
            return kKernelsC;
    }
}
