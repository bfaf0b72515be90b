// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

// A cover or thumbnail stored as a video stream of one picture.
inline bool IsAttachedPicture(const AVStream* stream) {
    return stream != nullptr && (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
}
