// Audio packets to PCM samples: interleaved signed 16-bit in the layout and
// rate each stream was opened with, or a stereo mix of it.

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
constexpr size_t kBytesPerSample = 2;  // signed 16-bit

// A frame's layout as the resampler reads it: one without known positions
// takes FFmpeg's default for its count.
void InputLayoutOf(const AVFrame* frame, AVChannelLayout* layout) {
    // The layout passed in must be zeroed or valid, since av_channel_layout_copy releases what it
    // held before. A failed copy also ends in the default layout for the channel count.
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC ||
        av_channel_layout_copy(layout, &frame->ch_layout) < 0) {
        av_channel_layout_default(layout, frame->ch_layout.nb_channels);
    }
}

// The compare gives 0 for equal, 1 for different and a negative value on error, so an error counts
// as different.
bool SameLayout(const AVChannelLayout& a, const AVChannelLayout& b) { return av_channel_layout_compare(&a, &b) == 0; }

}  // namespace

// An index outside AudioFormats yields a shared empty format instead of a null, so callers can
// take the reference freely and test IsSet before they use it.
const AudioFormat& CMedlox::CurrentAudioFormat() const {
    static const AudioFormat kNone;
    if (nAudioIndex < 0 || static_cast<size_t>(nAudioIndex) >= AudioFormats.size()) return kNone;
    return AudioFormats[static_cast<size_t>(nAudioIndex)];
}

// Keeps the last input layout and rate in SeenAudioInput so that a change is logged once, not for
// each frame. It has no influence on the conversion, which keeps its own record in ResamplerInput.
void CMedlox::NoteAudioInput(const AVFrame* frame) {
    const AudioFormat& target = CurrentAudioFormat();
    if (nSeenAudioStream != nAudioIndex) {
        // A new track starts from what it was opened with.
        SeenAudioInput.Reset();
        const AVChannelLayout opened = target.Layout();
        av_channel_layout_copy(&SeenAudioInput.ch_layout, &opened);
        SeenAudioInput.sample_rate = target.sample_rate;
        nSeenAudioStream = nAudioIndex;
    }
    AVChannelLayout input = {};
    InputLayoutOf(frame, &input);
    if (SeenAudioInput.sample_rate != frame->sample_rate || !SameLayout(SeenAudioInput.ch_layout, input)) {
        g_LogWriter.Log(LOG_TRACE, "Audio Format Changed: %d ch %d Hz -> %d ch %d Hz, Delivered As %d ch %d Hz\r\n",
                        SeenAudioInput.ch_layout.nb_channels, SeenAudioInput.sample_rate, input.nb_channels,
                        frame->sample_rate, target.Channels(), target.sample_rate);
        av_channel_layout_uninit(&SeenAudioInput.ch_layout);
        SeenAudioInput.ch_layout = input;  // takes over what input holds
        SeenAudioInput.sample_rate = frame->sample_rate;
        // Leaving here skips the uninit below, which would free a custom channel map that
        // SeenAudioInput now owns.
        return;
    }
    av_channel_layout_uninit(&input);
}

