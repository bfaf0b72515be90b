// SPDX-License-Identifier: LGPL-2.1-or-later
#include "core/ffmpeg_objects.h"

#include <mutex>

#include "access/ffmpeg_wrapper.h"
#include "core/codec_open.h"

// Closes owned contexts through guarded calls without a fault slot; codec closes also take the
// lock that OpenStreamCodec holds while opening.
void CodecContextCloser::operator()(AVCodecContext* context) const {
    std::lock_guard<platform::RecursiveLock> guard(g_CodecOpenLock);
    CFFMPEGWrapper::TRY_avcodec_close(&context, nullptr);
}

void FormatContextCloser::operator()(AVFormatContext* context) const {
    CFFMPEGWrapper::TRY_av_close_input_file(&context, nullptr);
}
