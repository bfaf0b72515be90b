// SPDX-License-Identifier: LGPL-2.1-or-later
#include "convert/picture_adjust.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Checks the picture adjustment through its tables: settings go in by SetValue, BuildTables turns
// them into 256-entry maps for luma, V and U, and Apply runs three planes through those maps.
// Table entries are compared with fixed numbers or short formulas, while the Apply test compares
// output bytes with lookups of the saved input. Settings stay in the object between builds, so
// tests that need neutral values start from a fresh one.
TEST(PictureAdjustTest, SetValueAcceptsKnownKindsInRange) {
    const struct {
        int kind, value, result;
    } cases[] = {{1, 101, 0},  {3, 10, 0}, {1, -100, 1}, {2, 100, 1},
                 {4, -101, 0}, {8, 50, 1}, {0, 0, 0},    {16, 5, 0}};
    for (const auto& c : cases) {
        CPictureAdjust adjust;
        EXPECT_EQ(adjust.SetValue(c.kind, c.value), c.result) << c.kind << " " << c.value;
        // A fresh object has all four settings at 0, so the sum is the one value just stored, or 0
        // after a refusal.
        int stored = adjust.nBrightness + adjust.nContrast + adjust.nSaturation + adjust.nHue;
        EXPECT_EQ(stored, c.result ? c.value : 0);
    }
}

TEST(PictureAdjustTest, NeutralTablesAreNotQuiteIdentity) {
    CPictureAdjust adjust;
    adjust.BuildTables();
    for (int j = 0; j < 256; ++j) {
        EXPECT_EQ(adjust.LumaTable[j], j <= 128 ? j : j - 1) << j;
        // Up to 128 the entry equals its index; 129 and 130 fall back to 128, and above that two
        // are lost, so 200 gives 198.
        int chroma = j <= 128 ? j : (j <= 130 ? 128 : j - 2);
        EXPECT_EQ(adjust.VTable[j], chroma) << j;
        EXPECT_EQ(adjust.UTable[j], chroma) << j;
    }
}

// The neutral chroma value 128 moves by -mV in the V table and -mU in the U table.
TEST(PictureAdjustTest, HueShifts) {
    const struct {
        int hue, v128, u128;
    } cases[] = {{100, 128 - 63, 128 + 63}, {50, 128 - 45, 128 - 45}, {-100, 128 + 63, 128 - 63}};
    for (const auto& c : cases) {
        CPictureAdjust adjust;
        adjust.SetValue(ADJUST_HUE, c.hue);
        adjust.BuildTables();
        EXPECT_EQ(adjust.VTable[128], c.v128) << c.hue;
        EXPECT_EQ(adjust.UTable[128], c.u128) << c.hue;
    }
}

TEST(PictureAdjustTest, BrightnessAndContrast) {
    CPictureAdjust adjust;
    adjust.SetValue(ADJUST_BRIGHTNESS, 1);  // offset 2
    adjust.BuildTables();
    EXPECT_EQ(adjust.LumaTable[0], 2);
    EXPECT_EQ(adjust.LumaTable[100], 102);
    adjust.SetValue(ADJUST_BRIGHTNESS, 100);  // offset 230
    adjust.BuildTables();
    EXPECT_EQ(adjust.LumaTable[0], 229);
    // 30 + 230 = 260 is past the byte range and ends at 254.
    EXPECT_EQ(adjust.LumaTable[30], 254);

    // A second object keeps the brightness of 100 out of the contrast figures.
    CPictureAdjust contrast;
    contrast.SetValue(ADJUST_CONTRAST, 100);  // about 1.9626
    contrast.BuildTables();
    EXPECT_EQ(contrast.LumaTable[150], 171);   // 22 * 1.9626 + 128
    EXPECT_EQ(contrast.LumaTable[100], 73);    // -28 * 1.9626 + 128 = 73.05
    contrast.SetValue(ADJUST_CONTRAST, -100);  // about 0.01746
    contrast.BuildTables();
    EXPECT_EQ(contrast.LumaTable[0], 125);  // -128 * 0.01746 + 128 = 125.77
    EXPECT_EQ(contrast.LumaTable[255], 130);
}

TEST(PictureAdjustTest, ApplyBuildsOnceAndMapsEveryByte) {
    CPictureAdjust adjust;
    adjust.SetValue(ADJUST_BRIGHTNESS, 50);
    EXPECT_EQ(adjust.bTablesBuilt, 0);
    std::vector<uint8_t> y(300), v(77), u(77);
    // 300 bytes run through all 256 values and wrap, ending at 43.
    for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<uint8_t>(i);
    for (size_t i = 0; i < v.size(); ++i) v[i] = u[i] = static_cast<uint8_t>(3 * i);
    auto y0 = y, v0 = v, u0 = u;
    EXPECT_EQ(adjust.Apply(y.data(), 300, v.data(), 77, u.data(), 77), 1);
    EXPECT_NE(adjust.bTablesBuilt, 0);
    for (size_t i = 0; i < y.size(); ++i) ASSERT_EQ(y[i], adjust.LumaTable[y0[i]]);
    for (size_t i = 0; i < v.size(); ++i) ASSERT_EQ(v[i], adjust.VTable[v0[i]]);
    for (size_t i = 0; i < u.size(); ++i) ASSERT_EQ(u[i], adjust.UTable[u0[i]]);

    // A setting changed after the first build takes effect at once.
    adjust.SetValue(ADJUST_BRIGHTNESS, 0);
    // No BuildTables call comes between: once the tables exist, SetValue itself must refresh them.
    EXPECT_EQ(adjust.LumaTable[10], 10);
}

}  // namespace
