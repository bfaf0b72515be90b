// SPDX-License-Identifier: LGPL-2.1-or-later
#include "colour_tags.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <cstring>

// Turns a picture's stream tags into a YuvColour: it starts from the type's BT.601 limited-range
// defaults, then overrides matrix and range independently of each other. ColourOfFrame feeds it a
// decoded frame's fields, with the two enum tags first copied out as plain integers.
YuvColour ColourFromTags(int pixel_format, int colour_space, int colour_range) {
    YuvColour colour;
    if (colour_space == AVCOL_SPC_BT709) colour.matrix = YuvMatrix::Bt709;
    const bool full_format =
        pixel_format == AV_PIX_FMT_YUVJ420P || pixel_format == AV_PIX_FMT_YUVJ422P ||
        pixel_format == AV_PIX_FMT_YUVJ444P || pixel_format == AV_PIX_FMT_YUVJ440P ||
        pixel_format == AV_PIX_FMT_YUVJ411P;
    // Either sign is enough: a "J" format gives full range even when its range tag is unspecified
    // or says limited.
    if (colour_range == AVCOL_RANGE_JPEG || full_format) colour.range = YuvRange::Full;
    return colour;
}

namespace {

// An enum field's bits as an int, without loading it as its enum type.
template <class Field>
int PlainInteger(const Field& field) {
    static_assert(sizeof(Field) == sizeof(int), "an FFmpeg enum field is an int");
    int value = 0;
    std::memcpy(&value, &field, sizeof value);
    return value;
}

}  // namespace

YuvColour ColourOfFrame(const AVFrame& frame) {
    return ColourFromTags(frame.format, PlainInteger(frame.colorspace),
                          PlainInteger(frame.color_range));
}
