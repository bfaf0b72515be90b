// SPDX-License-Identifier: LGPL-2.1-or-later
#include "medlox/rgb_to_yuv.h"

#include <gtest/gtest.h>

#include "convert/cpu_flags.h"
#include "reference.h"

namespace {

// Tests the two RGB to YUV conversions at the kernel levels this processor can run, against fixed
// colours and against the one-pixel-at-a-time reference rows. A typical test sets the processor
// flags and level for a scope, converts from a source buffer into guarded or plain destinations,
// then compares whole rows. Other tests cover refused arguments, rounding of pitches, negative
// pitches, widths widened to steps of sixteen, and empty sizes. Pixels builds small sources in B,
// G, R byte order.
std::vector<uint8_t> Pixels(std::initializer_list<ref::BGR> colours, int bpp) {
    std::vector<uint8_t> bytes;
    for (const auto& c : colours) {
        bytes.insert(bytes.end(), {uint8_t(c.b), uint8_t(c.g), uint8_t(c.r)});
        // The unused fourth byte is not zero, so a kernel that mixed it into a colour would give a
        // wrong result.
        if (bpp == 4) bytes.push_back(0x5A);
    }
    return bytes;
}

TEST(RGB2YUY2Test, FixedPairs) {
    const struct {
        ref::BGR left, right;
        uint8_t want[4];
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}, {16, 128, 16, 128}},
        {{255, 255, 255}, {255, 255, 255}, {235, 128, 235, 128}},
        {{128, 128, 128}, {128, 128, 128}, {126, 128, 126, 128}},
        {{0, 0, 255}, {0, 0, 255}, {63, 102, 63, 240}},
        {{0, 255, 0}, {0, 255, 0}, {173, 41, 173, 26}},
        {{255, 0, 0}, {255, 0, 0}, {32, 240, 32, 117}},
        {{0, 0, 0}, {255, 255, 255}, {16, 128, 235, 128}},
    };
    // The scope object lives inside the loop body, so flags and level are put back before the next
    // level is set.
    for (uint32_t level : ref::KernelLevels()) {
        ref::ScopedCPU cpu(CPU_MMX | CPU_SSE, level);
        for (int bpp : {3, 4}) {
            for (const auto& c : cases) {
                auto src = Pixels({c.left, c.right}, bpp);
                uint8_t out[4] = {};
                // One row of one pair: neither pitch is ever stepped, so only the colour
                // arithmetic is under test.
                ASSERT_TRUE(RGB2YUY2(2, 1, out, 4, src.data(), 2 * bpp, bpp * 8));
                EXPECT_EQ(std::vector<uint8_t>(out, out + 4),
                          std::vector<uint8_t>(c.want, c.want + 4))
                    << "depth " << bpp * 8 << " level " << level;
            }
        }
    }
}

TEST(RGB2YV12Test, FixedBlocks) {
    const struct {
        ref::BGR colour;
        uint8_t y, u, v;
    } cases[] = {{{0, 0, 255}, 81, 90, 239},
                 {{0, 255, 0}, 144, 54, 34},
                 {{255, 0, 0}, 40, 239, 110},
                 {{255, 255, 255}, 235, 128, 128},
                 {{0, 0, 0}, 16, 128, 128}};
    for (uint32_t level : ref::KernelLevels()) {
        ref::ScopedCPU cpu(CPU_MMX | CPU_SSE, level);
        // 80 pixels wide: the widest blocks and one that overlaps the last.
        for (int w : {16, 80}) {
            for (int bpp : {3, 4}) {
                for (const auto& c : cases) {
                    std::vector<uint8_t> src;
                    // Two rows of a single colour, stored without padding because the source pitch
                    // is w * bpp. Blue then gives Y = (25 * 255 >> 8) + 16 = 40, U = 111 + 128 =
                    // 239 and V = -18 + 128 = 110.
                    for (int i = 0; i < 2 * w; ++i) {
                        auto p = Pixels({c.colour}, bpp);
                        src.insert(src.end(), p.begin(), p.end());
                    }
                    std::vector<uint8_t> y(2 * w), u(w / 2), v(w / 2);
                    ASSERT_TRUE(RGB2YV12(w, 2, y.data(), u.data(), v.data(), w, src.data(), w * bpp,
                                         bpp * 8));
                    EXPECT_EQ(y, std::vector<uint8_t>(2 * w, c.y)) << w;
                    EXPECT_EQ(u, std::vector<uint8_t>(w / 2, c.u)) << w;
                    EXPECT_EQ(v, std::vector<uint8_t>(w / 2, c.v)) << w;
                }
            }
        }
    }
}

