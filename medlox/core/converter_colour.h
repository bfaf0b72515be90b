// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "convert/colour_tags.h"

// A pixel format (FFmpeg's AVPixelFormat code) whose pictures are RGB.
bool IsRgbFormat(int pixel_format);

// The matrix and range of the 4:2:0 picture the converter gets from pictures
// of this format and these tags: YUV formats keep their levels on the way to
// 4:2:0; RGB ones (PNG covers) come out of swscale as BT.601 limited range,
// whatever their tags.
YuvColour ConverterColour(int pixel_format, int colour_space, int colour_range);
