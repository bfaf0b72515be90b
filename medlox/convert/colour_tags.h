// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

// Which YUV-to-RGB matrix and which level range a picture's tags select.
// The tags are taken as plain integers (FFmpeg's AVColorSpace, AVColorRange
// and AVPixelFormat codes): decoders copy any 8-bit code from the stream
// into those fields, so they are never read as their enum types.
enum class YuvMatrix { Bt601, Bt709 };
enum class YuvRange { Limited, Full };

struct YuvColour {
    YuvMatrix matrix = YuvMatrix::Bt601;
    YuvRange range = YuvRange::Limited;
};

// BT.709 only when the picture says BT.709; BT.601 when it says BT.601
// (SMPTE 170M, BT.470BG), says nothing or says anything else. Full range
// when the range tag says JPEG or the pixel format is one of the
// full-range "J" formats.
YuvColour ColourFromTags(int pixel_format, int colour_space, int colour_range);

struct AVFrame;

// ColourFromTags of a decoded frame's pixel format, colour space and range.
YuvColour ColourOfFrame(const AVFrame& frame);