// *pnBytes is both the write offset into AudioBuffer and the running total, and it grows only by
// what was really written. An empty frame or an unset target is skipped and counts as success;
// false means that the buffer could not grow or the resampler failed.
bool CMedlox::AppendAudioFrame(const AVFrame* frame, size_t* pnBytes) {
    const AudioFormat& target = CurrentAudioFormat();
    if (!target.IsSet() || frame->nb_samples <= 0 || frame->ch_layout.nb_channels <= 0) return true;
    NoteAudioInput(frame);
    const size_t nFrameSize = kBytesPerSample * static_cast<size_t>(target.Channels());
    const AVChannelLayout delivered = target.Layout();
    // What a resampler made for other frames kept back comes first.
    if (pResampler && !ResamplerMatches(frame, target) && !DrainResampler(pnBytes)) return false;
    // The plain copy is taken only while no resampler is open. A matching one may still hold
    // earlier samples, so the frame has to pass through it to stay in order. S16 is interleaved,
    // so extended_data[0] holds all channels: 1024 samples of 6 channels are 1024 * 12 = 12288
    // bytes.
    if (!pResampler && frame->format == AV_SAMPLE_FMT_S16 && frame->sample_rate == target.sample_rate &&
        SameLayout(frame->ch_layout, delivered)) {
        const size_t nFrameBytes = static_cast<size_t>(frame->nb_samples) * nFrameSize;
        if (!AudioBuffer.Reserve(*pnBytes + nFrameBytes)) return false;
        memcpy(AudioBuffer.data() + *pnBytes, frame->extended_data[0], nFrameBytes);
        *pnBytes += nFrameBytes;
        return true;
    }
    SwrContext* resampler = ResamplerFor(frame, target);
    if (resampler == nullptr) return false;
    // This is an upper bound per channel that includes samples the resampler already holds. Going
    // from 44100 to 48000 Hz, 1024 samples become about 1115, so room for the input count alone
    // would be too small. The total advances by nMade, not by this bound.
    const int nRoom = swr_get_out_samples(resampler, frame->nb_samples);
    if (nRoom < 0) return false;
    if (!AudioBuffer.Reserve(*pnBytes + static_cast<size_t>(nRoom) * nFrameSize)) return false;
    uint8_t* out = AudioBuffer.data() + *pnBytes;
    const int nMade = swr_convert(resampler, &out, nRoom, const_cast<const uint8_t**>(frame->extended_data),
                                  frame->nb_samples);
    if (nMade < 0) return false;
    *pnBytes += static_cast<size_t>(nMade) * nFrameSize;
    return true;
}

bool CMedlox::ResamplerMatches(const AVFrame* frame, const AudioFormat& target) const {
    if (!pResampler || ResamplerInput.format != frame->format || ResamplerInput.sample_rate != frame->sample_rate ||
        ResamplerTarget != target) {
        return false;
    }
    // ResamplerInput went through InputLayoutOf as well. Comparing the frame's raw layout would
    // make an unspecified one differ each time and rebuild the resampler for every frame.
    AVChannelLayout input = {};
    InputLayoutOf(frame, &input);
    const bool bSame = SameLayout(ResamplerInput.ch_layout, input);
    av_channel_layout_uninit(&input);
    return bSame;
}

// The returned pointer stays owned by pResampler. Building a new resampler discards whatever the
// old one kept, so AppendAudioFrame drains it first.
SwrContext* CMedlox::ResamplerFor(const AVFrame* frame, const AudioFormat& target) {
    if (ResamplerMatches(frame, target)) return pResampler.get();
    pResampler.reset();
    ResamplerInput.Reset();
    InputLayoutOf(frame, &ResamplerInput.ch_layout);
    SwrContext* context = nullptr;
    AVChannelLayout delivered = target.Layout();
    if (swr_alloc_set_opts2(&context, &delivered, AV_SAMPLE_FMT_S16, target.sample_rate, &ResamplerInput.ch_layout,
                            static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr) < 0) {
        ResamplerInput.Reset();
        return nullptr;
    }
    // Ownership is taken before swr_init, so the reset on failure frees the context. The remaining
    // ResamplerInput fields are filled in only once it is usable.
    pResampler.reset(context);
    if (swr_init(context) < 0) {
        pResampler.reset();
        ResamplerInput.Reset();
        return nullptr;
    }
    ResamplerInput.format = frame->format;
    ResamplerInput.sample_rate = frame->sample_rate;
    ResamplerTarget = target;
    return context;
}

