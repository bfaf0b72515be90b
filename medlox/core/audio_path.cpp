// SPDX-License-Identifier: LGPL-2.1-or-later
// Audio packets to PCM samples: interleaved signed 16-bit in the layout and
// rate each stream was opened with, or a stereo mix of it.

#include "core/audio_path.h"

#include <cstring>
#include <new>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

#include "access/guarded_heap.h"
#include "core/codec_open.h"
#include "core/downmix.h"
#include "core/dts_process.h"
#include "core/time_units.h"
#include "log/log_writer.h"

namespace {

const char kDecodeAudioFrame[] = "CMedlox::DecodeAudioFrame";
constexpr size_t kAudioBufferSize = 192000;
constexpr size_t kBytesPerSample = 2;  // signed 16-bit
constexpr int32_t kNoSample = 1;

// A frame's layout as the resampler reads it: one without known positions
// takes FFmpeg's default for its count.
void InputLayoutOf(const AVFrame* frame, AVChannelLayout* layout) {
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC ||
        av_channel_layout_copy(layout, &frame->ch_layout) < 0) {
        av_channel_layout_default(layout, frame->ch_layout.nb_channels);
    }
}

bool SameLayout(const AVChannelLayout& a, const AVChannelLayout& b) {
    return av_channel_layout_compare(&a, &b) == 0;
}

}  // namespace

AudioPath::AudioPath(int* pFaultSlotOfDecoder)
    : pFaultSlot(pFaultSlotOfDecoder), loop_(DecodeLoop::Medium::kAudio, pFaultSlotOfDecoder) {}

int32_t AudioPath::OpenStream(AVStream* stream) {
    const size_t nIndex = static_cast<size_t>(stream->index);
    try {
        if (Codecs.size() <= nIndex) Codecs.resize(nIndex + 1);
        if (AudioFormats.size() <= nIndex) AudioFormats.resize(nIndex + 1);
    } catch (const std::bad_alloc&) {
        return MEDLOX_E_OUT_OF_MEMORY;
    }
    if (!pFrame) {
        pFrame.reset(av_frame_alloc());
        if (!pFrame) return MEDLOX_E_OUT_OF_MEMORY;
    }
    CodecContextPtr codec;
    const int32_t nRet = OpenStreamCodec(stream, pFaultSlot, &codec);
    if (nRet != MEDLOX_OK) {
        return nRet;
    }
    const int nChannelsBefore = stream->codecpar->ch_layout.nb_channels;
    if (codec->ch_layout.nb_channels != nChannelsBefore) {
        g_LogWriter.Log(LOG_TRACE, "Audio Channels[%d] -> %d\r\n", nChannelsBefore,
                        codec->ch_layout.nb_channels);
    }
    const AVCodecContext* opened = codec.get();
    Codecs[nIndex] = std::move(codec);
    return SetUpStream(stream, opened);
}

int32_t AudioPath::SetUpStream(const AVStream* stream, const AVCodecContext* codec) {
    const int nChannels = codec->ch_layout.nb_channels;
    g_LogWriter.Log(LOG_TRACE, "Audio channels: %d\r\n", nChannels);
    if (nChannels == 0) {
        g_LogWriter.Log(LOG_TRACE, "Audio: Channels == 0\n");
        return MEDLOX_E_AUDIO_CHANNELS;
    }
    // Host pipelines take 1, 2, 4 or 6 channels; other counts up to 8 are
    // remixed to one of those.
    AudioFormat format;
    if (!DeliveredLayout(codec->ch_layout, &format.channel_mask)) {
        g_LogWriter.Log(LOG_TRACE, "Audio: Channels == %d\n", nChannels);
        return MEDLOX_E_AUDIO_CHANNELS;
    }
    if (format.Channels() != nChannels) {
        g_LogWriter.Log(LOG_TRACE, "Audio: %d Channels Delivered As %d\r\n", nChannels,
                        format.Channels());
    }
    g_LogWriter.Log(LOG_TRACE, "Audio Rate: %d\r\n", codec->sample_rate);
    if (codec->sample_rate == 0) {
        g_LogWriter.Log(LOG_TRACE, "Audio: Sample Rate == 0\n");
        return MEDLOX_E_AUDIO_SAMPLE_RATE;
    }
    g_LogWriter.Log(LOG_TRACE, "Time Base:{%d,%d}\r\n", stream->time_base.num,
                    stream->time_base.den);
    if (stream->time_base.num == 0 || stream->time_base.den == 0) {
        g_LogWriter.Log(LOG_ERROR, "Invalid Audio den == 0.\r\n");
        return MEDLOX_E_AUDIO_TIME_BASE;
    }
    format.sample_rate = codec->sample_rate;
    AudioFormats[static_cast<size_t>(stream->index)] = format;
    if (dAudioFactor < 0) {
        dAudioFactor = TicksTo100ns(stream->time_base.num, stream->time_base.den);
    }
    return MEDLOX_OK;
}