TEST(RGBToYUVTest, Refusals) {
    // The two functions differ in what they accept: an odd width or height is fine for YUY2 but
    // refused for YV12, while a missing MMX flag or a depth other than 24 and 32 is refused by
    // both.
    const struct {
        uint32_t flags;
        int width, height, depth;
        bool yuy2, yv12;
    } cases[] = {
        {CPU_MMX, 16, 2, 16, false, false}, {0, 16, 2, 32, false, false},
        {CPU_MMX, 7, 2, 32, true, false},   {CPU_MMX, 16, 5, 32, true, false},
        {CPU_MMX, 16, 2, 8, false, false},  {CPU_MMX, 16, 2, 0, false, false},
        {CPU_MMX, 16, 2, 33, false, false},
    };
    for (const auto& c : cases) {
        ref::ScopedCPU cpu(c.flags);
        std::vector<uint8_t> src(16 * 6 * 4, 0x40);
        ref::Guarded out(16 * 6 * 2);
        EXPECT_EQ(RGB2YUY2(c.width, c.height, out.data(), 32, src.data(), 64, c.depth), c.yuy2);
        // Limited to the refused depths, because at depth 32 the odd-size cases do convert and
        // write to the buffer.
        if (c.depth != 24 && c.depth != 32) {
            EXPECT_EQ(out.Contents(), std::vector<uint8_t>(out.size(), 0xCD));
        }
        ref::Guarded y(16 * 6), u(8 * 3), v(8 * 3);
        EXPECT_EQ(
            RGB2YV12(c.width, c.height, y.data(), u.data(), v.data(), 16, src.data(), 64, c.depth),
            c.yv12);
        // RGB2YV12 refuses each case in the table, so the luma fill must survive every time.
        EXPECT_EQ(y.Contents(), std::vector<uint8_t>(y.size(), 0xCD));
    }
}

// A pitch of 1050 at depth 24 reads rows 1048 bytes apart.
TEST(RGB2YUY2Test, PitchesRoundDownToFour) {
    std::mt19937 rng(6);
    // Two steps of 1048 plus a last row of 350 * 3 = 1050 bytes, so the third row ends exactly at
    // the end of the buffer.
    auto src = ref::RandomBytes(1048 * 2 + 1050, rng);
    std::vector<uint8_t> out(3 * 700), want(3 * 700);
    // The destination pitch of 702 likewise becomes 700, which is exactly 350 pixels of two bytes.
    // The flags are whatever is in force here; with none set the call would be refused.
    ASSERT_TRUE(RGB2YUY2(350, 3, out.data(), 702, src.data(), 1050, 24));
    for (int r = 0; r < 3; ++r)
        ref::RGBToYUY2Row(src.data() + 1048 * r, 3, 350, want.data() + 700 * r);
    EXPECT_EQ(out, want);
}

TEST(RGB2YUY2Test, NegativePitchWalksUpward) {
    std::mt19937 rng(7);
    auto src = ref::RandomBytes(3 * 40, rng);
    std::vector<uint8_t> out(3 * 20), want(3 * 20);
    // Both pointers start at the last of three rows, 2 * 40 and 2 * 20 bytes in, and step back.
    // Since both walk the same way, each row keeps its place in memory.
    ASSERT_TRUE(RGB2YUY2(10, 3, out.data() + 40, -20, src.data() + 80, -40, 32));
    for (int r = 0; r < 3; ++r)
        ref::RGBToYUY2Row(src.data() + 80 - 40 * r, 4, 10, want.data() + 40 - 20 * r);
    EXPECT_EQ(out, want);
}

