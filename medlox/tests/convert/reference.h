// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "convert/cpu_flags.h"
#include "medlox/decoder.h"

// Conversions written straight from their arithmetic, one pixel at a time,
// to check the library's rows and blitters against.
namespace ref {

// Sets g_nCPUFlags (and optionally the kernel level) for one scope.
class ScopedCPU {
public:
    explicit ScopedCPU(uint32_t flags, uint32_t level = g_nKernelLevel)
        : saved_flags_(g_nCPUFlags), saved_level_(g_nKernelLevel) {
        g_nCPUFlags = flags;
        g_nKernelLevel = level;
    }
    ~ScopedCPU() {
        g_nCPUFlags = saved_flags_;
        g_nKernelLevel = saved_level_;
    }
    ScopedCPU(const ScopedCPU&) = delete;
    ScopedCPU& operator=(const ScopedCPU&) = delete;

private:
    uint32_t saved_flags_;
    uint32_t saved_level_;
};

// The kernel levels this processor can run.
std::vector<uint32_t> KernelLevels();

// An I420 picture whose planes are exactly as large as the blitters may
// read (luma pitch P, chroma pitch P/2, chroma ceil(W/2) x ceil(H/2)), so a
// sanitizer sees any read past. An odd width needs an even P > W; the
// picture of one colour takes the smallest such pitch.
struct Picture {
    int width = 0, height = 0, pitch = 0;
    std::vector<uint8_t> y, u, v;
    Picture(int w, int h, int p, std::mt19937& rng);
    Picture(int w, int h, uint8_t y_value, uint8_t u_value, uint8_t v_value);
    const uint8_t* Y(int row) const { return y.data() + static_cast<ptrdiff_t>(row) * pitch; }
    const uint8_t* U(int row) const { return u.data() + static_cast<ptrdiff_t>(row) * (pitch / 2); }
    const uint8_t* V(int row) const { return v.data() + static_cast<ptrdiff_t>(row) * (pitch / 2); }
};

std::vector<uint8_t> RandomBytes(size_t size, std::mt19937& rng);

// A destination with guard bytes on both sides.
class Guarded {
public:
    // The data starts `alignment` bytes past a 64-byte boundary.
    explicit Guarded(size_t size, uint8_t fill = 0xCD, size_t alignment = 16);
    uint8_t* data() { return bytes_.data() + start_; }
    const uint8_t* data() const { return bytes_.data() + start_; }
    size_t size() const { return size_; }
    bool GuardsIntact() const;
    std::vector<uint8_t> Contents() const;

private:
    static constexpr size_t kGuard = 64;
    static constexpr uint8_t kPattern = 0xA5;
    size_t size_;
    std::vector<uint8_t> bytes_;
    size_t start_;
};

struct BGR {
    int b, g, r;
    bool operator==(const BGR& o) const { return b == o.b && g == o.g && r == o.r; }
};

// Per-pixel formula with its single-precision-rounded terms.
int TermY(int y);
int TermB(int u);
int TermGU(int u);
int TermGV(int v);
int TermR(int v);
BGR LutPixel(int y, int u, int v);
// The 16-bit formula of the SIMD paths.
BGR Q6Pixel(int y, int u, int v);

// The x1r5g5b5 word of a colour.
int Word555(const BGR& c);

enum class RGBPath { kLut, kQ6 };
// Depth 32, 24, 16 (RGB565) or 15 (RGB555 words).
std::vector<uint8_t> I420ToRGB(const Picture& picture, int depth, RGBPath path, int dst_pitch);

enum class Blend { kAvg, kQuarter };
// Rows of 4*ceil(W/2) bytes: an odd width repeats its last pixel.
std::vector<uint8_t> I420ToYUY2(const Picture& picture, Blend blend, int dst_pitch);
// The bytes of each 16-bit word swapped, for UYVY from YUY2.
std::vector<uint8_t> SwapWords(std::vector<uint8_t> bytes, size_t words);

// The bytes of one picture of `type` at W x H: chroma planes of
// ceil(W/2) x ceil(H/2), 4:2:2 rows of ceil(W/2) pixel pairs.
int64_t SampleSize(VideoOutputType type, int64_t w, int64_t h);

// What the converter gives for `picture` in an output of out_w x out_h of
// `type`, on the path that the processor bits `flags` select: the formulas
// over the part of the picture that the output holds, black elsewhere.
// Planar outputs only for an output no larger than the picture, where no
// padding of the picture's rows shows.
std::vector<uint8_t> OutputPicture(VideoOutputType type, const Picture& picture, int out_w,
                                   int out_h, uint32_t flags);

// One YUY2 row of RGB2YUY2 (pairs up to the width, the last pixel repeated
// for an odd width).
void RGBToYUY2Row(const uint8_t* src, int bytes_per_pixel, int width, uint8_t* dst);
// Two luma rows and one chroma row each of RGB2YV12, `width` pixels.
void RGBToYV12RowPair(const uint8_t* src0, const uint8_t* src1, int bytes_per_pixel, int width,
                      uint8_t* y0, uint8_t* y1, uint8_t* u, uint8_t* v);

// Whether this processor has the AVX2 rows, and the AVX-512 ones.
bool HasAvx2();
bool HasAvx512();

// A wide row, the C row that gives its bytes and whether this processor
// has the wide row's level.
template <class Fn>
struct RowCase {
    const char* name;
    bool (*available)();
    Fn wide, reference;
};

}  // namespace ref
