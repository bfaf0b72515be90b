#include "convert/blitters.h"

#include <cstddef>

#include "convert/cpu_flags.h"
#include "convert/kernels.h"

namespace {

bool PositiveEven(int value) { return value > 0 && value % 2 == 0; }

// The rows of one 4:2:2 packing.
struct Packed422Rows {
    YUY2RowFn plain;
    YUY2BlendRowFn blend_avg;
    YUY2BlendRowFn blend_quarter;
};

bool BlitI420To422(const Packed422Rows& rows, int width, int height, const uint8_t* src_y,
                   const uint8_t* src_u, const uint8_t* src_v, int src_pitch, uint8_t* dst,
                   int dst_pitch) {
    if (!PositiveEven(width) || !PositiveEven(height)) return false;
    YUY2BlendRowFn blend;
    if (g_nCPUFlags & CPU_SSE) {
        blend = rows.blend_avg;
    } else if (g_nCPUFlags & CPU_MMX) {
        blend = rows.blend_quarter;
    } else {
        return false;
    }

    const ptrdiff_t chroma_pitch = src_pitch >> 1;
    auto luma = [&](int row) { return src_y + static_cast<ptrdiff_t>(row) * src_pitch; };
    auto out = [&](int row) { return dst + static_cast<ptrdiff_t>(row) * dst_pitch; };
    auto u = [&](int row) { return src_u + row * chroma_pitch; };
    auto v = [&](int row) { return src_v + row * chroma_pitch; };

    // The two top rows take chroma row 0 and the two bottom rows the last
    // chroma row; rows between blend the nearer chroma row with the farther.
    const int last = height / 2 - 1;
    for (int row = 0; row < 2; ++row) rows.plain(luma(row), u(0), v(0), out(row), width);
    for (int row = height - 2; row < height; ++row) {
        rows.plain(luma(row), u(last), v(last), out(row), width);
    }
    for (int k = 0; k < (height - 4) / 2; ++k) {
        blend(luma(2 * k + 2), u(k), u(k + 1), v(k), v(k + 1), out(2 * k + 2), width);
        blend(luma(2 * k + 3), u(k + 2), u(k + 1), v(k + 2), v(k + 1), out(2 * k + 3), width);
    }
    return true;
}

// The 16-bit formula needs MMX or SSE and whole steps of 8 pixels; other
// pictures take the per-pixel formula.
bool BlitI420ToRGB(RGBRowPairFn q6_row, RGBRowPairFn lut_row, int width, int height, uint8_t* dst,
                   int dst_pitch, const uint8_t* src_y, const uint8_t* src_u, const uint8_t* src_v,
                   int src_pitch) {
    if (!PositiveEven(width) || !PositiveEven(height)) return false;
    const bool simd = (g_nCPUFlags & (CPU_SSE | CPU_MMX)) != 0 && width % 8 == 0;
    const RGBRowPairFn row_pair = simd ? q6_row : lut_row;

    const ptrdiff_t chroma_pitch = src_pitch >> 1;
    for (int j = 0; j < height / 2; ++j) {
        const uint8_t* y0 = src_y + static_cast<ptrdiff_t>(2 * j) * src_pitch;
        uint8_t* d0 = dst + static_cast<ptrdiff_t>(2 * j) * dst_pitch;
        row_pair(y0, y0 + src_pitch, src_u + j * chroma_pitch, src_v + j * chroma_pitch, d0,
                 d0 + dst_pitch, width);
    }
    return true;
}

}  // namespace

bool BitBltFromI420ToYUY2(int width, int height, const uint8_t* src_y, const uint8_t* src_u,
                          const uint8_t* src_v, int src_pitch, uint8_t* dst, int dst_pitch) {
    const RowKernels& kernels = SelectRowKernels();
    return BlitI420To422({kernels.yuy2, kernels.yuy2_blend_avg, kernels.yuy2_blend_quarter}, width,
                         height, src_y, src_u, src_v, src_pitch, dst, dst_pitch);
}

bool BitBltFromI420ToUYVY(int width, int height, const uint8_t* src_y, const uint8_t* src_u,
                          const uint8_t* src_v, int src_pitch, uint8_t* dst, int dst_pitch) {
    const RowKernels& kernels = SelectRowKernels();
    return BlitI420To422({kernels.uyvy, kernels.uyvy_blend_avg, kernels.uyvy_blend_quarter}, width,
                         height, src_y, src_u, src_v, src_pitch, dst, dst_pitch);
}

bool BitBltFromI420ToRGB(int width, int depth, int height, uint8_t* dst, int dst_pitch,
                         const uint8_t* src_y, const uint8_t* src_u, const uint8_t* src_v,
                         int src_pitch) {
    const RowKernels& kernels = SelectRowKernels();
    switch (depth) {
        case 32:
            return BlitI420ToRGB(kernels.q6_rgb32, kernels.lut_rgb32, width, height, dst, dst_pitch,
                                 src_y, src_u, src_v, src_pitch);
        case 24:
            return BlitI420ToRGB(kernels.q6_rgb24, kernels.lut_rgb24, width, height, dst, dst_pitch,
                                 src_y, src_u, src_v, src_pitch);
        case 16:
            // RGB565 always takes the per-pixel formula.
            return BlitI420ToRGB(kernels.lut_rgb565, kernels.lut_rgb565, width, height, dst,
                                 dst_pitch, src_y, src_u, src_v, src_pitch);
        default:
            return false;
    }
}

bool BitBltFromI420ToRGB555(int width, int height, uint8_t* dst, int dst_pitch,
                            const uint8_t* src_y, const uint8_t* src_u, const uint8_t* src_v,
                            int src_pitch) {
    const RowKernels& kernels = SelectRowKernels();
    return BlitI420ToRGB(kernels.q6_rgb555, kernels.lut_rgb555, width, height, dst, dst_pitch,
                         src_y, src_u, src_v, src_pitch);
}