// Random rows of many widths, odd ones included, from source rows that end
// exactly at the last pixel.
TEST(RGBToYUVTest, RandomRowsMatchTheFormulas) {
    std::mt19937 rng(8);
    std::vector<int> widths;
    // Widths 1 to 70 reach every remainder of a 64-pixel step, so leftover pixels of any count are
    // covered.
    for (int w = 1; w <= 70; ++w) widths.push_back(w);
    for (int w : {127, 256, 641, 1920, 3999, 4000}) widths.push_back(w);
    for (uint32_t level : ref::KernelLevels()) {
        ref::ScopedCPU cpu(CPU_MMX | CPU_SSE, level);
        for (int bpp : {3, 4}) {
            for (int w : widths) {
                const int h = 1 + w % 3;
                // The pitch is a multiple of 4, since other pitches would be rounded down and the
                // rows read from elsewhere.
                const int src_pitch = ((w * bpp + 3) / 4) * 4;
                auto src =
                    ref::RandomBytes(static_cast<size_t>(src_pitch) * (h - 1) + w * bpp, rng);
                const int pairs = (w + 1) / 2;
                // Four spare bytes follow each row, so a kernel that ignored the pitch would put
                // later rows in the wrong place.
                const int dst_pitch = 4 * pairs + 4;
                ref::Guarded out(static_cast<size_t>(dst_pitch) * h);
                ASSERT_TRUE(RGB2YUY2(w, h, out.data(), dst_pitch, src.data(), src_pitch, bpp * 8));
                auto got = out.Contents();
                std::vector<uint8_t> want(4 * pairs);
                for (int r = 0; r < h; ++r) {
                    ref::RGBToYUY2Row(src.data() + r * src_pitch, bpp, w, want.data());
                    ASSERT_TRUE(std::equal(want.begin(), want.end(), got.begin() + r * dst_pitch))
                        << "YUY2 width " << w << " depth " << bpp * 8 << " level " << level;
                }
                ASSERT_TRUE(out.GuardsIntact());

                // RGB2YV12 refuses odd widths, so only even ones go on, and the two widest are
                // left out.
                if (w % 2 != 0 || w > 2000) continue;
                // The buffers and the reference use the width rounded up to sixteen, because that
                // many pixels are converted: a width of 18 is compared over 32.
                const int w16 = (w + 15) & ~15;
                const int rows = 2 * (1 + w % 2);
                auto rgb = ref::RandomBytes(static_cast<size_t>(w16) * bpp * rows, rng);
                ref::Guarded y(w16 * rows), u(w16 / 2 * rows / 2), v(w16 / 2 * rows / 2);
                ASSERT_TRUE(RGB2YV12(w, rows, y.data(), u.data(), v.data(), w16, rgb.data(),
                                     w16 * bpp, bpp * 8));
                std::vector<uint8_t> wy(w16 * rows), wu(w16 / 2 * rows / 2), wv(w16 / 2 * rows / 2);
                for (int j = 0; j < rows / 2; ++j) {
                    // Pass j takes source rows 2j and 2j + 1 and yields two luma rows and chroma
                    // row j.
                    ref::RGBToYV12RowPair(rgb.data() + 2 * j * w16 * bpp,
                                          rgb.data() + (2 * j + 1) * w16 * bpp, bpp, w16,
                                          wy.data() + 2 * j * w16, wy.data() + (2 * j + 1) * w16,
                                          wu.data() + j * w16 / 2, wv.data() + j * w16 / 2);
                }
                ASSERT_EQ(y.Contents(), wy) << "YV12 width " << w;
                ASSERT_EQ(u.Contents(), wu) << "YV12 width " << w;
                ASSERT_EQ(v.Contents(), wv) << "YV12 width " << w;
                ASSERT_TRUE(y.GuardsIntact() && u.GuardsIntact() && v.GuardsIntact());
            }
        }
    }
}

// Width 20 is processed 32 pixels wide.
TEST(RGB2YV12Test, RowsAreWholeStepsOfSixteen) {
    std::vector<uint8_t> src(32 * 4 * 2, 0xFF);
    // The destinations start at 0, so a pixel left unwritten would differ from the expected 235 or
    // 128.
    ref::Guarded y(64, 0), u(16, 0), v(16, 0);
    ASSERT_TRUE(RGB2YV12(20, 2, y.data(), u.data(), v.data(), 32, src.data(), 128, 32));
    // Covers 32 bytes in each of two rows, including the 12 past the requested width, so callers
    // must provide room for them.
    EXPECT_EQ(y.Contents(), std::vector<uint8_t>(64, 235));
    EXPECT_EQ(u.Contents(), std::vector<uint8_t>(16, 128));
    EXPECT_TRUE(y.GuardsIntact() && u.GuardsIntact());
}

}  // namespace

namespace {

// No rows or no pixels: success without a byte written.
TEST(RGBToYUVTest, EmptySizesWriteNothing) {
    // Zero and negative sizes are tried on each axis separately, with the other one valid.
    const struct { int width, height; } cases[] = {{0, 4}, {-2, 4}, {16, 0}, {16, -4}};
    std::vector<uint8_t> src(16 * 4 * 4, 0x40);
    for (const auto& c : cases) {
        ref::Guarded out(16 * 4 * 2), y(16 * 4), u(8 * 2), v(8 * 2);
        // An empty size counts as success, unlike the refused depths and flags, which return
        // false.
        EXPECT_TRUE(RGB2YUY2(c.width, c.height, out.data(), 32, src.data(), 64, 32));
        EXPECT_TRUE(
            RGB2YV12(c.width, c.height, y.data(), u.data(), v.data(), 16, src.data(), 64, 32));
        // The 0xCD fill must survive in each buffer, which shows that no byte was changed.
        EXPECT_EQ(out.Contents(), std::vector<uint8_t>(out.size(), 0xCD));
        EXPECT_EQ(y.Contents(), std::vector<uint8_t>(y.size(), 0xCD));
        EXPECT_EQ(u.Contents(), std::vector<uint8_t>(u.size(), 0xCD));
    }
}

}  // namespace
