#include "convert/kernels.h"

#include "convert/cpu_flags.h"

namespace {

const RowKernels kKernelsC = {
    LutRGB32RowPair_C,     LutRGB24RowPair_C,     LutRGB565RowPair_C, LutRGB555RowPair_C,
    Q6RGB32RowPair_C,      Q6RGB24RowPair_C,      Q6RGB555RowPair_C,  YUY2Row_C,
    YUY2RowBlendAvg_C,     YUY2RowBlendQuarter_C, UYVYRow_C,          UYVYRowBlendAvg_C,
    UYVYRowBlendQuarter_C, MergeUVRow_C,          BGR32ToYUY2Row_C,   BGR24ToYUY2Row_C,
    BGR32ToYV12RowPair_C,  BGR24ToYV12RowPair_C,
};

constexpr RowKernels kKernelsAVX2 = {
    LutRGB32RowPair_AVX2,
    LutRGB24RowPair_AVX2,
    LutRGB565RowPair_AVX2,
    LutRGB555RowPair_AVX2,
    Q6RGB32RowPair_AVX2,
    Q6RGB24RowPair_AVX2,
    Q6RGB555RowPair_AVX2,
    YUY2Row_AVX2,
    YUY2RowBlendAvg_AVX2,
    YUY2RowBlendQuarter_AVX2,
    UYVYRow_AVX2,
    UYVYRowBlendAvg_AVX2,
    UYVYRowBlendQuarter_AVX2,
    MergeUVRow_AVX2,
    BGR32ToYUY2Row_AVX2,
    BGR24ToYUY2Row_AVX2,
    BGR32ToYV12RowPair_AVX2,
    BGR24ToYV12RowPair_AVX2,
};

// The AVX2 rows where no wider one exists.
constexpr RowKernels WithAVX512Rows(RowKernels kernels) {
    kernels.yuy2 = YUY2Row_AVX512;
    kernels.yuy2_blend_avg = YUY2RowBlendAvg_AVX512;
    kernels.yuy2_blend_quarter = YUY2RowBlendQuarter_AVX512;
    kernels.uyvy = UYVYRow_AVX512;
    kernels.uyvy_blend_avg = UYVYRowBlendAvg_AVX512;
    kernels.uyvy_blend_quarter = UYVYRowBlendQuarter_AVX512;
    kernels.bgr32_to_yv12 = BGR32ToYV12RowPair_AVX512;
    kernels.bgr24_to_yv12 = BGR24ToYV12RowPair_AVX512;
    return kernels;
}

constexpr RowKernels kKernelsAVX512 = WithAVX512Rows(kKernelsAVX2);

}  // namespace

const RowKernels& SelectRowKernels() {
    switch (g_nKernelLevel) {
        case KERNEL_AVX512:
            return kKernelsAVX512;
        case KERNEL_AVX2:
            return kKernelsAVX2;
        default:
            return kKernelsC;
    }
}