// Appends the samples still held back, then drops the resampler whatever the result. False means
// only that the buffer could not grow.
bool CMedlox::DrainResampler(size_t* pnBytes) {
    if (!pResampler) return true;
    const AudioFormat& target = CurrentAudioFormat();
    const int nKept = swr_get_out_samples(pResampler.get(), 0);
    bool bAppended = true;
    // Samples made for another target have a different rate or channel layout and cannot share the
    // buffer with the current one, so they are dropped.
    if (nKept > 0 && target.IsSet() && ResamplerTarget == target) {
        const size_t nFrameSize = kBytesPerSample * static_cast<size_t>(target.Channels());
        if (AudioBuffer.Reserve(*pnBytes + static_cast<size_t>(nKept) * nFrameSize)) {
            uint8_t* out = AudioBuffer.data() + *pnBytes;
            // A null input with count 0 flushes the resampler's tail.
            const int nMade = swr_convert(pResampler.get(), &out, nKept, nullptr, 0);
            if (nMade > 0) *pnBytes += static_cast<size_t>(nMade) * nFrameSize;
        } else {
            bAppended = false;
        }
    }
    pResampler.reset();
    ResamplerInput.Reset();
    return bAppended;
}

// Collects the frames that are ready without sending a packet, and returns the new byte total. A
// fault gives up the codec, so the caller must look it up again before using its pointer.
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

// MEDLOX_OK does not promise a sample: a skipped, failed or still buffered packet returns it with
// the outputs untouched. The caller must set them beforehand to tell the cases apart.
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
        // The codec may have been given up while its frames were fetched, which would leave the
        // local pointer stale.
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
    // A decoder can accept a packet before it has a frame to give. The timestamps then stay as
    // they are.
    if (nBytes == 0) return MEDLOX_OK;
    // This must come before DeliverAudio, which reads the time and duration it leaves in pDTS.
    pDTS->ProcessAudioTimestamp(pPacket->dts, pPacket->duration);
    return DeliverAudio(nBytes, pdwLength, pStime, pDuration, ppData);
}

int32_t CMedlox::DeliverAudio(size_t nBytes, uint32_t* pdwLength, int64_t* pStime, int64_t* pDuration,
                              uint8_t** ppData) {
    const uint8_t* pcm = AudioBuffer.data();
    const AudioFormat& format = CurrentAudioFormat();
    size_t nLength = nBytes;
    // Before GetStreamInfo has set the bytes per sample the PCM goes out as
    // decoded, and a track of one or two channels always does.
    const bool bDownmix = bResampleStereo && nBytesPerSample > 0 && format.Channels() > 2;
    size_t nFrames = 0;
    if (bDownmix) {
        // With 2 bytes per sample and 6 channels, 12288 bytes are 1024 frames, which become 1024 *
        // 2 * 2 = 4096 bytes of stereo.
        nFrames = nBytes / (static_cast<size_t>(nBytesPerSample) * static_cast<size_t>(format.Channels()));
        nLength = static_cast<size_t>(nBytesPerSample) * nFrames * 2;
    }
    // The length goes out in 32 bits, so a larger sample is dropped rather than truncated.
    if (nLength == 0 || nLength > UINT32_MAX) return MEDLOX_OK;
    // The caller receives this buffer through ppData, while AudioBuffer is filled from its start
    // again for the next packet.
    auto* out = static_cast<uint8_t*>(TRY_malloc(nLength, kDecodeAudioFrame, __LINE__, &nFaultSlot));
    if (out == nullptr) return MEDLOX_E_OUT_OF_MEMORY;
    if (bDownmix) {
        DownmixToStereo(reinterpret_cast<const int16_t*>(pcm), nFrames, StereoRolesOf(format),
                        reinterpret_cast<int16_t*>(out));
    } else {
        memcpy(out, pcm, nLength);
    }
    *pdwLength = static_cast<uint32_t>(nLength);
    *ppData = out;
    *pStime = pDTS->nLastAudioTime;
    *pDuration = pDTS->nLastAudioDuration;
    return MEDLOX_OK;
}
