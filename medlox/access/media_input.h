// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

// Opens and closes a media source. A strv URL (once the protocol is on) is
// read through the strv routines by a custom I/O context that the format
// context carries in its pb; any other URL goes to FFmpeg as it is.

// As avformat_open_input. For a strv URL, the codes of strv_open come back
// unchanged, and the stream is handed back when the open fails after it;
// its reads ask the interrupt callback of a context given in *ctx.
int OpenMediaInput(AVFormatContext** ctx, const char* url, const AVInputFormat* format,
                   AVDictionary** options);

// As avformat_close_input; also closes a strv stream and frees its I/O.
void CloseMediaInput(AVFormatContext** ctx);
