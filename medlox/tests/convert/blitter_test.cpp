// SPDX-License-Identifier: LGPL-2.1-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <random>
#include <vector>

#include "convert/blitters.h"
#include "convert/cpu_flags.h"
#include "reference.h"

namespace {

constexpr uint32_t kSse = CPU_MMX | CPU_SSE;
constexpr uint32_t kMmx = CPU_MMX;
constexpr uint32_t kNone = 0;

// One YUV colour with the result of each RGB formula. The lut value is expected where PathCase::q6
// is false and the q6 value where it is true; the two differ slightly, as white is 255 on one and
// 253 on the other.
struct ColourCase {
    uint8_t y, u, v;
    ref::BGR lut, q6;
};

// Results are in memory order blue, green, red, so {0, 0, 255} in the third row is pure red.
const ColourCase kColourCases[] = {
    {16, 128, 128, {0, 0, 0}, {0, 0, 0}},
    {235, 128, 128, {255, 255, 255}, {253, 253, 253}},
    {81, 90, 240, {0, 0, 255}, {0, 0, 253}},
    {145, 54, 34, {1, 255, 0}, {0, 254, 0}},
    {128, 128, 128, {130, 130, 130}, {129, 129, 129}},
    {255, 255, 128, {255, 228, 255}, {255, 226, 255}},
};

// The q6 formula needs at least one processor flag and a width divisible by 8. That is why 720
// expects it and 718 (718 % 8 = 6) does not, and why width 8 without flags falls back to the lut
// formula.
struct PathCase {
    uint32_t flags;
    int width;
    bool q6;
};

// Which formula a picture gets: the processor bits and the width.
const PathCase kPathCases[] = {
    {kSse, 8, true},   {kMmx, 8, true},    {kNone, 8, false},   {kSse, 10, false},
    {kMmx, 720, true}, {kMmx, 718, false}, {CPU_SSE, 16, true},
};

TEST(BlitterTest, FixedColoursOnEveryPath) {
    for (uint32_t level : ref::KernelLevels()) {
        for (const auto& path : kPathCases) {
            ref::ScopedCPU cpu(path.flags, level);
            for (const auto& c : kColourCases) {
                ref::Picture picture(path.width, 2, c.y, c.u, c.v);
                ref::BGR want = path.q6 ? c.q6 : c.lut;
                for (int depth : {32, 24}) {
                    const int bpp = depth / 8;
                    // Two rows with no gap between them, so the loop below can step through the
                    // whole buffer one pixel at a time.
                    std::vector<uint8_t> out(static_cast<size_t>(path.width) * bpp * 2);
                    ASSERT_TRUE(BitBltFromI420ToRGB(
                        path.width, depth, 2, out.data(), path.width * bpp, picture.y.data(),
                        picture.u.data(), picture.v.data(), picture.pitch));
                    for (size_t i = 0; i < out.size(); i += bpp) {
                        ref::BGR got = {out[i], out[i + 1], out[i + 2]};
                        ASSERT_EQ(got, want)
                            << "level " << level << " flags " << path.flags << " width "
                            << path.width << " depth " << depth << " Y " << int(c.y);
                        if (depth == 32) {
                            // The fourth byte of a 32-bit pixel also depends on the formula: q6
                            // repeats the green value there, for example 253 for white, while lut
                            // writes 0.
                            ASSERT_EQ(out[i + 3], path.q6 ? want.g : 0);
                        }
                    }
                }
            }
        }
    }
}

// White would be 0xFFFF if green used all six of its bits. The expected 0xFFDF is 31 in the top
// five bits of each colour (0xF800 + 0x07C0 + 0x001F), which leaves the lowest green bit, bit 5,
// at 0. Width 64 with kSse would select q6 at depths 24 and 32, but not at depth 16.
TEST(BlitterTest, RGB565TakesThePerPixelFormulaAndLeavesBit5Clear) {
    for (uint32_t level : ref::KernelLevels()) {
        ref::ScopedCPU cpu(kSse, level);
        ref::Picture white(64, 2, 235, 128, 128);
        std::vector<uint8_t> out(64 * 2 * 2);
        ASSERT_TRUE(BitBltFromI420ToRGB(64, 16, 2, out.data(), 128, white.y.data(), white.u.data(),
                                        white.v.data(), 64));
        for (size_t i = 0; i < out.size(); i += 2) ASSERT_EQ(out[i] | (out[i + 1] << 8), 0xFFDF);
    }
}

// A refused call must return false before it touches the output. The cases cover zero and negative
// sizes and the depths 8 and 15; RGB555 output has its own function and is not reached through
// depth 15 here.
TEST(BlitterTest, RefusedSizesWriteNothing) {
    ref::ScopedCPU cpu(kSse);
    ref::Picture picture(8, 8, 100, 100, 100);
    const struct {
        int width, height, depth;
    } cases[] = {{0, 8, 32},  {8, 0, 32}, {-8, 8, 32}, {8, -8, 32},
                 {-7, 7, 32}, {7, 0, 32}, {8, 8, 8},   {7, 7, 15}};
    for (const auto& c : cases) {
        ref::Guarded out(8 * 8 * 4);
        EXPECT_FALSE(BitBltFromI420ToRGB(c.width, c.depth, c.height, out.data(), 32,
                                         picture.y.data(), picture.u.data(), picture.v.data(), 8));
        EXPECT_EQ(out.Contents(), std::vector<uint8_t>(out.size(), 0xCD));
        // The last two cases are refused for their depth alone. The functions below take no depth
        // and would accept 8x8 and 7x7, so those cases must stop here.
        if (c.depth != 32) continue;
        EXPECT_FALSE(BitBltFromI420ToRGB555(c.width, c.height, out.data(), 16, picture.y.data(),
                                            picture.u.data(), picture.v.data(), 8));
        for (auto blit : {BitBltFromI420ToYUY2, BitBltFromI420ToUYVY}) {
            EXPECT_FALSE(blit(c.width, c.height, picture.y.data(), picture.u.data(),
                              picture.v.data(), 8, out.data(), 16));
        }
        EXPECT_EQ(out.Contents(), std::vector<uint8_t>(out.size(), 0xCD));
    }
}

// The 4:2:2 blitters have no fallback for a processor without flags, unlike the RGB ones, which
// use the lut formula. Callers must therefore check the result even for a valid size.
TEST(BlitterTest, YUY2AndUYVYNeedMmx) {
    ref::ScopedCPU cpu(kNone);
    ref::Picture picture(8, 2, 1, 2, 3);
    ref::Guarded out(32);
    for (auto blit : {BitBltFromI420ToYUY2, BitBltFromI420ToUYVY}) {
        EXPECT_FALSE(
            blit(8, 2, picture.y.data(), picture.u.data(), picture.v.data(), 8, out.data(), 16));
    }
    EXPECT_EQ(out.Contents(), std::vector<uint8_t>(32, 0xCD));
}

// Row 2 of a six-row picture blends chroma row 0 (farther) with row 1.
TEST(BlitterTest, YUY2ChromaBlendRounding) {
    // The blend is one part far to three parts near. For 0 and 255 that is 765 / 4 = 191.25, and
    // for 255 and 0 it is 63.75, so both paths agree on 191 and 64. For 2 and 0 the exact value is
    // 0.5, which the MMX path rounds to 1 and the SSE path to 0; only this pair tells the two
    // apart.
    const struct {
        uint8_t far, near;
        uint32_t flags;
        uint8_t want;
    } cases[] = {{0, 255, kMmx, 191}, {0, 255, kSse, 191}, {255, 0, kMmx, 64},
                 {255, 0, kSse, 64},  {2, 0, kMmx, 1},     {2, 0, kSse, 0}};
    for (uint32_t level : ref::KernelLevels()) {
        for (const auto& c : cases) {
            ref::ScopedCPU cpu(c.flags, level);
            ref::Picture picture(64, 6, 50, 0, 0);
            // The chroma pitch is half of 64, so the first 32 bytes are chroma row 0 and the next
            // 32 are chroma row 1.
            std::fill(picture.u.begin(), picture.u.begin() + 32, c.far);
            std::fill(picture.u.begin() + 32, picture.u.begin() + 64, c.near);
            std::vector<uint8_t> out(128 * 6);
            ASSERT_TRUE(BitBltFromI420ToYUY2(64, 6, picture.y.data(), picture.u.data(),
                                             picture.v.data(), 64, out.data(), 128));
            // YUY2 stores Y, U, Y, V for each pair of pixels, so U is at byte 1 of every four; the
            // offset 2 * 128 selects row 2.
            for (int x = 1; x < 128; x += 4) ASSERT_EQ(out[2 * 128 + x], c.want) << x;
        }
    }
}

// The first two and last two rows take their chroma row unchanged, which with four rows is all of
// them. A blended row 2 would show 150 (0 and 3 * 200, over 4) instead of 200.
TEST(BlitterTest, YUY2OfFourRowsHasNoBlendedRows) {
    ref::ScopedCPU cpu(kSse);
    ref::Picture picture(8, 4, 7, 0, 0);
    std::fill(picture.u.begin() + 4, picture.u.end(), 200);
    std::vector<uint8_t> out(16 * 4);
    ASSERT_TRUE(BitBltFromI420ToYUY2(8, 4, picture.y.data(), picture.u.data(), picture.v.data(), 8,
                                     out.data(), 16));
    const uint8_t want[] = {0, 0, 200, 200};
    for (int r = 0; r < 4; ++r) EXPECT_EQ(out[r * 16 + 1], want[r]) << r;
}

// A 3x5 picture: the odd last pixel of each row is repeated, and the last
// row of the odd height has the last chroma row to itself.
TEST(BlitterTest, YUY2OfAnOddSize) {
    ref::ScopedCPU cpu(kSse);
    // Pixels are addressed through picture.pitch and not through the width 3, because the chroma
    // rows lie at half the pitch and an odd pitch would not divide evenly.
    ref::Picture picture(3, 5, 0, 0, 0);
    for (int r = 0; r < 5; ++r) {
        for (int x = 0; x < 3; ++x) {
            picture.y[r * picture.pitch + x] = static_cast<uint8_t>(10 * r + x);
        }
    }
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 2; ++c) {
            picture.u[r * picture.pitch / 2 + c] = static_cast<uint8_t>(100 + 10 * r + c);
            picture.v[r * picture.pitch / 2 + c] = static_cast<uint8_t>(200 + 10 * r + c);
        }
    }
    // Chroma of each row's second pair: row 2 blends row 0 (farther) with
    // row 1, row 3 blends row 2 with row 1.
    const uint8_t want_u[5] = {101, 101, 108, 113, 121};
    const uint8_t want_v[5] = {201, 201, 208, 213, 221};
    for (uint32_t level : ref::KernelLevels()) {
        ref::ScopedCPU at_level(kSse, level);
        ref::Guarded out(5 * 8);
        ASSERT_TRUE(BitBltFromI420ToYUY2(3, 5, picture.y.data(), picture.u.data(), picture.v.data(),
                                         picture.pitch, out.data(), 8));
        auto got = out.Contents();
        for (int r = 0; r < 5; ++r) {
            const uint8_t last = static_cast<uint8_t>(10 * r + 2);
            // Three pixels fill two pairs, or 8 bytes a row. The second pair holds pixel 2 twice,
            // once for each Y.
            const std::vector<uint8_t> pair(got.begin() + 8 * r + 4, got.begin() + 8 * r + 8);
            EXPECT_EQ(pair, (std::vector<uint8_t>{last, want_u[r], last, want_v[r]}))
                << "level " << level << " row " << r;
        }
        EXPECT_TRUE(out.GuardsIntact());
    }
}

