#include "convert/blitters.h"

#include <cstddef>

#include "convert/cpu_flags.h"
#include "convert/kernels.h"

namespace {

bool PositiveEven(int value) { return value > 0 && value % 2 == 0; }

}  // namespace

bool BitBltFromI420ToYUY2(int width, int height, const uint8_t* src_y, const uint8_t* src_u,
                          const uint8_t* src_v, int src_pitch, uint8_t* dst, int dst_pitch) {
    if (!PositiveEven(width) || !PositiveEven(height)) return false;
    const RowKernels& kernels = SelectRowKernels();
    YUY2BlendRowFn blend;
    if (g_nCPUFlags & CPU_SSE) {
        blend = kernels.yuy2_blend_avg;
    } else if (g_nCPUFlags & CPU_MMX) {
        blend = kernels.yuy2_blend_quarter;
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
    for (int row = 0; row < 2; ++row) kernels.yuy2(luma(row), u(0), v(0), out(row), width);
    for (int row = height - 2; row < height; ++row) {
        kernels.yuy2(luma(row), u(last), v(last), out(row), width);
    }
    for (int k = 0; k < (height - 4) / 2; ++k) {
        blend(luma(2 * k + 2), u(k), u(k + 1), v(k), v(k + 1), out(2 * k + 2), width);
        blend(luma(2 * k + 3), u(k + 2), u(k + 1), v(k + 2), v(k + 1), out(2 * k + 3), width);
    }
    return true;
}

bool BitBltFromI420ToRGB(int width, int depth, int height, uint8_t* dst, int dst_pitch,
                         const uint8_t* src_y, const uint8_t* src_u, const uint8_t* src_v,
                         int src_pitch) {
    if (!PositiveEven(width) || !PositiveEven(height)) return false;
    const RowKernels& kernels = SelectRowKernels();
    // The 16-bit formula needs MMX or SSE and whole steps of 8 pixels;
    // RGB565 always takes the per-pixel formula.
    const bool simd = (g_nCPUFlags & (CPU_SSE | CPU_MMX)) != 0 && width % 8 == 0;
    RGBRowPairFn row_pair;
    switch (depth) {
        case 32:
            row_pair = simd ? kernels.q6_rgb32 : kernels.lut_rgb32;
            break;
        case 24:
            row_pair = simd ? kernels.q6_rgb24 : kernels.lut_rgb24;
            break;
        case 16:
            row_pair = kernels.lut_rgb565;
            break;
        default:
            return false;
    }

    const ptrdiff_t chroma_pitch = src_pitch >> 1;
    for (int j = 0; j < height / 2; ++j) {
        const uint8_t* y0 = src_y + static_cast<ptrdiff_t>(2 * j) * src_pitch;
        uint8_t* d0 = dst + static_cast<ptrdiff_t>(2 * j) * dst_pitch;
        row_pair(y0, y0 + src_pitch, src_u + j * chroma_pitch, src_v + j * chroma_pitch, d0,
                 d0 + dst_pitch, width);
    }
    return true;
}
