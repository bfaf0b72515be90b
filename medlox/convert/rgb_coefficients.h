// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "convert/colour_tags.h"
#include "convert/row_functions.h"

// The coefficient tables of the YUV-to-RGB rows, one per matrix and range.
// Each holds the matrix's terms in both formulas: the per-pixel one rounds
// c * (x - offset) to the nearest integer, the 16-bit one takes c * 64
// rounded and shifts down, as the BT.601 limited-range table does.
//
//             luma         B from U   G from U    G from V    R from V
//  601 lim.   255/219      2.018      -0.391      -0.813      1.596
//  709 lim.   255/219      2.112402   -0.213249   -0.532909   1.792741
//  601 full   1            1.772      -0.344136   -0.714136   1.402
//  709 full   1            1.8556     -0.187324   -0.468124   1.5748
//
// (The limited-range chroma terms are the full-range ones times 255/224.)
extern const YuvToRgbCoefficients kYuvToRgbBt709Limited;
extern const YuvToRgbCoefficients kYuvToRgbBt601Full;
extern const YuvToRgbCoefficients kYuvToRgbBt709Full;

const YuvToRgbCoefficients& YuvToRgbCoefficientsFor(YuvColour colour);
