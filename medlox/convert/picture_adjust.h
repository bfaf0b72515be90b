// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <cstdint>

#include "medlox/decoder.h"

// Brightness, contrast, saturation and hue, each -100..100 with 0 neutral,
// applied to the bytes of the three planes through three 256-entry tables.
class CPictureAdjust {
public:
    CPictureAdjust();

    // Stores value in the setting of kind and returns 1; returns 0 and keeps
    // everything for a value outside -100..100 or an unknown kind. Rebuilds
    // the tables at once when they were built before.
    int32_t SetValue(int32_t nKind, int32_t nValue);

    // Maps every byte of the Y, V and U buffers through its table, building
    // the tables first if needed. Returns 1.
    int32_t Apply(uint8_t* pY, int32_t nYSize, uint8_t* pV, int32_t nVSize, uint8_t* pU,
                  int32_t nUSize);

    void BuildTables();

    int32_t nBrightness;
    int32_t nContrast;
    int32_t nSaturation;
    int32_t nHue;
    int32_t bTablesBuilt;
    uint8_t LumaTable[256];
    uint8_t VTable[256];
    uint8_t UTable[256];
};