// Random pictures against the formulas, on every path and kernel level.
// Rows are followed by gap bytes that must stay untouched. UYVY is YUY2
// with each pair swapped, and RGB555 has the colours of depth 24. Odd
// sizes convert every pixel: the last column and row take the chroma of
// their 2x2 block, and a 4:2:2 row of an odd width repeats its last pixel.
TEST(BlitterTest, RandomPicturesMatchTheFormulas) {
    struct Size {
        int width, height;
    };
    std::vector<Size> sizes;
    const int widths[] = {2,  4,  6,  8,  14,  16,  24,  30,  32,   34,  40,
                          62, 64, 66, 96, 126, 130, 718, 720, 1282, 4000};
    const int heights[] = {2, 4, 6, 10};
    // The heights rotate with the index, so the widths share four heights instead of being tried
    // with each one; width 4000, at index 20, gets height 2.
    for (size_t i = 0; i < std::size(widths); ++i) sizes.push_back({widths[i], heights[i % 4]});
    for (Size odd :
         {Size{1, 1}, Size{3, 3}, Size{5, 2}, Size{2, 5}, Size{1, 6}, Size{9, 1}, Size{7, 7},
          Size{17, 9}, Size{65, 3}, Size{853, 480}, Size{640, 361}, Size{853, 361}}) {
        sizes.push_back(odd);
    }
    // The fixed seed makes each run use the same pictures, so a reported mismatch can be
    // reproduced.
    std::mt19937 rng(5);
    int n = 0;
    for (const Size& size : sizes) {
        const int w = size.width, h = size.height;
        ++n;
        // Even, as the decoder's pitches are: the chroma pitch is half of it.
        const int pitch = ((w + 1) & ~1) + 2 * (n % 3) * 8;
        ref::Picture picture(w, h, pitch, rng);
        for (uint32_t flags : {kSse, kMmx, kNone}) {
            const bool q6 = flags != kNone && w % 8 == 0;
            // Depth 15: RGB555 words, on the formula of depth 24.
            for (int depth : {32, 24, 16, 15}) {
                // Adding 1 before the division makes depth 15 count as 2 bytes a pixel; 16, 24 and
                // 32 still give 2, 3 and 4.
                const int row = w * ((depth + 1) / 8);
                const int dst_pitch = row + 4;
                // Depth 16 stays on the lut formula whatever the flags and width. The result is
                // computed once, outside the level loop, because every kernel level must match it
                // exactly.
                const auto want = ref::I420ToRGB(
                    picture, depth, q6 && depth != 16 ? ref::RGBPath::kQ6 : ref::RGBPath::kLut,
                    dst_pitch);
                for (uint32_t level : ref::KernelLevels()) {
                    ref::ScopedCPU cpu(flags, level);
                    ref::Guarded out(static_cast<size_t>(dst_pitch) * h);
                    if (depth == 15) {
                        ASSERT_TRUE(BitBltFromI420ToRGB555(w, h, out.data(), dst_pitch,
                                                           picture.y.data(), picture.u.data(),
                                                           picture.v.data(), pitch));
                    } else {
                        ASSERT_TRUE(BitBltFromI420ToRGB(w, depth, h, out.data(), dst_pitch,
                                                        picture.y.data(), picture.u.data(),
                                                        picture.v.data(), pitch));
                    }
                    auto got = out.Contents();
                    for (int r = 0; r < h; ++r) {
                        auto at = static_cast<size_t>(r) * dst_pitch;
                        // Only the pixel bytes are compared with the reference. The gap is checked
                        // separately against the 0xCD fill, so its content in the expected buffer
                        // does not matter.
                        ASSERT_TRUE(
                            std::equal(got.begin() + at, got.begin() + at + row, want.begin() + at))
                            << "RGB" << depth << " " << w << "x" << h << " flags " << flags
                            << " level " << level << " row " << r;
                        for (int i = row; i < dst_pitch; ++i) ASSERT_EQ(got[at + i], 0xCD);
                    }
                    ASSERT_TRUE(out.GuardsIntact());
                }
            }
            // Without flags the 4:2:2 blitters refuse to convert, so there is no output to
            // compare.
            if (flags == kNone) continue;
            // An odd width is rounded up to a whole pair of 4 bytes: 853 pixels make 427 pairs, or
            // 1708 bytes.
            const int row = 4 * ((w + 1) / 2);
            const int dst_pitch = row + 8;
            // The flags choose the rounding of the blended chroma rows, so the two paths need
            // different expected data.
            const auto yuy2 = ref::I420ToYUY2(
                picture, flags == kSse ? ref::Blend::kAvg : ref::Blend::kQuarter, dst_pitch);
            for (bool uyvy : {false, true}) {
                const auto want = uyvy ? ref::SwapWords(yuy2, yuy2.size() / 2) : yuy2;
                for (uint32_t level : ref::KernelLevels()) {
                    ref::ScopedCPU cpu(flags, level);
                    ref::Guarded out(static_cast<size_t>(dst_pitch) * h);
                    auto blit = uyvy ? BitBltFromI420ToUYVY : BitBltFromI420ToYUY2;
                    ASSERT_TRUE(blit(w, h, picture.y.data(), picture.u.data(), picture.v.data(),
                                     pitch, out.data(), dst_pitch));
                    auto got = out.Contents();
                    for (int r = 0; r < h; ++r) {
                        auto at = static_cast<size_t>(r) * dst_pitch;
                        ASSERT_TRUE(
                            std::equal(got.begin() + at, got.begin() + at + row, want.begin() + at))
                            << (uyvy ? "UYVY " : "YUY2 ") << w << "x" << h << " flags " << flags
                            << " level " << level << " row " << r;
                        for (int i = row; i < dst_pitch; ++i) ASSERT_EQ(got[at + i], 0xCD);
                    }
                    ASSERT_TRUE(out.GuardsIntact());
                }
            }
        }
    }
}

}  // namespace

