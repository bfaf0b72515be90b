#include "colour_tags.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

YuvColour ColourFromTags(int pixel_format, int colour_space, int colour_range) {
    YuvColour colour;
    if (colour_space == AVCOL_SPC_BT709) colour.matrix = YuvMatrix::Bt709;
    const bool full_format =
        pixel_format == AV_PIX_FMT_YUVJ420P || pixel_format == AV_PIX_FMT_YUVJ422P ||
        pixel_format == AV_PIX_FMT_YUVJ444P || pixel_format == AV_PIX_FMT_YUVJ440P ||
        pixel_format == AV_PIX_FMT_YUVJ411P;
    if (colour_range == AVCOL_RANGE_JPEG || full_format) colour.range = YuvRange::Full;
    return colour;
}
