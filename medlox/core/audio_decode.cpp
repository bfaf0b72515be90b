// Audio packets to PCM samples: interleaved signed 16-bit at the source's
// rate and channel count, or a stereo downmix of it.

#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "access/ffmpeg_wrapper.h"
#include "access/guarded_heap.h"
#include "core/downmix.h"
#include "core/medlox.h"
#include "log/log_writer.h"

namespace {
const char kDecodeAudioFrame[] = "CMedlox::DecodeAudioFrame";
}  // namespace

bool CMedlox::AppendAudioFrame(const AVFrame* frame, size_t* pnBytes) {
    const int nChannels = frame->ch_layout.nb_channels;
    const size_t nFrameBytes = static_cast<size_t>(frame->nb_samples) * static_cast<size_t>(nChannels) * 2;
    if (nFrameBytes == 0) return true;
    if (!AudioBuffer.Reserve(*pnBytes + nFrameBytes)) return false;
    uint8_t* out = AudioBuffer.data() + *pnBytes;
    if (frame->format == AV_SAMPLE_FMT_S16) {
        memcpy(out, frame->extended_data[0], nFrameBytes);
    } else {
        SwrContext* resampler = ResamplerFor(frame);
        if (resampler == nullptr ||
            swr_convert(resampler, &out, frame->nb_samples, const_cast<const uint8_t**>(frame->extended_data),
                        frame->nb_samples) != frame->nb_samples) {
            return false;
        }
    }
    *pnBytes += nFrameBytes;
    return true;
}

SwrContext* CMedlox::ResamplerFor(const AVFrame* frame) {
    const bool bSameInput = pResampler && ResamplerInput.format == frame->format &&
                            ResamplerInput.sample_rate == frame->sample_rate &&
                            av_channel_layout_compare(&ResamplerInput.ch_layout, &frame->ch_layout) == 0;
    if (bSameInput) return pResampler.get();
    pResampler.reset();
    av_channel_layout_uninit(&ResamplerInput.ch_layout);
    SwrContext* context = nullptr;
    // Only the sample format changes: same rate, same channels in the same order.
    AVChannelLayout* layout = const_cast<AVChannelLayout*>(&frame->ch_layout);  // only read
    if (swr_alloc_set_opts2(&context, layout, AV_SAMPLE_FMT_S16, frame->sample_rate, layout,
                            static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr) < 0) {
        return nullptr;
    }
    pResampler.reset(context);
    if (swr_init(context) < 0 || av_channel_layout_copy(&ResamplerInput.ch_layout, &frame->ch_layout) < 0) {
        pResampler.reset();
        return nullptr;
    }
    ResamplerInput.format = frame->format;
    ResamplerInput.sample_rate = frame->sample_rate;
    return context;
}

size_t CMedlox::ReceiveAudioFrames(AVCodecContext* codec, size_t nBytes) {
    while (pFrame) {
        int got = 0;
        const int nRet = CFFMPEGWrapper::TRY_avcodec_decode_audio2(codec, pFrame.get(), &got, nullptr, &nFaultSlot);
        if (nRet == MEDLOX_E_FAULT_DECODE_AUDIO) AbandonCodec(nAudioIndex);
        if (!got) return nBytes;
        const bool bAppended = AppendAudioFrame(pFrame.get(), &nBytes);
        av_frame_unref(pFrame.get());
        if (!bAppended) return nBytes;
    }
    return nBytes;
}

int32_t CMedlox::DecodeAudioFrame(const AVPacket* pPacket, uint32_t* pdwLength, int64_t* pStime, int64_t* pDuration,
                                  uint8_t** ppData) {
    if (!pDTS || !AudioBuffer) return MEDLOX_E_INVALID_ARGUMENT;
    if (pPacket->size <= 0) return MEDLOX_OK;
    AVCodecContext* codec = CodecOf(nAudioIndex);
    if (codec == nullptr || !pFrame) return MEDLOX_OK;  // its codec faulted once and was given up

    // Every frame the packet gives goes into one sample. A packet the decoder
    // cannot take yet is sent again once the frames before it are out.
    size_t nBytes = 0;
    int got = 0;
    int nRet = CFFMPEGWrapper::TRY_avcodec_decode_audio2(codec, pFrame.get(), &got, pPacket, &nFaultSlot);
    if (nRet == AVERROR(EAGAIN)) {
        nBytes = ReceiveAudioFrames(codec, nBytes);
        if (CodecOf(nAudioIndex) == nullptr) return MEDLOX_OK;
        nRet = CFFMPEGWrapper::TRY_avcodec_decode_audio2(codec, pFrame.get(), &got, pPacket, &nFaultSlot);
    }
    if (nRet == MEDLOX_E_FAULT_DECODE_AUDIO) AbandonCodec(nAudioIndex);
    if (nRet <= 0) {
        g_LogWriter.Log(LOG_ERROR, "Decode Audio Failed! nDecoder Len: %d\r\n", nRet);
        return MEDLOX_OK;
    }
    if (got) {
        const bool bAppended = AppendAudioFrame(pFrame.get(), &nBytes);
        av_frame_unref(pFrame.get());
        if (bAppended) nBytes = ReceiveAudioFrames(codec, nBytes);
    }
    if (nBytes == 0) return MEDLOX_OK;
    pDTS->ProcessAudioTimestamp(pPacket->dts, pPacket->duration);
    return DeliverAudio(nBytes, pdwLength, pStime, pDuration, ppData);
}

int32_t CMedlox::DeliverAudio(size_t nBytes, uint32_t* pdwLength, int64_t* pStime, int64_t* pDuration,
                              uint8_t** ppData) {
    const uint8_t* pcm = AudioBuffer.data();
    size_t nLength = nBytes;
    // Before GetStreamInfo has set the bytes per sample, the PCM goes out as decoded.
    const bool bDownmix = bResampleStereo && nBytesPerSample > 0;
    size_t nFrames = 0;
    if (bDownmix) {
        if (nSrcChannels != 4 && nSrcChannels != 6) return MEDLOX_E_OUT_OF_MEMORY;
        nFrames = nBytes / (static_cast<size_t>(nBytesPerSample) * static_cast<size_t>(nSrcChannels));
        nLength = static_cast<size_t>(nBytesPerSample) * nFrames * 2;
    }
    if (nLength == 0 || nLength > UINT32_MAX) return MEDLOX_OK;
    auto* out = static_cast<uint8_t*>(TRY_malloc(nLength, kDecodeAudioFrame, __LINE__, &nFaultSlot));
    if (out == nullptr) return MEDLOX_E_OUT_OF_MEMORY;
    if (!bDownmix) {
        memcpy(out, pcm, nLength);
    } else if (nSrcChannels == 4) {
        DownmixQuadToStereo(reinterpret_cast<const int16_t*>(pcm), nFrames, reinterpret_cast<int16_t*>(out));
    } else {
        DownmixSixToStereo(reinterpret_cast<const int16_t*>(pcm), nFrames, reinterpret_cast<int16_t*>(out));
    }
    *pdwLength = static_cast<uint32_t>(nLength);
    *ppData = out;
    *pStime = pDTS->nLastAudioTime;
    *pDuration = pDTS->nLastAudioDuration;
    return MEDLOX_OK;
}