namespace {

// The colour of the matrix in real numbers, clamped to 0..255.
ref::BGR ExactColour(int y, int u, int v, YuvColour colour) {
    const bool bt709 = colour.matrix == YuvMatrix::Bt709;
    const double kr = bt709 ? 0.2126 : 0.299, kb = bt709 ? 0.0722 : 0.114, kg = 1 - kr - kb;
    double luma = y, cb = u - 128, cr = v - 128;
    if (colour.range == YuvRange::Limited) {
        luma = (y - 16) * 255.0 / 219;
        cb *= 255.0 / 224;
        cr *= 255.0 / 224;
    }
    auto clamp = [](double x) { return static_cast<int>(std::lround(std::clamp(x, 0.0, 255.0))); };
    return {clamp(luma + 2 * (1 - kb) * cb),
            clamp(luma - 2 * kb * (1 - kb) / kg * cb - 2 * kr * (1 - kr) / kg * cr),
            clamp(luma + 2 * (1 - kr) * cr)};
}

}  // namespace

// Every table on both paths, against its matrix: the per-pixel formula
// within 2 (three rounded terms), the 16-bit one within 3 (it rounds down,
// and 74/64 is below 255/219).
TEST(BlitterTest, EachMatrixAndRangeGivesItsColours) {
    const YuvColour colours[] = {{YuvMatrix::Bt601, YuvRange::Limited},
                                 {YuvMatrix::Bt709, YuvRange::Limited},
                                 {YuvMatrix::Bt601, YuvRange::Full},
                                 {YuvMatrix::Bt709, YuvRange::Full}};
    ref::ScopedCPU cpu(kSse);
    for (const YuvColour& colour : colours) {
        const int y_from = colour.range == YuvRange::Limited ? 16 : 0;
        const int y_to = colour.range == YuvRange::Limited ? 235 : 255;
        const int c_from = colour.range == YuvRange::Limited ? 16 : 0;
        const int c_to = colour.range == YuvRange::Limited ? 240 : 255;
        int worst[2] = {0, 0};
        for (int width : {8, 2}) {  // the 16-bit path and the per-pixel one
            for (int y = y_from; y <= y_to; y += 3) {
                for (int u = c_from; u <= c_to; u += 7) {
                    for (int v = c_from; v <= c_to; v += 7) {
                        const ref::Picture picture(width, 2, static_cast<uint8_t>(y),
                                                   static_cast<uint8_t>(u),
                                                   static_cast<uint8_t>(v));
                        uint8_t out[2 * 8 * 3];
                        ASSERT_TRUE(BitBltFromI420ToRGB(width, 24, 2, out, 3 * width,
                                                        picture.y.data(), picture.u.data(),
                                                        picture.v.data(), picture.pitch, colour));
                        const ref::BGR want = ExactColour(y, u, v, colour);
                        int& w = worst[width == 8 ? 1 : 0];
                        w = std::max({w, std::abs(out[0] - want.b), std::abs(out[1] - want.g),
                                      std::abs(out[2] - want.r)});
                    }
                }
            }
        }
        EXPECT_LE(worst[0], 2) << static_cast<int>(colour.matrix) << static_cast<int>(colour.range);
        EXPECT_LE(worst[1], 3) << static_cast<int>(colour.matrix) << static_cast<int>(colour.range);
    }
}

// The blitters without a colour are the BT.601 limited-range ones.
TEST(BlitterTest, NoColourIsBT601InLimitedRange) {
    std::mt19937 rng(9);
    const ref::Picture picture(64, 4, 64, rng);
    for (int depth : {32, 24, 16}) {
        std::vector<uint8_t> a(64 * 4 * 4), b(64 * 4 * 4);
        ASSERT_TRUE(BitBltFromI420ToRGB(64, depth, 4, a.data(), 64 * 4, picture.y.data(),
                                        picture.u.data(), picture.v.data(), picture.pitch));
        ASSERT_TRUE(BitBltFromI420ToRGB(64, depth, 4, b.data(), 64 * 4, picture.y.data(),
                                        picture.u.data(), picture.v.data(), picture.pitch,
                                        YuvColour{}));
        EXPECT_EQ(a, b) << depth;
    }
}
