// SPDX-License-Identifier: LGPL-2.1-or-later
// The 10-bit narrowing rows: the C rows against the rounding rule for every
// word, and every wide row against its C row at every kernel level, on
// random words at many counts. Inputs are exactly as long as the row may
// read and outputs carry guard bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "convert/kernels.h"
#include "convert/row_10bit.h"
#include "reference.h"

namespace {

using ref::HasAvx2;
using ref::HasAvx512;

std::vector<int> Counts() {
    std::vector<int> counts;
    for (int n = 0; n <= 100; ++n) counts.push_back(n);
    for (int n : {127, 128, 129, 131, 255, 256, 257, 961, 1920, 1921, 3840}) counts.push_back(n);
    return counts;
}

// Words of every kind: 10-bit values (the low ones and those near the
// top, which round to 256 and are clamped), P010's high-bit values with
// noise below them, and any 16-bit word.
std::vector<uint16_t> RandomWords(size_t count, std::mt19937& rng) {
    std::vector<uint16_t> words(count);
    for (auto& w : words) {
        switch (rng() % 4) {
            case 0:
                w = static_cast<uint16_t>(rng() % 1024);
                break;
            case 1:
                w = static_cast<uint16_t>(1016 + rng() % 8);
                break;
            case 2:
                w = static_cast<uint16_t>(rng() % 1024 << 6 | rng() % 64);
                break;
            default:
                w = static_cast<uint16_t>(rng());
        }
    }
    return words;
}

int Rule(int v) { return std::min((v + 2) >> 2, 255); }

TEST(Row10BitTest, CRowsFollowTheRoundingRuleForEveryWord) {
    std::vector<uint16_t> words(65536);
    for (int v = 0; v < 65536; ++v) words[v] = static_cast<uint16_t>(v);
    std::vector<uint8_t> planar(65536), p010(65536), merged(2 * 65536), u(65536), v(65536);
    NarrowRow10_C(words.data(), planar.data(), 65536);
    NarrowRowP010_C(words.data(), p010.data(), 65536);
    NarrowMergeUVRow10_C(words.data(), words.data() + 32768, merged.data(), 32768);
    NarrowSplitUVRowP010_C(words.data(), u.data(), v.data(), 32768);
    for (int w = 0; w < 65536; ++w) {
        ASSERT_EQ(planar[w], Rule(w)) << w;
        // P010 holds the 10-bit value in the high bits.
        ASSERT_EQ(p010[w], Rule(w >> 6)) << w;
    }
    for (int i = 0; i < 32768; ++i) {
        ASSERT_EQ(merged[2 * i], Rule(i)) << i;
        ASSERT_EQ(merged[2 * i + 1], Rule(i + 32768)) << i;
        ASSERT_EQ(u[i], Rule(2 * i >> 6)) << i;
        ASSERT_EQ(v[i], Rule((2 * i + 1) >> 6)) << i;
    }
    // Half rounds up, and the top of the 10-bit range is clamped.
    EXPECT_EQ(planar[0], 0);
    EXPECT_EQ(planar[1], 0);
    EXPECT_EQ(planar[2], 1);
    EXPECT_EQ(planar[512], 128);
    EXPECT_EQ(planar[1021], 255);
    EXPECT_EQ(planar[1023], 255);
}

using NarrowCase = ref::RowCase<NarrowRowFn>;
using MergeCase = ref::RowCase<NarrowMergeUVRowFn>;
using SplitCase = ref::RowCase<NarrowSplitUVRowFn>;

TEST(Row10BitTest, WideRowsMatchTheCRows) {
    if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
    const NarrowCase narrow_cases[] = {
        {"Narrow10 AVX2", HasAvx2, NarrowRow10_AVX2, NarrowRow10_C},
        {"NarrowP010 AVX2", HasAvx2, NarrowRowP010_AVX2, NarrowRowP010_C},
        {"Narrow10 streamed AVX2", HasAvx2, NarrowRow10Streamed_AVX2, NarrowRow10_C},
        {"NarrowP010 streamed AVX2", HasAvx2, NarrowRowP010Streamed_AVX2, NarrowRowP010_C},
        {"Narrow10 AVX-512", HasAvx512, NarrowRow10_AVX512, NarrowRow10_C},
        {"NarrowP010 AVX-512", HasAvx512, NarrowRowP010_AVX512, NarrowRowP010_C},
    };
    const MergeCase merge_cases[] = {
        {"NarrowMergeUV10 AVX2", HasAvx2, NarrowMergeUVRow10_AVX2, NarrowMergeUVRow10_C},
        {"NarrowMergeUV10 streamed AVX2", HasAvx2, NarrowMergeUVRow10Streamed_AVX2,
         NarrowMergeUVRow10_C},
        {"NarrowMergeUV10 AVX-512", HasAvx512, NarrowMergeUVRow10_AVX512, NarrowMergeUVRow10_C},
    };
    const SplitCase split_cases[] = {
        {"NarrowSplitUVP010 AVX2", HasAvx2, NarrowSplitUVRowP010_AVX2, NarrowSplitUVRowP010_C},
        {"NarrowSplitUVP010 streamed AVX2", HasAvx2, NarrowSplitUVRowP010Streamed_AVX2,
         NarrowSplitUVRowP010_C},
        {"NarrowSplitUVP010 AVX-512", HasAvx512, NarrowSplitUVRowP010_AVX512,
         NarrowSplitUVRowP010_C},
    };
    std::mt19937 rng(10);
    for (int n : Counts()) {
        const auto a = RandomWords(n, rng), b = RandomWords(n, rng),
                   pairs = RandomWords(2 * n, rng);
        // Outputs at several offsets from a cache line: the streamed rows
        // store aligned blocks past the caches and the others as usual.
        for (size_t alignment : {0, 1, 2, 16, 32, 33, 62}) {
            const std::string at =
                " count " + std::to_string(n) + " alignment " + std::to_string(alignment);
            for (const auto& c : narrow_cases) {
                if (!c.available()) continue;
                ref::Guarded wide(n, 0xCD, alignment), reference(n);
                c.wide(a.data(), wide.data(), n);
                c.reference(a.data(), reference.data(), n);
                ASSERT_EQ(wide.Contents(), reference.Contents()) << c.name << at;
                ASSERT_TRUE(wide.GuardsIntact()) << c.name << at;
            }
            for (const auto& c : merge_cases) {
                if (!c.available()) continue;
                ref::Guarded wide(2 * n, 0xCD, alignment), reference(2 * n);
                c.wide(a.data(), b.data(), wide.data(), n);
                c.reference(a.data(), b.data(), reference.data(), n);
                ASSERT_EQ(wide.Contents(), reference.Contents()) << c.name << at;
                ASSERT_TRUE(wide.GuardsIntact()) << c.name << at;
            }
            for (const auto& c : split_cases) {
                if (!c.available()) continue;
                ref::Guarded wide_u(n, 0xCD, alignment), wide_v(n, 0xCD, alignment);
                ref::Guarded reference_u(n), reference_v(n);
                c.wide(pairs.data(), wide_u.data(), wide_v.data(), n);
                c.reference(pairs.data(), reference_u.data(), reference_v.data(), n);
                ASSERT_EQ(wide_u.Contents(), reference_u.Contents()) << c.name << at;
                ASSERT_EQ(wide_v.Contents(), reference_v.Contents()) << c.name << at;
                ASSERT_TRUE(wide_u.GuardsIntact() && wide_v.GuardsIntact()) << c.name << at;
            }
        }
    }
}

// Each level's table holds that level's rows, so that a row cannot be left
// on a narrower level or traded for another unnoticed.
TEST(Row10BitTest, EachKernelLevelSelectsItsOwnRows) {
    const NarrowRows c_rows = {NarrowRow10_C, NarrowRowP010_C, NarrowMergeUVRow10_C,
                               NarrowSplitUVRowP010_C};
    const struct {
        uint32_t level;
        NarrowRows cached, streamed;
    } cases[] = {
        {KERNEL_C, c_rows, c_rows},
        {KERNEL_AVX2,
         {NarrowRow10_AVX2, NarrowRowP010_AVX2, NarrowMergeUVRow10_AVX2, NarrowSplitUVRowP010_AVX2},
         {NarrowRow10Streamed_AVX2, NarrowRowP010Streamed_AVX2, NarrowMergeUVRow10Streamed_AVX2,
          NarrowSplitUVRowP010Streamed_AVX2}},
        {KERNEL_AVX512,
         {NarrowRow10_AVX512, NarrowRowP010_AVX512, NarrowMergeUVRow10_AVX512,
          NarrowSplitUVRowP010_AVX512},
         {NarrowRow10Streamed_AVX2, NarrowRowP010Streamed_AVX2, NarrowMergeUVRow10Streamed_AVX2,
          NarrowSplitUVRowP010Streamed_AVX2}},
    };
    auto expect_rows = [](const NarrowRows& got, const NarrowRows& want, const std::string& at) {
        EXPECT_EQ(got.narrow_10, want.narrow_10) << at;
        EXPECT_EQ(got.narrow_p010, want.narrow_p010) << at;
        EXPECT_EQ(got.merge_uv_10, want.merge_uv_10) << at;
        EXPECT_EQ(got.split_uv_p010, want.split_uv_p010) << at;
    };
    for (const auto& c : cases) {
        ref::ScopedCPU cpu(g_nCPUFlags, c.level);
        const RowKernels& kernels = SelectRowKernels();
        expect_rows(kernels.narrow_cached, c.cached, "cached, level " + std::to_string(c.level));
        expect_rows(kernels.narrow_streamed, c.streamed,
                    "streamed, level " + std::to_string(c.level));
    }
}

}  // namespace
