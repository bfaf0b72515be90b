// SPDX-License-Identifier: LGPL-2.1-or-later
#include "core/video_output_name.h"

// Range-checks an output type, then indexes a static table of log labels.
const char* VideoOutputTypeName(VideoOutputType nType) {
    // Entries must stay in enum order, since the type's offset from VIDEO_OUTPUT_YV12 picks one.
    static const char* const kNames[] = {"YV12  ", "NV12  ", "YUY2  ", "UYVY  ",
                                         "RGB32 ", "RGB24 ", "RGB565", "RGB555"};
    if (nType < VIDEO_OUTPUT_YV12 || nType > VIDEO_OUTPUT_RGB555) return "NOTUSE";
    return kNames[nType - VIDEO_OUTPUT_YV12];
}
