// SPDX-License-Identifier: LGPL-2.1-or-later
#include "core/codec_open.h"

#include <algorithm>
#include <mutex>

extern "C" {
#include <libavutil/cpu.h>
}

#include "access/ffmpeg_wrapper.h"
#include "log/log_writer.h"
#include "medlox/decoder.h"
#include "platform/init_order.h"

platform::RecursiveLock g_CodecOpenLock __attribute__((init_priority(MEDLOX_INIT_CODEC_OPEN_LOCK)));

int DecodeThreadCount(int requested) {
    const int count = requested == 0 ? av_cpu_count() : requested;
    return std::clamp(count, 1, kMaxDecodeThreads);
}

int32_t OpenStreamCodec(const AVStream* stream, int* pFaultSlot, CodecContextPtr* pCodec,
                        int video_threads) {
    const AVCodecParameters* parameters = stream->codecpar;
    // The decoder owns one codec context per opened stream, made from the
    // stream's parameters. The emulated-edge flag and debug_mv of older
    // FFmpeg no longer exist: pictures always have padded edges.
    CodecContextPtr codec(avcodec_alloc_context3(nullptr));
    if (!codec || avcodec_parameters_to_context(codec.get(), parameters) < 0) {
        return MEDLOX_E_OUT_OF_MEMORY;
    }
    codec->pkt_timebase = stream->time_base;
    codec->flags2 |= AV_CODEC_FLAG2_FAST;
    codec->debug = 0;
    codec->workaround_bugs = 0;

    g_LogWriter.Log(LOG_TRACE, "Open Code ID = %d\r\n", static_cast<int>(parameters->codec_id));
    const AVCodec* decoder =
        CFFMPEGWrapper::TRY_avcodec_find_decoder(parameters->codec_id, pFaultSlot);
    if (decoder == nullptr) {
        g_LogWriter.Log(LOG_ERROR, "Find Codec Failed: ID = %d\r\n",
                        static_cast<int>(parameters->codec_id));
        return MEDLOX_E_NO_DECODER;
    }
    if (parameters->codec_type == AVMEDIA_TYPE_VIDEO) {
        // One thread keeps all decoding under the calling thread's fault
        // guard; more are the host's choice (FFmpeg's frame threads first,
        // slice threads where the codec has no frame threads).
        codec->thread_count = DecodeThreadCount(video_threads);
    } else {
        codec->thread_count = 1;
    }
    {
        std::lock_guard<platform::RecursiveLock> open_guard(g_CodecOpenLock);
        const int nResult =
            CFFMPEGWrapper::TRY_avcodec_open(codec.get(), decoder, nullptr, pFaultSlot);
        if (nResult < 0) {
            g_LogWriter.Log(LOG_ERROR, "Open Codec Failed: ID = %d\r\n",
                            static_cast<int>(parameters->codec_id));
            if (nResult == MEDLOX_E_FAULT_CODEC_OPEN) (void)codec.release();  // faulted: abandoned
            return MEDLOX_E_CODEC_OPEN_FAILED;
        }
    }
    *pCodec = std::move(codec);
    return MEDLOX_OK;
}