bool AudioPath::CloseCodec(int nStreamIndex) {
    if (Codec(nStreamIndex) == nullptr) return false;
    Codecs[static_cast<size_t>(nStreamIndex)]
        .reset();  // under the codec open lock, through the guarded close
    return true;
}

bool AudioPath::ReserveBuffer() { return AudioBuffer.Reserve(kAudioBufferSize); }

bool AudioPath::AddTrack(int nStreamIndex) {
    try {
        AudioList.push_back(nStreamIndex);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (nAudioIndex < 0) nAudioIndex = nStreamIndex;
    return true;
}

void AudioPath::SelectTrack(const AVStream* stream) {
    nAudioIndex = stream->index;
    dAudioFactor = TicksTo100ns(stream->time_base.num, stream->time_base.den);
}

bool AudioPath::SetStereoMix(int32_t bNeedResample, int* pnChannels) {
    const AVCodecContext* audio = Codec(nAudioIndex);
    if (audio == nullptr) return false;
    *pnChannels = audio->ch_layout.nb_channels;
    if (bNeedResample == 0) {
        bResampleStereo = false;
    } else if (*pnChannels > 2) {
        bResampleStereo = true;
    }
    return true;
}

int32_t AudioPath::Describe(StreamInfo* pInfo) {
    if (Codec(nAudioIndex) == nullptr) return MEDLOX_E_INVALID_ARGUMENT;
    // Every audio stream is delivered as interleaved signed 16-bit PCM,
    // whatever the codec decodes to.
    const int nBits = av_get_bytes_per_sample(AV_SAMPLE_FMT_S16) * 8;
    nBytesPerSample = nBits / 8;
    if (nBits == 0 || nBytesPerSample == 0) {
        g_LogWriter.Log(LOG_TRACE, "Audio: Bits Per Sample Invalid: %d\n", nBits);
        return MEDLOX_E_AUDIO_BITS;
    }
    pInfo->nType = 1;
    // The layout and rate the stream opened with, which its PCM keeps.
    const AudioFormat& format = CurrentFormat();
    pInfo->nChannels = format.Channels();
    pInfo->nSampleRate = format.sample_rate;
    pInfo->nBitsPerSample = nBits;
    return MEDLOX_OK;
}

AVCodecContext* AudioPath::Codec(int nStreamIndex) const {
    if (nStreamIndex < 0 || static_cast<size_t>(nStreamIndex) >= Codecs.size()) return nullptr;
    return Codecs[static_cast<size_t>(nStreamIndex)].get();
}

const AudioFormat& AudioPath::CurrentFormat() const {
    static const AudioFormat kNone;
    if (nAudioIndex < 0 || static_cast<size_t>(nAudioIndex) >= AudioFormats.size()) return kNone;
    return AudioFormats[static_cast<size_t>(nAudioIndex)];
}

void AudioPath::NoteInput(const AVFrame* frame) {
    const AudioFormat& target = CurrentFormat();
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
    if (SeenAudioInput.sample_rate != frame->sample_rate ||
        !SameLayout(SeenAudioInput.ch_layout, input)) {
        g_LogWriter.Log(
            LOG_TRACE,
            "Audio Format Changed: %d ch %d Hz -> %d ch %d Hz, Delivered As %d ch %d Hz\r\n",
            SeenAudioInput.ch_layout.nb_channels, SeenAudioInput.sample_rate, input.nb_channels,
            frame->sample_rate, target.Channels(), target.sample_rate);
        av_channel_layout_uninit(&SeenAudioInput.ch_layout);
        SeenAudioInput.ch_layout = input;  // takes over what input holds
        SeenAudioInput.sample_rate = frame->sample_rate;
        return;
    }
    av_channel_layout_uninit(&input);
}

bool AudioPath::AppendFrame(const AVFrame* frame, size_t* pnBytes) {
    const AudioFormat& target = CurrentFormat();
    if (!target.IsSet() || frame->nb_samples <= 0 || frame->ch_layout.nb_channels <= 0) return true;
    NoteInput(frame);
    const size_t nFrameSize = kBytesPerSample * static_cast<size_t>(target.Channels());
    const AVChannelLayout delivered = target.Layout();
    // What a resampler made for other frames kept back comes first.
    if (pResampler && !ResamplerMatches(frame, target) && !DrainResampler(pnBytes)) return false;
    if (!pResampler && frame->format == AV_SAMPLE_FMT_S16 &&
        frame->sample_rate == target.sample_rate && SameLayout(frame->ch_layout, delivered)) {
        const size_t nFrameBytes = static_cast<size_t>(frame->nb_samples) * nFrameSize;
        if (!AudioBuffer.Reserve(*pnBytes + nFrameBytes)) return false;
        memcpy(AudioBuffer.data() + *pnBytes, frame->extended_data[0], nFrameBytes);
        *pnBytes += nFrameBytes;
        return true;
    }
    SwrContext* resampler = ResamplerFor(frame, target);
    if (resampler == nullptr) return false;
    const int nRoom = swr_get_out_samples(resampler, frame->nb_samples);
    if (nRoom < 0) return false;
    if (!AudioBuffer.Reserve(*pnBytes + static_cast<size_t>(nRoom) * nFrameSize)) return false;
    uint8_t* out = AudioBuffer.data() + *pnBytes;
    const int nMade =
        swr_convert(resampler, &out, nRoom, const_cast<const uint8_t**>(frame->extended_data),
                    frame->nb_samples);
    if (nMade < 0) return false;
    *pnBytes += static_cast<size_t>(nMade) * nFrameSize;
    return true;
}

bool AudioPath::ResamplerMatches(const AVFrame* frame, const AudioFormat& target) const {
    if (!pResampler || ResamplerInput.format != frame->format ||
        ResamplerInput.sample_rate != frame->sample_rate || ResamplerTarget != target) {
        return false;
    }
    AVChannelLayout input = {};
    InputLayoutOf(frame, &input);
    const bool bSame = SameLayout(ResamplerInput.ch_layout, input);
    av_channel_layout_uninit(&input);
    return bSame;
}

SwrContext* AudioPath::ResamplerFor(const AVFrame* frame, const AudioFormat& target) {
    if (ResamplerMatches(frame, target)) return pResampler.get();
    pResampler.reset();
    ResamplerInput.Reset();
    InputLayoutOf(frame, &ResamplerInput.ch_layout);
    SwrContext* context = nullptr;
    AVChannelLayout delivered = target.Layout();
    if (swr_alloc_set_opts2(&context, &delivered, AV_SAMPLE_FMT_S16, target.sample_rate,
                            &ResamplerInput.ch_layout, static_cast<AVSampleFormat>(frame->format),
                            frame->sample_rate, 0, nullptr) < 0) {
        ResamplerInput.Reset();
        return nullptr;
    }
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

bool AudioPath::DrainResampler(size_t* pnBytes) {
    if (!pResampler) return true;
    const AudioFormat& target = CurrentFormat();
    const int nKept = swr_get_out_samples(pResampler.get(), 0);
    bool bAppended = true;
    if (nKept > 0 && target.IsSet() && ResamplerTarget == target) {
        const size_t nFrameSize = kBytesPerSample * static_cast<size_t>(target.Channels());
        if (AudioBuffer.Reserve(*pnBytes + static_cast<size_t>(nKept) * nFrameSize)) {
            uint8_t* out = AudioBuffer.data() + *pnBytes;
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

size_t AudioPath::ReceiveFrames(AVCodecContext* codec, size_t nBytes) {
    while (pFrame) {
        const DecodeLoop::Step step = loop_.Send(codec, pFrame.get(), nullptr);
        if (step.faulted) AbandonCodec();
        if (!step.got) return nBytes;
        const bool bAppended = AppendFrame(pFrame.get(), &nBytes);
        av_frame_unref(pFrame.get());
        if (!bAppended) return nBytes;
    }
    return nBytes;
}

int32_t AudioPath::Decode(const AVPacket* packet, CDTSProcess* dts, SampleRecord* record) {
    if (dts == nullptr || !AudioBuffer) return MEDLOX_E_INVALID_ARGUMENT;
    if (packet->size <= 0) return MEDLOX_OK;
    AVCodecContext* codec = Codec(nAudioIndex);
    if (codec == nullptr || !pFrame) return MEDLOX_OK;  // its codec faulted once and was given up

    // Every frame the packet gives goes into one sample. A packet the decoder
    // cannot take yet is sent again once the frames before it are out.
    size_t nBytes = 0;
    DecodeLoop::Step step = loop_.Send(codec, pFrame.get(), packet);
    if (step.result == AVERROR(EAGAIN)) {
        nBytes = ReceiveFrames(codec, nBytes);
        if (Codec(nAudioIndex) == nullptr) return MEDLOX_OK;
        step = loop_.Send(codec, pFrame.get(), packet);
    }
    if (step.faulted) AbandonCodec();
    if (step.result <= 0) {
        g_LogWriter.Log(LOG_ERROR, "Decode Audio Failed! nDecoder Len: %d\r\n", step.result);
        return MEDLOX_OK;
    }
    if (step.got) {
        const bool bAppended = AppendFrame(pFrame.get(), &nBytes);
        av_frame_unref(pFrame.get());
        if (bAppended) nBytes = ReceiveFrames(codec, nBytes);
    }
    if (nBytes == 0) return MEDLOX_OK;
    return Deliver(nBytes, dts->ProcessAudioTimestamp(packet->dts, packet->duration, dAudioFactor),
                   record);
}

int32_t AudioPath::Drain(CDTSProcess* dts, SampleRecord* record) {
    AVCodecContext* codec = Codec(nAudioIndex);
    if (codec == nullptr || !pFrame || dts == nullptr) return kNoSample;
    DecodeLoop::Step step;
    if (!loop_.SendDrain(codec, pFrame.get(), &step)) return kNoSample;
    size_t nBytes = 0;
    if (step.faulted) {
        AbandonCodec();
    } else {
        if (step.got) {
            AppendFrame(pFrame.get(), &nBytes);
            av_frame_unref(pFrame.get());
        }
        nBytes = ReceiveFrames(codec, nBytes);
        DrainResampler(&nBytes);
    }
    if (nBytes == 0) return kNoSample;
    const CDTSProcess::Times times = dts->ProcessAudioTimestamp(AV_NOPTS_VALUE, 0, dAudioFactor);
    if (Deliver(nBytes, times, record) != MEDLOX_OK || !record->data) return kNoSample;
    return MEDLOX_OK;
}

int32_t AudioPath::Deliver(size_t nBytes, const CDTSProcess::Times& times, SampleRecord* record) {
    const uint8_t* pcm = AudioBuffer.data();
    const AudioFormat& format = CurrentFormat();
    size_t nLength = nBytes;
    // Before the host has been told the format the PCM goes out as decoded,
    // and a track of one or two channels always does.
    const bool bDownmix = bResampleStereo && nBytesPerSample > 0 && format.Channels() > 2;
    size_t nFrames = 0;
    if (bDownmix) {
        nFrames = nBytes /
                  (static_cast<size_t>(nBytesPerSample) * static_cast<size_t>(format.Channels()));
        nLength = static_cast<size_t>(nBytesPerSample) * nFrames * 2;
    }
    if (nLength == 0 || nLength > UINT32_MAX) return MEDLOX_OK;
    auto* out = static_cast<uint8_t*>(TRY_malloc(nLength, kDecodeAudioFrame, __LINE__, pFaultSlot));
    if (out == nullptr) return MEDLOX_E_OUT_OF_MEMORY;
    if (bDownmix) {
        DownmixToStereo(reinterpret_cast<const int16_t*>(pcm), nFrames, StereoRolesOf(format),
                        reinterpret_cast<int16_t*>(out));
    } else {
        memcpy(out, pcm, nLength);
    }
    record->data.reset(out);
    record->length = static_cast<uint32_t>(nLength);
    record->start = times.start;
    record->duration = times.duration;
    return MEDLOX_OK;
}

void AudioPath::Flush() {
    loop_.Flush(Codec(nAudioIndex), __LINE__);
    if (pFrame) av_frame_unref(pFrame.get());
    // Sound a resampler kept back belongs to the old position.
    pResampler.reset();
    ResamplerInput.Reset();
}

void AudioPath::AbandonCodec() {
    if (nAudioIndex < 0 || static_cast<size_t>(nAudioIndex) >= Codecs.size()) return;
    // A codec that faulted may hold locks or half-built state: never touched
    // again, never freed. The frame it was writing goes with it.
    (void)Codecs[static_cast<size_t>(nAudioIndex)].release();
    (void)pFrame.release();
    pFrame.reset(av_frame_alloc());
}
