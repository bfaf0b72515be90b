// SPDX-License-Identifier: LGPL-2.1-or-later
// Every wide row against its C row, on random data at many widths. Inputs
// are exactly as large as the row may read and outputs carry guard bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "convert/rgb_coefficients.h"
#include "convert/row_functions.h"
#include "reference.h"

namespace {

using ref::HasAvx2;
using ref::HasAvx512;

// Lists 0 to 100 one by one, so block loops and their leftovers meet every small remainder, then
// longer rows around larger sizes. Pass `odd` as false for rows where two pixels share a chroma
// sample: 131, 133 and 1921 then drop out with the small odd widths, leaving 59 of 112. Width 0
// stays in both lists, so each row tested with it must accept an empty row and write nothing.
std::vector<int> Widths(bool odd) {
    std::vector<int> widths;
    for (int w = 0; w <= 100; ++w) {
        if (odd || w % 2 == 0) widths.push_back(w);
    }
    for (int w : {126, 128, 130, 131, 132, 133, 254, 640, 1921, 1922, 4000}) {
        if (odd || w % 2 == 0) widths.push_back(w);
    }
    return widths;
}

// One row pair to test. `wide` and `reference` share a function type, so one loop can call both
// with the same arguments. There is no availability check here because the wide rows in the table
// below are all AVX2; an entry for a higher level would need its own check, as the tests skip only
// when AVX2 is absent.
struct RGBMatrixRowCase {
    const char* name;
    RGBMatrixRowPairFn wide;
    RGBMatrixRowPairFn reference;
    // Sizes the output buffers, so it must match the format the row writes: a 6-pixel row takes
    // 24, 18 or 12 bytes at 4, 3 or 2. Too large a value would hide an overrun, too small a one
    // would report a false one.
    int bytes_per_pixel;
};

// The RGB row pairs of both formulas.
const RGBMatrixRowCase kRGBRowPairCases[] = {
    {"LutRGB32", LutRGB32MatrixRowPair_AVX2, LutRGB32MatrixRowPair_C, 4},
    {"LutRGB24", LutRGB24MatrixRowPair_AVX2, LutRGB24MatrixRowPair_C, 3},
    {"LutRGB565", LutRGB565MatrixRowPair_AVX2, LutRGB565MatrixRowPair_C, 2},
    {"LutRGB555", LutRGB555MatrixRowPair_AVX2, LutRGB555MatrixRowPair_C, 2},
    {"Q6RGB32", Q6RGB32MatrixRowPair_AVX2, Q6RGB32MatrixRowPair_C, 4},
    {"Q6RGB24", Q6RGB24MatrixRowPair_AVX2, Q6RGB24MatrixRowPair_C, 3},
    {"Q6RGB555", Q6RGB555MatrixRowPair_AVX2, Q6RGB555MatrixRowPair_C, 2},
};

// The BT.601 limited-range table, with outputs at two alignments.
TEST(RowTest, RGBRowPairsMatchTheCRows) {
    // Has to come before the first call to a wide row, since AVX2 instructions fault on a
    // processor that lacks them.
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
    const YuvToRgbCoefficients& k = kYuvToRgbBt601Limited;
    // A fixed seed gives the same bytes on each run, so a failure repeats. The generator runs on
    // through the loops, so adding a case or a width changes the data of those after it.
    std::mt19937 rng(1);
    // Outputs as heap blocks are aligned (16), and aligned to 64, where the
    // RGB32 rows store past the caches.
    for (size_t alignment : {size_t{16}, size_t{0}}) {
        for (const auto& c : kRGBRowPairCases) {
            for (int w : Widths(false)) {
                // A row pair turns two luma rows into two output rows from a single row of each
                // chroma plane, one sample for each 2x2 block. Hence `w / 2` bytes of `u` and `v`,
                // which is exact only because the widths are even.
                auto y0 = ref::RandomBytes(w, rng), y1 = ref::RandomBytes(w, rng);
                auto u = ref::RandomBytes(w / 2, rng), v = ref::RandomBytes(w / 2, rng);
                size_t out = static_cast<size_t>(w) * c.bytes_per_pixel;
                // Only the wide row's outputs are placed at the alignment under test. The C row's
                // result is compared by content, so where its buffers lie does not matter.
                ref::Guarded a0(out, 0xCD, alignment), a1(out, 0xCD, alignment), b0(out), b1(out);
                c.wide(y0.data(), y1.data(), u.data(), v.data(), a0.data(), a1.data(), w, k);
                c.reference(y0.data(), y1.data(), u.data(), v.data(), b0.data(), b1.data(), w, k);
                const std::string where = std::string(c.name) + " width " + std::to_string(w) +
                                          " at +" + std::to_string(alignment);
                ASSERT_EQ(a0.Contents(), b0.Contents()) << where;
                ASSERT_EQ(a1.Contents(), b1.Contents()) << where;
                // Equal contents do not show a store that runs past the row. At width 2, for
                // example, an RGB24 row owns 6 bytes, and a full 32-byte store would give the
                // right pixels and still damage what follows them.
                ASSERT_TRUE(a0.GuardsIntact() && a1.GuardsIntact()) << where;
            }
        }
    }
}

// The rows of every matrix and range, the BT.601 limited-range table
// included.
TEST(RowTest, RGBMatrixRowPairsMatchTheCRowsForEveryTable) {
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
    const struct {
        const char* name;
        // Held by reference, so the rows receive the library's own tables and not copies of them.
        const YuvToRgbCoefficients& k;
    } tables[] = {{"601 limited", kYuvToRgbBt601Limited},
                  {"709 limited", kYuvToRgbBt709Limited},
                  {"601 full", kYuvToRgbBt601Full},
                  {"709 full", kYuvToRgbBt709Full}};
    std::mt19937 rng(5);
    for (const auto& table : tables) {
        for (const auto& c : kRGBRowPairCases) {
            for (int w : Widths(false)) {
                auto y0 = ref::RandomBytes(w, rng), y1 = ref::RandomBytes(w, rng);
                auto u = ref::RandomBytes(w / 2, rng), v = ref::RandomBytes(w / 2, rng);
                size_t out = static_cast<size_t>(w) * c.bytes_per_pixel;
                // Default alignment is enough here: this test varies the coefficients, and the
                // test above varies the placement of the outputs.
                ref::Guarded a0(out), a1(out), b0(out), b1(out);
                c.wide(y0.data(), y1.data(), u.data(), v.data(), a0.data(), a1.data(), w, table.k);
                c.reference(y0.data(), y1.data(), u.data(), v.data(), b0.data(), b1.data(), w,
                            table.k);
                const std::string where =
                    std::string(c.name) + " " + table.name + " width " + std::to_string(w);
                ASSERT_EQ(a0.Contents(), b0.Contents()) << where;
                ASSERT_EQ(a1.Contents(), b1.Contents()) << where;
                ASSERT_TRUE(a0.GuardsIntact() && a1.GuardsIntact()) << where;
            }
        }
    }
}

// The single rows against their C rows, and the C rows against the top row
// of the C row pairs, for every table.
TEST(RowTest, RGBMatrixRowsMatchTheCRowsForEveryTable) {
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
    const struct {
        const char* name;
        RGBMatrixRowFn wide, reference;
        // The two-row C function for the same format, which ties the single rows to the pairs.
        RGBMatrixRowPairFn pair;
        int bytes_per_pixel;
    } cases[] = {
        {"Q6RGB32", Q6RGB32MatrixRow_AVX2, Q6RGB32MatrixRow_C, Q6RGB32MatrixRowPair_C, 4},
        {"Q6RGB24", Q6RGB24MatrixRow_AVX2, Q6RGB24MatrixRow_C, Q6RGB24MatrixRowPair_C, 3},
    };
    const YuvToRgbCoefficients* tables[] = {&kYuvToRgbBt601Limited, &kYuvToRgbBt709Limited,
                                            &kYuvToRgbBt601Full, &kYuvToRgbBt709Full};
    std::mt19937 rng(7);
    for (const YuvToRgbCoefficients* table : tables) {
        for (const auto& c : cases) {
            for (int w : Widths(false)) {
                // `other` is the second luma row that the pair function requires. It holds
                // unrelated random bytes, so the comparison with `top` also shows that the lower
                // row has no influence on the upper one; `bottom` is written and then ignored.
                auto y = ref::RandomBytes(w, rng), other = ref::RandomBytes(w, rng);
                auto u = ref::RandomBytes(w / 2, rng), v = ref::RandomBytes(w / 2, rng);
                size_t out = static_cast<size_t>(w) * c.bytes_per_pixel;
                ref::Guarded a(out), b(out), top(out), bottom(out);
                c.wide(y.data(), u.data(), v.data(), a.data(), w, *table);
                c.reference(y.data(), u.data(), v.data(), b.data(), w, *table);
                c.pair(y.data(), other.data(), u.data(), v.data(), top.data(), bottom.data(), w,
                       *table);
                const std::string where = std::string(c.name) + " width " + std::to_string(w);
                ASSERT_EQ(a.Contents(), b.Contents()) << where;
                // With the check before it, this also makes the wide single row equal to the top
                // row of the C pair. A picture may therefore mix single rows and pairs without a
                // visible seam.
                ASSERT_EQ(b.Contents(), top.Contents()) << where;
                ASSERT_TRUE(a.GuardsIntact()) << where;
            }
        }
    }
}

// In place, at every width and for every kind of row; whole 32-byte blocks
// and the bytes after them.
TEST(RowTest, LimitLevelsRowMatchesTheCRow) {
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
    std::mt19937 rng(6);
    for (LevelBytes kind : {LevelBytes::kLuma, LevelBytes::kChroma, LevelBytes::kLumaFirst,
                            LevelBytes::kChromaFirst}) {
        // Odd counts matter for the interleaved kinds too: at 33 bytes one byte is left after a
        // 32-byte block, the first of a pair with no partner, and it must still be treated
        // according to its position.
        for (int n : Widths(true)) {
            const auto bytes = ref::RandomBytes(n, rng);
            ref::Guarded a(n), b(n);
            // The function overwrites its input, so each version needs its own copy of the same
            // bytes.
            std::copy(bytes.begin(), bytes.end(), a.data());
            std::copy(bytes.begin(), bytes.end(), b.data());
            LimitLevelsRow_AVX2(a.data(), n, kind);
            LimitLevelsRow_C(b.data(), n, kind);
            ASSERT_EQ(a.Contents(), b.Contents())
                << "kind " << static_cast<int>(kind) << " count " << n;
            ASSERT_TRUE(a.GuardsIntact());
        }
    }
}

using PackedRowCase = ref::RowCase<YUY2RowFn>;
using PackedBlendRowCase = ref::RowCase<YUY2BlendRowFn>;

// YUY2 and UYVY rows of every level, plain and with each chroma blend.
TEST(RowTest, PackedYUVRowsMatchTheCRows) {
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
    const PackedRowCase plain_cases[] = {
        {"YUY2 AVX2", HasAvx2, YUY2Row_AVX2, YUY2Row_C},
        {"UYVY AVX2", HasAvx2, UYVYRow_AVX2, UYVYRow_C},
        {"YUY2 AVX-512", HasAvx512, YUY2Row_AVX512, YUY2Row_C},
        {"UYVY AVX-512", HasAvx512, UYVYRow_AVX512, UYVYRow_C},
    };
    const PackedBlendRowCase blend_cases[] = {
        {"YUY2 avg AVX2", HasAvx2, YUY2RowBlendAvg_AVX2, YUY2RowBlendAvg_C},
        {"YUY2 quarter AVX2", HasAvx2, YUY2RowBlendQuarter_AVX2, YUY2RowBlendQuarter_C},
        {"UYVY avg AVX2", HasAvx2, UYVYRowBlendAvg_AVX2, UYVYRowBlendAvg_C},
        {"UYVY quarter AVX2", HasAvx2, UYVYRowBlendQuarter_AVX2, UYVYRowBlendQuarter_C},
        {"YUY2 avg AVX-512", HasAvx512, YUY2RowBlendAvg_AVX512, YUY2RowBlendAvg_C},
        {"YUY2 quarter AVX-512", HasAvx512, YUY2RowBlendQuarter_AVX512, YUY2RowBlendQuarter_C},
        {"UYVY avg AVX-512", HasAvx512, UYVYRowBlendAvg_AVX512, UYVYRowBlendAvg_C},
        {"UYVY quarter AVX-512", HasAvx512, UYVYRowBlendQuarter_AVX512, UYVYRowBlendQuarter_C},
    };
    // Filtering once here keeps AVX-512 rows from running on a processor that has only AVX2, which
    // the skip above lets through.
    std::vector<PackedRowCase> plain;
    for (const auto& c : plain_cases) {
        if (c.available()) plain.push_back(c);
    }
    std::vector<PackedBlendRowCase> blends;
    for (const auto& c : blend_cases) {
        if (c.available()) blends.push_back(c);
    }
    std::mt19937 rng(2);
    for (int w : Widths(false)) {
        auto y = ref::RandomBytes(w, rng);
        // Two rows of each chroma plane: the plain rows read only the `a` rows, the blends take
        // both.
        auto ua = ref::RandomBytes(w / 2, rng), ub = ref::RandomBytes(w / 2, rng);
        auto va = ref::RandomBytes(w / 2, rng), vb = ref::RandomBytes(w / 2, rng);
        // Outputs at several offsets from a cache line: the wide rows
        // align their stores where a whole pair allows.
        for (size_t alignment : {0, 2, 16, 36}) {
            // The source bytes were drawn outside this loop, so all four offsets convert the same
            // data, and a failure at just one of them points to the handling of alignment. At
            // offset 2 the next 64-byte line is 62 bytes away, not a multiple of a pair's 4 bytes,
            // so no pair starts on a line; at offset 36 it is 28 bytes away, exactly seven pairs.
            const std::string at =
                " width " + std::to_string(w) + " alignment " + std::to_string(alignment);
            for (const auto& row : plain) {
                // Each two pixels become 4 bytes, two luma and one of each chroma, so a row takes
                // twice its width.
                ref::Guarded a(2 * w, 0xCD, alignment), b(2 * w);
                row.wide(y.data(), ua.data(), va.data(), a.data(), w);
                row.reference(y.data(), ua.data(), va.data(), b.data(), w);
                ASSERT_EQ(a.Contents(), b.Contents()) << row.name << at;
                ASSERT_TRUE(a.GuardsIntact()) << row.name << at;
            }
            for (const auto& blend : blends) {
                ref::Guarded c(2 * w, 0xCD, alignment), d(2 * w);
                blend.wide(y.data(), ua.data(), ub.data(), va.data(), vb.data(), c.data(), w);
                blend.reference(y.data(), ua.data(), ub.data(), va.data(), vb.data(), d.data(), w);
                ASSERT_EQ(c.Contents(), d.Contents()) << blend.name << at;
                ASSERT_TRUE(c.GuardsIntact()) << blend.name << at;
            }
        }
    }
}

// The count is in chroma samples, not pixels, so odd values are valid: a 6-pixel row has 3 samples
// in each plane and merges into 6 bytes.
TEST(RowTest, MergeUVRowMatchesTheCRow) {
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
    std::mt19937 rng(3);
    for (int n : Widths(true)) {
        auto u = ref::RandomBytes(n, rng), v = ref::RandomBytes(n, rng);
        ref::Guarded a(2 * n), b(2 * n);
        MergeUVRow_AVX2(u.data(), v.data(), a.data(), n);
        MergeUVRow_C(u.data(), v.data(), b.data(), n);
        ASSERT_EQ(a.Contents(), b.Contents()) << "merge " << n;
        ASSERT_TRUE(a.GuardsIntact());
    }
}

// From 32-bit and 24-bit sources. The source rows end at their last pixel,
// so that a sanitizer sees a read past them.
TEST(RowTest, RGBToYUVRowsMatchTheCRows) {
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
    // The AVX-512 level keeps the AVX2 rows for YUY2 (null here).
    const struct {
        const char* level;
        // Kept as a function and called in the loop, so a missing level skips only its own
        // entries.
        bool (*available)();
        int bytes_per_pixel;
        RGBToYUY2RowFn yuy2_wide, yuy2_reference;
        RGBToYV12RowPairFn yv12_wide, yv12_reference;
    } cases[] = {
        {"AVX2", HasAvx2, 4, BGR32ToYUY2Row_AVX2, BGR32ToYUY2Row_C, BGR32ToYV12RowPair_AVX2,
         BGR32ToYV12RowPair_C},
        {"AVX2", HasAvx2, 3, BGR24ToYUY2Row_AVX2, BGR24ToYUY2Row_C, BGR24ToYV12RowPair_AVX2,
         BGR24ToYV12RowPair_C},
        {"AVX-512", HasAvx512, 4, nullptr, nullptr, BGR32ToYV12RowPair_AVX512,
         BGR32ToYV12RowPair_C},
        {"AVX-512", HasAvx512, 3, nullptr, nullptr, BGR24ToYV12RowPair_AVX512,
         BGR24ToYV12RowPair_C},
    };
    std::mt19937 rng(4);
    for (const auto& c : cases) {
        if (!c.available()) continue;
        for (int w : Widths(true)) {
            const size_t row_bytes = static_cast<size_t>(w) * c.bytes_per_pixel;
            auto src = ref::RandomBytes(row_bytes, rng);
            // Null marks a level without its own YUY2 row; calling through it would crash.
            if (c.yuy2_wide) {
                // An odd width still writes a whole last pair, so the size rounds up: 5 pixels
                // give 3 pairs, or 12 bytes, and width 0 gives none.
                ref::Guarded a(4 * ((w + 1) / 2)), b(4 * ((w + 1) / 2));
                c.yuy2_wide(src.data(), a.data(), w);
                c.yuy2_reference(src.data(), b.data(), w);
                ASSERT_EQ(a.Contents(), b.Contents())
                    << "yuy2 " << c.bytes_per_pixel << " width " << w;
                ASSERT_TRUE(a.GuardsIntact());
            }
            // Odd widths serve only the YUY2 rows. The chroma buffers below hold `w / 2` samples,
            // which at width 5 would leave the fifth column without one.
            if (w % 2) continue;
            auto src1 = ref::RandomBytes(row_bytes, rng);
            // The first four buffers take the wide row's output and the last four the C row's, in
            // the same order.
            ref::Guarded y0(w), y1(w), u(w / 2), v(w / 2), y2(w), y3(w), u2(w / 2), v2(w / 2);
            c.yv12_wide(src.data(), src1.data(), y0.data(), y1.data(), u.data(), v.data(), w);
            c.yv12_reference(src.data(), src1.data(), y2.data(), y3.data(), u2.data(), v2.data(),
                             w);
            const std::string at = std::string("yv12 ") + c.level + " " +
                                   std::to_string(c.bytes_per_pixel) + " width " +
                                   std::to_string(w);
            ASSERT_EQ(y0.Contents(), y2.Contents()) << at;
            ASSERT_EQ(y1.Contents(), y3.Contents()) << at;
            ASSERT_EQ(u.Contents(), u2.Contents()) << at;
            ASSERT_EQ(v.Contents(), v2.Contents()) << at;
            ASSERT_TRUE(y0.GuardsIntact() && y1.GuardsIntact() && u.GuardsIntact() &&
                        v.GuardsIntact());
        }
    }
}

// The library's fixed-point terms against the rounding rule, for every byte.
TEST(RowTest, LutTermsFollowTheSinglePrecisionRounding) {
    for (int x = 0; x < 256; ++x) {
        // The rows take them from the BT.601 limited-range table.
        const YuvToRgbCoefficients& k = kYuvToRgbBt601Limited;
        // Luma is offset by the table's own value, while the chroma terms are centred on 128.
        ASSERT_EQ(LutTerm(k.y, x, k.luma_offset, 8), ref::TermY(x)) << x;
        ASSERT_EQ(LutTerm(k.b, x, 128, 11), ref::TermB(x)) << x;
        ASSERT_EQ(LutTerm(k.gu, x, 128, 13), ref::TermGU(x)) << x;
        ASSERT_EQ(LutTerm(k.gv, x, 128, 11), ref::TermGV(x)) << x;
        ASSERT_EQ(LutTerm(k.r, x, 128, 12), ref::TermR(x)) << x;
    }
    // Literal values pin down the reference functions as well, which the loop alone could not do
    // if both sides were wrong in the same way. Inputs 253 and 3 lie 125 above and below the
    // centre of 128, so their red terms must mirror each other.
    EXPECT_EQ(ref::TermY(141), 146);
    EXPECT_EQ(ref::TermR(253), 199);
    EXPECT_EQ(ref::TermR(3), -199);
}

// Y' = 16 + round(219 * Y / 255), C' = 128 + round(224 * (C - 128) / 255).
TEST(RowTest, LimitedLevelsAreTheRoundedScaleOfEveryByte) {
    uint8_t luma[256], chroma[256], yuy2[512];
    for (int x = 0; x < 256; ++x) {
        luma[x] = chroma[x] = static_cast<uint8_t>(x);
        // Every byte value appears once in a luma position and once in a chroma position.
        yuy2[2 * x] = yuy2[2 * x + 1] = static_cast<uint8_t>(x);
    }
    LimitLevelsRow_C(luma, 256, LevelBytes::kLuma);
    LimitLevelsRow_C(chroma, 256, LevelBytes::kChroma);
    LimitLevelsRow_C(yuy2, 512, LevelBytes::kLumaFirst);
    for (int x = 0; x < 256; ++x) {
        ASSERT_EQ(luma[x], 16 + static_cast<int>(std::floor(219.0 * x / 255 + 0.5))) << x;
        // The `floor` is needed for values below 128, since a bare cast truncates toward zero. For
        // 0 the scaled value is about -112.44, or -111.94 after adding the half; `floor` gives
        // -112 and a result of 16, where the cast alone would give 17.
        ASSERT_EQ(chroma[x], 128 + static_cast<int>(std::floor(224.0 * (x - 128) / 255 + 0.5)))
            << x;
        // The separate luma and chroma rows were checked against the formula just above, so they
        // can serve as the reference for the interleaved one.
        ASSERT_EQ(yuy2[2 * x], luma[x]) << x;
        ASSERT_EQ(yuy2[2 * x + 1], chroma[x]) << x;
    }
    EXPECT_EQ(luma[0], 16);
    EXPECT_EQ(luma[255], 235);
    EXPECT_EQ(chroma[0], 16);
    EXPECT_EQ(chroma[128], 128);
    EXPECT_EQ(chroma[255], 240);
}

// Five bits per channel, with red in bits 10 to 14, green in 5 to 9, blue in 0 to 4, and the top
// bit clear even for white. A byte of 0x08 becomes 1 in its field, so grey 0x08 gives 0x0400 +
// 0x0020 + 0x0001 = 0x0421. The unequal channels in the other cases catch swapped fields.
TEST(RowTest, RGB555Words) {
    const struct {
        uint8_t b, g, r;
        uint16_t word;
    } cases[] = {{0xFF, 0x00, 0xFF, 0x7C1F},
                 {0x08, 0x08, 0x08, 0x0421},
                 {0, 0, 0, 0},
                 {0xFF, 0xFF, 0xFF, 0x7FFF},
                 {0x00, 0xFF, 0x00, 0x03E0}};
    for (const auto& c : cases) EXPECT_EQ(RGB555Word(c.b, c.g, c.r), c.word) << c.word;
}

}  // namespace
