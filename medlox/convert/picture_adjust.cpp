// SPDX-License-Identifier: LGPL-2.1-or-later
#include "convert/picture_adjust.h"

#include <cmath>

namespace {

// Five places, not M_PI: the tables' bytes follow from it, and a host's
// brightness, contrast, saturation and hue give the pictures they always
// gave.
constexpr double kPi = 3.14159;

int Clamp255(int value) { return value < 0 ? 0 : (value > 255 ? 255 : value); }

// Contrast and saturation scale around 128 by tan(angle): 1 degree at -100,
// 45 at 0 and 63 at +100.
double Factor(int setting) {
    // Integer division drops the fraction, so small settings do nothing: 5 gives 220 / 240 = 0 and
    // stays at 45 degrees, while 6 gives 46.
    int degrees = setting < 0 ? 45 + 44 * setting / 100 : 45 + 44 * setting / 240;
    return std::tan(degrees * kPi / 180);
}

void Lookup(uint8_t* buffer, int32_t size, const uint8_t* table) {
    for (int32_t i = 0; i < size; ++i) buffer[i] = table[buffer[i]];
}

}  // namespace

CPictureAdjust::CPictureAdjust()
    : nBrightness(0),
      nContrast(0),
      nSaturation(0),
      nHue(0),
      bTablesBuilt(0),
      LumaTable(),
      VTable(),
      UTable() {}

int32_t CPictureAdjust::SetValue(int32_t nKind, int32_t nValue) {
    // This range also holds the angle in Factor between 1 and 63 degrees, well short of 90, where
    // the tangent has no bound.
    if (nValue < -100 || nValue > 100) return 0;
    switch (nKind) {
        case ADJUST_BRIGHTNESS:
            nBrightness = nValue;
            break;
        case ADJUST_CONTRAST:
            nContrast = nValue;
            break;
        case ADJUST_SATURATION:
            nSaturation = nValue;
            break;
        case ADJUST_HUE:
            nHue = nValue;
            break;
        default:
            return 0;
    }
    // Before the first Apply nothing is rebuilt, so several settings made up front cost one build.
    if (bTablesBuilt) BuildTables();
    return 1;
}

int32_t CPictureAdjust::Apply(uint8_t* pY, int32_t nYSize, uint8_t* pV, int32_t nVSize, uint8_t* pU,
                              int32_t nUSize) {
    // The tables start as zeros, so mapping through them unbuilt would turn every sample into 0.
    if (!bTablesBuilt) {
        BuildTables();
        bTablesBuilt = 1;
    }
    Lookup(pY, nYSize, LumaTable);
    Lookup(pV, nVSize, VTable);
    Lookup(pU, nUSize, UTable);
    return 1;
}

// Leaves bTablesBuilt alone; Apply sets it.
void CPictureAdjust::BuildTables() {
    const int brightness_offset = nBrightness * 230 / 100;
    const double kc = Factor(nContrast);
    const double ks = Factor(nSaturation);
    // The cast cuts towards zero: hue 100 gives just under 64, so 63, and shift_u is then -63,
    // which lowers V and raises U.
    const int shift_v = static_cast<int>(64 * std::sin(nHue * kPi * 0.5 / 100));
    const int d = -3 * nHue / 2;
    const int shift_u = static_cast<int>(-64 * std::sin(d * kPi / 100));
    for (int j = 0; j < 256; ++j) {
        // Brightness is clamped before contrast is applied: at brightness 10 the offset is 23, so
        // inputs from 232 up all become 255 and contrast cannot separate them again.
        int r = Clamp255(j + brightness_offset);
        LumaTable[j] = static_cast<uint8_t>(Clamp255(static_cast<int>((r - 128) * kc + 128)));
        // Contrast scales chroma as well as luma, and saturation then scales the result; the V and
        // U tables differ only in their hue shift.
        int a = Clamp255(static_cast<int>((j - 128) * kc + 128));
        int q = Clamp255(static_cast<int>((a - 128) * ks + 128));
        VTable[j] = static_cast<uint8_t>(Clamp255(q - shift_v));
        UTable[j] = static_cast<uint8_t>(Clamp255(q - shift_u));
    }
}
