// SPDX-License-Identifier: LGPL-2.1-or-later
#include "reference.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ref {

// Computes expected conversion results one pixel at a time, for tests to compare with the
// library's output. Picture supplies the I420 input and Guarded a destination whose edges can be
// checked afterwards. OutputPicture crops the picture, picks a formula from the processor bits and
// hands the work to I420ToRGB or I420ToYUY2, which build on the per-pixel terms and the chroma
// blend; planar outputs are copied row by row. The two RGB row functions cover the opposite
// direction. Apart from the random generator passed in by the caller, the functions keep no state
// between calls.
std::vector<uint32_t> KernelLevels() {
    // The C level needs no processor feature, so the list is never empty. Levels are added in
    // rising order, which lets callers take back() as the highest.
    std::vector<uint32_t> levels = {KERNEL_C};
    if (__builtin_cpu_supports("avx2")) levels.push_back(KERNEL_AVX2);
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vnni") &&
        __builtin_cpu_supports("avx512vbmi")) {
        levels.push_back(KERNEL_AVX512);
    }
    return levels;
}

std::vector<uint8_t> RandomBytes(size_t size, std::mt19937& rng) {
    std::vector<uint8_t> bytes(size);
    // Each byte uses up one draw and keeps its low 8 bits, so the same seed and the same order of
    // calls give the same data.
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    return bytes;
}

namespace {

// The last row counts only its visible bytes, not its padding: pitch 16, 3 rows and width 10 give
// 2 * 16 + 10 = 42. Zero rows need their own case, because rows - 1 would turn into a huge
// unsigned size.
size_t PlaneSize(int pitch, int rows, int width) {
    return rows > 0 ? static_cast<size_t>(pitch) * (rows - 1) + width : 0;
}

}  // namespace

// The planes are filled in member order y, u, v, so reordering the members would change the random
// picture that a seed produces.
Picture::Picture(int w, int h, int p, std::mt19937& rng)
    : width(w),
      height(h),
      pitch(p),
      y(RandomBytes(PlaneSize(p, h, w), rng)),
      u(RandomBytes(PlaneSize(p / 2, (h + 1) / 2, (w + 1) / 2), rng)),
      v(RandomBytes(PlaneSize(p / 2, (h + 1) / 2, (w + 1) / 2), rng)) {}

// The pitch rounds the width up to even, so that half of it holds a chroma row: width 7 gives
// pitch 8 and chroma rows of 4. It is declared before the planes, which are sized from it.
Picture::Picture(int w, int h, uint8_t y_value, uint8_t u_value, uint8_t v_value)
    : width(w),
      height(h),
      pitch((w + 1) & ~1),
      y(PlaneSize(pitch, h, w), y_value),
      u(PlaneSize(pitch / 2, (h + 1) / 2, (w + 1) / 2), u_value),
      v(PlaneSize(pitch / 2, (h + 1) / 2, (w + 1) / 2), v_value) {}

Guarded::Guarded(size_t size, uint8_t fill, size_t alignment)
    : size_(size), bytes_(size + 2 * kGuard + 64, kPattern) {
    const uintptr_t first = reinterpret_cast<uintptr_t>(bytes_.data()) + kGuard;
    // Skips 0 to 63 bytes to reach the wanted offset from a 64-byte boundary. If the first
    // candidate lies 48 past one and 16 is asked for, (16 - 48) & 63 = 32 more bytes lead to 80,
    // which is 16 past the next. The 64 spare bytes in the buffer pay for this skip, so the rear
    // guard still fits.
    start_ = kGuard + ((alignment - first) & 63);
    std::fill(bytes_.begin() + start_, bytes_.begin() + start_ + size, fill);
}

bool Guarded::GuardsIntact() const {
    for (size_t i = 0; i < kGuard; ++i) {
        // Looks at the 64 bytes directly before and directly after the data; a write further away
        // is not noticed here.
        if (bytes_[start_ - kGuard + i] != kPattern || bytes_[start_ + size_ + i] != kPattern) {
            return false;
        }
    }
    return true;
}

std::vector<uint8_t> Guarded::Contents() const {
    return std::vector<uint8_t>(bytes_.begin() + start_, bytes_.begin() + start_ + size_);
}

