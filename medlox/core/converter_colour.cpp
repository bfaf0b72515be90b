// SPDX-License-Identifier: LGPL-2.1-or-later
#include "core/converter_colour.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

// Asks FFmpeg's pixel format descriptors whether pictures are RGB, and reads the colour tags only
// when they are not; a code without a descriptor counts as not RGB.
bool IsRgbFormat(int pixel_format) {
    const AVPixFmtDescriptor* descriptor =
        av_pix_fmt_desc_get(static_cast<AVPixelFormat>(pixel_format));
    return descriptor != nullptr && (descriptor->flags & AV_PIX_FMT_FLAG_RGB) != 0;
}

YuvColour ConverterColour(int pixel_format, int colour_space, int colour_range) {
    if (IsRgbFormat(pixel_format)) return {};
    return ColourFromTags(pixel_format, colour_space, colour_range);
}