namespace {

// round(c * (x - o)) with c rounded to single precision first, the product
// exact, halves rounded up.
int Term(float c, int x, int o) { return static_cast<int>(std::floor(double(c) * (x - o) + 0.5)); }

int Clamp(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

}  // namespace

// Luma 16 maps to 0 and 235 to 1.164 * 219 = 254.9, rounded to 255. Values below 16 go negative
// and are clamped only after the chroma terms are added.
int TermY(int y) { return Term(1.164f, y, 16); }
int TermB(int u) { return Term(2.018f, u, 128); }
int TermGU(int u) { return Term(-0.391f, u, 128); }
int TermGV(int v) { return Term(-0.813f, v, 128); }
int TermR(int v) { return Term(1.596f, v, 128); }

// Each term is rounded to an integer before the sum, so the result can differ by a step from
// rounding the whole sum once.
BGR LutPixel(int y, int u, int v) {
    int ty = TermY(y);
    return {Clamp(ty + TermB(u)), Clamp(ty + TermGU(u) + TermGV(v)), Clamp(ty + TermR(v))};
}

// Works in 64ths and shifts once after summing, which drops the fraction. White at Y 235 with
// neutral chroma gives 74 * 219 = 16206, and 16206 >> 6 = 253, where LutPixel gives 255.
BGR Q6Pixel(int y, int u, int v) {
    int l = 74 * (y - 16);
    return {Clamp((l + 129 * (u - 128)) >> 6), Clamp((l - 25 * (u - 128) - 52 * (v - 128)) >> 6),
            Clamp((l + 102 * (v - 128)) >> 6)};
}

int Word555(const BGR& c) { return ((c.r >> 3) << 10) + ((c.g >> 3) << 5) + (c.b >> 3); }

std::vector<uint8_t> I420ToRGB(const Picture& picture, int depth, RGBPath path, int dst_pitch) {
    // The buffer starts zeroed, so bytes between the end of the pixels and dst_pitch stay 0.
    std::vector<uint8_t> out(static_cast<size_t>(dst_pitch) * picture.height);
    for (int r = 0; r < picture.height; ++r) {
        for (int x = 0; x < picture.width; ++x) {
            int y = picture.Y(r)[x], u = picture.U(r / 2)[x / 2], v = picture.V(r / 2)[x / 2];
            BGR c = path == RGBPath::kLut ? LutPixel(y, u, v) : Q6Pixel(y, u, v);
            uint8_t* p = out.data() + static_cast<size_t>(r) * dst_pitch;
            if (depth == 32) {
                p += 4 * x;
                // The fourth byte tells the two paths apart: 0 from the table formula, a copy of
                // green from the 16-bit one.
                p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = path == RGBPath::kLut ? 0 : c.g;
            } else if (depth == 24) {
                p += 3 * x;
                p[0] = c.b, p[1] = c.g, p[2] = c.r;
            } else {
                // At depth 16 green also keeps just five bits, placed from bit 6 up, so bit 5
                // stays 0. The word is then stored low byte first.
                int word =
                    depth == 16 ? ((c.r >> 3) << 11) + ((c.g >> 3) << 6) + (c.b >> 3) : Word555(c);
                p[2 * x] = static_cast<uint8_t>(word);
                p[2 * x + 1] = static_cast<uint8_t>(word >> 8);
            }
        }
    }
    return out;
}

std::vector<uint8_t> I420ToYUY2(const Picture& picture, Blend blend, int dst_pitch) {
    const int h = picture.height;
    std::vector<uint8_t> out(static_cast<size_t>(dst_pitch) * h);
    // Both blends weigh the nearer row about three to one, but round differently: a = 2, b = 0
    // gives 1 by quarters and 0 by averages. The averaging form takes 1 off the first average,
    // held at 0 or above, so equal inputs come out unchanged.
    auto mix = [&](int a, int b) {
        if (blend == Blend::kQuarter) return (a + 3 * b + 2) >> 2;
        auto avg = [](int x, int y) { return (x + y + 1) >> 1; };
        int m = avg(a, b) - 1;
        return avg(m < 0 ? 0 : m, b);
    };
    for (int r = 0; r < h; ++r) {
        // Chroma rows: a the farther, b the nearer; equal at the edges. The
        // last row of an odd height has the last chroma row to itself.
        int a, b;
        if (r < 2) {
            // Rows 0 and 1 use chroma row 0 alone; after them, row 2 blends chroma 0 into 1 and
            // row 3 blends chroma 2 into 1.
            a = b = 0;
        } else if (r == h - 1 || (h % 2 == 0 && r == h - 2)) {
            // The bottom edge has to be tested before the parity: with a height of 8, row 7 would
            // otherwise ask for chroma row 4, when the last one is 3.
            a = b = (h - 1) / 2;
        } else if (r % 2 == 0) {
            a = (r - 2) / 2, b = a + 1;
        } else {
            b = (r - 3) / 2 + 1, a = b + 1;
        }
        uint8_t* p = out.data() + static_cast<size_t>(r) * dst_pitch;
        for (int x = 0; x < picture.width; x += 2) {
            // An odd width repeats its last pixel.
            const int right = std::min(x + 1, picture.width - 1);
            p[2 * x] = picture.Y(r)[x];
            p[2 * x + 1] = static_cast<uint8_t>(mix(picture.U(a)[x / 2], picture.U(b)[x / 2]));
            p[2 * x + 2] = picture.Y(r)[right];
            p[2 * x + 3] = static_cast<uint8_t>(mix(picture.V(a)[x / 2], picture.V(b)[x / 2]));
        }
    }
    return out;
}

std::vector<uint8_t> SwapWords(std::vector<uint8_t> bytes, size_t words) {
    // The bytes are a copy taken by value, so the caller's buffer stays as it was; it must hold at
    // least 2 * words bytes.
    for (size_t i = 0; i < words; ++i) std::swap(bytes[2 * i], bytes[2 * i + 1]);
    return bytes;
}

int64_t SampleSize(VideoOutputType type, int64_t w, int64_t h) {
    // Odd sizes round up, so 5 x 3 in YV12 takes 15 + 2 * 3 * 2 = 27 bytes. The 64-bit type keeps
    // large products from overflowing.
    const int64_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    switch (type) {
        case VIDEO_OUTPUT_YV12:
        case VIDEO_OUTPUT_NV12:
            return w * h + 2 * cw * ch;
        case VIDEO_OUTPUT_YUY2:
        case VIDEO_OUTPUT_UYVY:
            return 4 * cw * h;
        case VIDEO_OUTPUT_RGB32:
            return 4 * w * h;
        case VIDEO_OUTPUT_RGB24:
            return 3 * w * h;
        default:
            return 2 * w * h;
    }
}

std::vector<uint8_t> OutputPicture(VideoOutputType type, const Picture& picture, int out_w,
                                   int out_h, uint32_t flags) {
    // Only width and height of the copy shrink. Its pitch and planes stay, so the row accessors
    // still find the right rows, and the chroma edge rule applies at the cropped bottom.
    Picture part = picture;
    part.width = std::min(picture.width, out_w);
    part.height = std::min(picture.height, out_h);
    const int cw = (part.width + 1) / 2, ch = (part.height + 1) / 2;
    std::vector<uint8_t> out;
    switch (type) {
        case VIDEO_OUTPUT_YV12:
        case VIDEO_OUTPUT_NV12:
            for (int r = 0; r < part.height; ++r) {
                out.insert(out.end(), part.Y(r), part.Y(r) + part.width);
            }
            // YV12 stores the whole V plane before U, while NV12 alternates the two with U first.
            if (type == VIDEO_OUTPUT_YV12) {
                for (int r = 0; r < ch; ++r) out.insert(out.end(), part.V(r), part.V(r) + cw);
                for (int r = 0; r < ch; ++r) out.insert(out.end(), part.U(r), part.U(r) + cw);
            } else {
                for (int r = 0; r < ch; ++r) {
                    for (int c = 0; c < cw; ++c) {
                        out.push_back(part.U(r)[c]);
                        out.push_back(part.V(r)[c]);
                    }
                }
            }
            return out;
        case VIDEO_OUTPUT_YUY2:
        case VIDEO_OUTPUT_UYVY: {
            // Black is Y 0 with chroma 128.
            const int pitch = 4 * ((out_w + 1) / 2);
            out = I420ToYUY2(part, flags & CPU_SSE ? Blend::kAvg : Blend::kQuarter, pitch);
            out.resize(static_cast<size_t>(pitch) * out_h);
            for (int r = 0; r < out_h; ++r) {
                // Rows inside the picture are blackened from the end of its last pixel pair, rows
                // below it from column 0.
                for (int i = r < part.height ? 4 * cw : 0; i < pitch; ++i) {
                    out[static_cast<size_t>(r) * pitch + i] = (i & 1) ? 128 : 0;
                }
            }
            // Swapping comes after the black fill, so the fill can be written in YUY2 order for
            // both types.
            return type == VIDEO_OUTPUT_UYVY ? SwapWords(out, out.size() / 2) : out;
        }
        default: {
            const int depth = type == VIDEO_OUTPUT_RGB32    ? 32
                              : type == VIDEO_OUTPUT_RGB24  ? 24
                              : type == VIDEO_OUTPUT_RGB565 ? 16
                                                            : 15;
            // The 16-bit formula needs MMX or SSE and whole steps of 8 pixels.
            const bool q6 =
                (flags & (CPU_MMX | CPU_SSE)) != 0 && part.width % 8 == 0 && depth != 16;
            // Adding 1 before dividing makes 15 count as two bytes: 16 / 8 = 2, while 33 / 8, 25 /
            // 8 and 17 / 8 still give 4, 3 and 2.
            const int pitch = out_w * ((depth + 1) / 8);
            out = I420ToRGB(part, depth, q6 ? RGBPath::kQ6 : RGBPath::kLut, pitch);
            out.resize(static_cast<size_t>(pitch) * out_h);
            return out;
        }
    }
}

void RGBToYUY2Row(const uint8_t* src, int bpp, int width, uint8_t* dst) {
    for (int x = 0; x < width; x += 2) {
        const uint8_t* p0 = src + x * bpp;
        const uint8_t* p1 = x + 1 < width ? p0 + bpp : p0;
        // 540672 is 16.5 * 32768: the offset of 16 plus half a unit for rounding.
        int y0 = (2029 * p0[0] + 20133 * p0[1] + 5980 * p0[2] + 540672) >> 15;
        int y1 = (2029 * p1[0] + 20133 * p1[1] + 5980 * p1[2] + 540672) >> 15;
        // Chroma is derived from the finished luma bytes of both pixels. For two red pixels y0 =
        // y1 = 63, so l = 94 * 19077, dr = floor(510 - 109.45) = 400 and V = 240. Using floor on a
        // double makes negative differences round down as well.
        int l = (y0 + y1 - 32) * 19077;
        int db = static_cast<int>(std::floor(((p0[0] + p1[0]) * 16384.0 - l) / 16384));
        int dr = static_cast<int>(std::floor(((p0[2] + p1[2]) * 16384.0 - l) / 16384));
        int u = static_cast<int>(std::floor((db * 15511.0 + 8421376) / 65536));
        int v = static_cast<int>(std::floor((dr * 18276.0 + 8421376) / 65536));
        dst[2 * x] = static_cast<uint8_t>(y0);
        dst[2 * x + 1] = static_cast<uint8_t>(Clamp(u));
        dst[2 * x + 2] = static_cast<uint8_t>(y1);
        dst[2 * x + 3] = static_cast<uint8_t>(Clamp(v));
    }
}

void RGBToYV12RowPair(const uint8_t* src0, const uint8_t* src1, int bpp, int width, uint8_t* y0,
                      uint8_t* y1, uint8_t* u, uint8_t* v) {
    // The fraction is dropped before 16 is added: white gives 220 * 255 >> 8 = 219, so 235.
    auto luma = [](const uint8_t* p) { return ((25 * p[0] + 129 * p[1] + 66 * p[2]) >> 8) + 16; };
    // Reads pixel x + 1 without a check, so the width must be even.
    for (int x = 0; x < width; x += 2) {
        const uint8_t* px[4] = {src0 + x * bpp, src0 + (x + 1) * bpp, src1 + x * bpp,
                                src1 + (x + 1) * bpp};
        y0[x] = static_cast<uint8_t>(luma(px[0]));
        y0[x + 1] = static_cast<uint8_t>(luma(px[1]));
        y1[x] = static_cast<uint8_t>(luma(px[2]));
        y1[x + 1] = static_cast<uint8_t>(luma(px[3]));
        int sb = 0, sg = 0, sr = 0;
        for (const uint8_t* p : px) sb += p[0], sg += p[1], sr += p[2];
        // Sums over four pixels with weights in 256ths are divided by 1024. The weights add up to
        // 0, so greys give 128, and results stay within 16 to 239 without a clamp.
        u[x / 2] = static_cast<uint8_t>(std::floor((112 * sb - 74 * sg - 38 * sr) / 1024.0) + 128);
        v[x / 2] = static_cast<uint8_t>(std::floor((-18 * sb - 94 * sg + 112 * sr) / 1024.0) + 128);
    }
}

bool HasAvx2() { return __builtin_cpu_supports("avx2"); }
// AVX-512 is pushed last and only when its whole feature set is present, so looking at back() is
// enough.
bool HasAvx512() { return KernelLevels().back() == KERNEL_AVX512; }

}  // namespace ref
