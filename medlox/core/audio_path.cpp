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

// Opens audio codecs, decodes the current track's packets and hands out one PCM sample per packet
// at most. OpenStream fixes a delivered format for each stream; Decode and Drain then gather
// frames in buffer_ through AppendFrame, which copies or resamples them to that format, and
// Deliver copies or downmixes the gathered bytes into a buffer the record owns. The byte count
// filled travels through these calls and marks where the next frame goes. A codec that faults is
// given up by AbandonCodec, so code that could have met a fault must look the codec up again
// before using it.
const char kDecodeAudioFrame[] = "CMedlox::DecodeAudioFrame";
constexpr size_t kAudioBufferSize = 192000;
constexpr size_t kBytesPerSample = 2;  // signed 16-bit
// What Drain returns when it has nothing to hand out, so that its caller can tell this from
// success.
constexpr int32_t kNoSample = 1;

// A frame's layout as the resampler reads it: one without known positions
// takes FFmpeg's default for its count.
void InputLayoutOf(const AVFrame* frame, AVChannelLayout* layout) {
    // The layout may hold memory after the copy, so the caller must uninit it. A failed copy falls
    // back to the default layout too.
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC ||
        av_channel_layout_copy(layout, &frame->ch_layout) < 0) {
        av_channel_layout_default(layout, frame->ch_layout.nb_channels);
    }
}

bool SameLayout(const AVChannelLayout& a, const AVChannelLayout& b) {
    // A negative result, where the layouts cannot be compared, counts as different; a layout
    // without known positions therefore never equals a native one.
    return av_channel_layout_compare(&a, &b) == 0;
}

}  // namespace

AudioPath::AudioPath(int* fault_slot)
    : fault_slot_(fault_slot), loop_(DecodeLoop::Medium::kAudio, fault_slot) {}

// Streams may be opened in any order: both vectors grow to the stream's index and leave unset
// entries for the streams between.
int32_t AudioPath::OpenStream(AVStream* stream) {
    const size_t index = static_cast<size_t>(stream->index);
    try {
        if (codecs_.size() <= index) codecs_.resize(index + 1);
        if (formats_.size() <= index) formats_.resize(index + 1);
    } catch (const std::bad_alloc&) {
        return MEDLOX_E_OUT_OF_MEMORY;
    }
    // One frame serves all streams. It can be null again after AbandonCodec ran out of memory, and
    // is then allocated anew here.
    if (!frame_) {
        frame_.reset(av_frame_alloc());
        if (!frame_) return MEDLOX_E_OUT_OF_MEMORY;
    }
    CodecContextPtr codec;
    const int32_t ret = OpenStreamCodec(stream, fault_slot_, &codec);
    if (ret != MEDLOX_OK) {
        return ret;
    }
    // Opening the codec can change the channel count that the container announced; the checks that
    // follow go by the opened codec.
    const int channels_before = stream->codecpar->ch_layout.nb_channels;
    if (codec->ch_layout.nb_channels != channels_before) {
        g_LogWriter.Log(LOG_TRACE, "Audio Channels[%d] -> %d\r\n", channels_before,
                        codec->ch_layout.nb_channels);
    }
    const AVCodecContext* opened = codec.get();
    // Stored before the checks, so a stream that fails them still has its codec here for
    // CloseCodec to close.
    codecs_[index] = std::move(codec);
    return SetUpStream(stream, opened);
}

int32_t AudioPath::SetUpStream(const AVStream* stream, const AVCodecContext* codec) {
    const int channels = codec->ch_layout.nb_channels;
    g_LogWriter.Log(LOG_TRACE, "Audio channels: %d\r\n", channels);
    if (channels == 0) {
        g_LogWriter.Log(LOG_TRACE, "Audio: Channels == 0\n");
        return MEDLOX_E_AUDIO_CHANNELS;
    }
    // Host pipelines take 1, 2, 4 or 6 channels; other counts up to 8 are
    // remixed to one of those.
    AudioFormat format;
    if (!DeliveredLayout(codec->ch_layout, &format.channel_mask)) {
        g_LogWriter.Log(LOG_TRACE, "Audio: Channels == %d\n", channels);
        return MEDLOX_E_AUDIO_CHANNELS;
    }
    if (format.Channels() != channels) {
        g_LogWriter.Log(LOG_TRACE, "Audio: %d Channels Delivered As %d\r\n", channels,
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
    // The format is stored only after all checks have passed; until then the stream's entry is
    // unset and AppendFrame skips its frames.
    format.sample_rate = codec->sample_rate;
    formats_[static_cast<size_t>(stream->index)] = format;
    // Only the first stream to pass sets the factor; after that SelectTrack alone changes it. A
    // time base of 1/1000 gives 10000.
    if (factor_ < 0) {
        factor_ = TicksTo100ns(stream->time_base.num, stream->time_base.den);
    }
    return MEDLOX_OK;
}

// The emptied slot stays in place, so the other streams keep their indexes. A codec already given
// up after a fault counts as not held.
bool AudioPath::CloseCodec(int stream_index) {
    if (Codec(stream_index) == nullptr) return false;
    codecs_[static_cast<size_t>(stream_index)]
        .reset();  // under the codec open lock, through the guarded close
    return true;
}

bool AudioPath::ReserveBuffer() { return buffer_.Reserve(kAudioBufferSize); }

bool AudioPath::AddTrack(int stream_index) {
    try {
        tracks_.push_back(stream_index);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (index_ < 0) index_ = stream_index;
    return true;
}

// Index and factor must change together, since the timestamps of a track's packets count in its
// own time base.
void AudioPath::SelectTrack(const AVStream* stream) {
    index_ = stream->index;
    factor_ = TicksTo100ns(stream->time_base.num, stream->time_base.den);
}

bool AudioPath::SetStereoMix(int32_t need_resample, int* channel_count) {
    const AVCodecContext* audio = Codec(index_);
    if (audio == nullptr) return false;
    *channel_count = audio->ch_layout.nb_channels;
    // Asking for the mix on a track of one or two channels leaves the setting as it was. The count
    // is the codec's, not the delivered one: three channels turn the mix on, but Deliver sees
    // stereo and does not mix.
    if (need_resample == 0) {
        stereo_mix_ = false;
    } else if (*channel_count > 2) {
        stereo_mix_ = true;
    }
    return true;
}

int32_t AudioPath::Describe(StreamInfo* info) {
    if (Codec(index_) == nullptr) return MEDLOX_E_INVALID_ARGUMENT;
    // Every audio stream is delivered as interleaved signed 16-bit PCM,
    // whatever the codec decodes to.
    const int bits = av_get_bytes_per_sample(AV_SAMPLE_FMT_S16) * 8;
    // Deliver mixes to stereo only once this is set, so the host gets unmixed PCM until it has
    // been told the format.
    bytes_per_sample_ = bits / 8;
    if (bits == 0 || bytes_per_sample_ == 0) {
        g_LogWriter.Log(LOG_TRACE, "Audio: Bits Per Sample Invalid: %d\n", bits);
        return MEDLOX_E_AUDIO_BITS;
    }
    info->nType = 1;
    // The layout and rate the stream opened with, which its PCM keeps.
    const AudioFormat& format = CurrentFormat();
    info->nChannels = format.Channels();
    info->nSampleRate = format.sample_rate;
    info->nBitsPerSample = bits;
    return MEDLOX_OK;
}

AVCodecContext* AudioPath::Codec(int stream_index) const {
    // Null stands alike for no current track, a stream never opened, and a codec closed or given
    // up.
    if (stream_index < 0 || static_cast<size_t>(stream_index) >= codecs_.size()) return nullptr;
    return codecs_[static_cast<size_t>(stream_index)].get();
}

const AudioFormat& AudioPath::CurrentFormat() const {
    // A static, because the function returns a reference. A reference into formats_ ends when
    // OpenStream grows the vector, so callers keep it only within one call.
    static const AudioFormat kNone;
    if (index_ < 0 || static_cast<size_t>(index_) >= formats_.size()) return kNone;
    return formats_[static_cast<size_t>(index_)];
}

void AudioPath::NoteInput(const AVFrame* frame) {
    const AudioFormat& target = CurrentFormat();
    if (seen_stream_ != index_) {
        // A new track starts from what it was opened with.
        seen_input_.Reset();
        // The seed is the delivered format, so a track of 8 channels delivered as 6 logs one
        // change at its first frame. A layout made from a mask owns no memory and needs no uninit.
        const AVChannelLayout opened = target.Layout();
        av_channel_layout_copy(&seen_input_.ch_layout, &opened);
        seen_input_.sample_rate = target.sample_rate;
        seen_stream_ = index_;
    }
    AVChannelLayout input = {};
    InputLayoutOf(frame, &input);
    if (seen_input_.sample_rate != frame->sample_rate ||
        !SameLayout(seen_input_.ch_layout, input)) {
        g_LogWriter.Log(
            LOG_TRACE,
            "Audio Format Changed: %d ch %d Hz -> %d ch %d Hz, Delivered As %d ch %d Hz\r\n",
            seen_input_.ch_layout.nb_channels, seen_input_.sample_rate, input.nb_channels,
            frame->sample_rate, target.Channels(), target.sample_rate);
        av_channel_layout_uninit(&seen_input_.ch_layout);
        // Ownership moves with this plain copy, so the early return must skip the uninit below;
        // otherwise the same memory would be freed twice.
        seen_input_.ch_layout = input;  // takes over what input holds
        seen_input_.sample_rate = frame->sample_rate;
        return;
    }
    av_channel_layout_uninit(&input);
}

// Adds the frame behind the first *filled bytes and moves *filled on. A frame with nothing to add
// counts as success; false means that memory or the resampler failed, and *filled then still
// covers only complete data.
bool AudioPath::AppendFrame(const AVFrame* frame, size_t* filled) {
    const AudioFormat& target = CurrentFormat();
    if (!target.IsSet() || frame->nb_samples <= 0 || frame->ch_layout.nb_channels <= 0) return true;
    NoteInput(frame);
    // Bytes of one sample across all channels: 12 for 5.1, so a frame of 1024 samples takes 12288
    // bytes.
    const size_t frame_size = kBytesPerSample * static_cast<size_t>(target.Channels());
    const AVChannelLayout delivered = target.Layout();
    // What a resampler made for other frames kept back comes first.
    if (resampler_ && !ResamplerMatches(frame, target) && !DrainResampler(filled)) return false;
    // A resampler still here matches the frame and may hold earlier sound, so the frame must go
    // through it to keep the order. Without one, a frame already in the delivered format is copied
    // as it is.
    if (!resampler_ && frame->format == AV_SAMPLE_FMT_S16 &&
        frame->sample_rate == target.sample_rate && SameLayout(frame->ch_layout, delivered)) {
        const size_t frame_bytes = static_cast<size_t>(frame->nb_samples) * frame_size;
        if (!buffer_.Reserve(*filled + frame_bytes)) return false;
        memcpy(buffer_.data() + *filled, frame->extended_data[0], frame_bytes);
        *filled += frame_bytes;
        return true;
    }
    SwrContext* resampler = ResamplerFor(frame, target);
    if (resampler == nullptr) return false;
    // An upper bound that includes what the resampler kept from earlier frames, so it can exceed
    // the frame's own count. Only the samples really made are added to *filled.
    const int room = swr_get_out_samples(resampler, frame->nb_samples);
    if (room < 0) return false;
    if (!buffer_.Reserve(*filled + static_cast<size_t>(room) * frame_size)) return false;
    // Taken after Reserve, since growing the buffer can move it. Interleaved output has one plane,
    // hence a single pointer.
    uint8_t* out = buffer_.data() + *filled;
    const int made =
        swr_convert(resampler, &out, room, const_cast<const uint8_t**>(frame->extended_data),
                    frame->nb_samples);
    if (made < 0) return false;
    *filled += static_cast<size_t>(made) * frame_size;
    return true;
}

bool AudioPath::ResamplerMatches(const AVFrame* frame, const AudioFormat& target) const {
    if (!resampler_ || resampler_input_.format != frame->format ||
        resampler_input_.sample_rate != frame->sample_rate || resampler_target_ != target) {
        return false;
    }
    AVChannelLayout input = {};
    // Normalised the same way as in ResamplerFor; otherwise frames without known positions would
    // never match and each would get a new resampler.
    InputLayoutOf(frame, &input);
    const bool same = SameLayout(resampler_input_.ch_layout, input);
    av_channel_layout_uninit(&input);
    return same;
}

SwrContext* AudioPath::ResamplerFor(const AVFrame* frame, const AudioFormat& target) {
    if (ResamplerMatches(frame, target)) return resampler_.get();
    // What the old resampler holds is lost here, so AppendFrame drains it first.
    resampler_.reset();
    resampler_input_.Reset();
    InputLayoutOf(frame, &resampler_input_.ch_layout);
    SwrContext* context = nullptr;
    AVChannelLayout delivered = target.Layout();
    if (swr_alloc_set_opts2(&context, &delivered, AV_SAMPLE_FMT_S16, target.sample_rate,
                            &resampler_input_.ch_layout, static_cast<AVSampleFormat>(frame->format),
                            frame->sample_rate, 0, nullptr) < 0) {
        resampler_input_.Reset();
        return nullptr;
    }
    // Owned before swr_init, so the reset on failure frees it.
    resampler_.reset(context);
    if (swr_init(context) < 0) {
        resampler_.reset();
        resampler_input_.Reset();
        return nullptr;
    }
    // Filled in only once the resampler works. After any failure both it and its description are
    // empty, and the next frame tries again.
    resampler_input_.format = frame->format;
    resampler_input_.sample_rate = frame->sample_rate;
    resampler_target_ = target;
    return context;
}

bool AudioPath::DrainResampler(size_t* filled) {
    if (!resampler_) return true;
    const AudioFormat& target = CurrentFormat();
    const int kept = swr_get_out_samples(resampler_.get(), 0);
    bool appended = true;
    // Samples made for another format cannot join this buffer and are dropped.
    if (kept > 0 && target.IsSet() && resampler_target_ == target) {
        const size_t frame_size = kBytesPerSample * static_cast<size_t>(target.Channels());
        if (buffer_.Reserve(*filled + static_cast<size_t>(kept) * frame_size)) {
            uint8_t* out = buffer_.data() + *filled;
            // Null input makes the resampler give out its tail. A failure here only loses that
            // tail; false is kept for a buffer that could not grow.
            const int made = swr_convert(resampler_.get(), &out, kept, nullptr, 0);
            if (made > 0) *filled += static_cast<size_t>(made) * frame_size;
        } else {
            appended = false;
        }
    }
    resampler_.reset();
    resampler_input_.Reset();
    return appended;
}

size_t AudioPath::ReceiveFrames(AVCodecContext* codec, size_t filled) {
    // AbandonCodec replaces frame_ and may leave it null, so the pointer is fetched anew on each
    // round. A null packet asks for the next frame without giving new input.
    while (frame_) {
        const DecodeLoop::Step step = loop_.Send(codec, frame_.get(), nullptr);
        if (step.faulted) AbandonCodec();
        if (!step.got) return filled;
        const bool appended = AppendFrame(frame_.get(), &filled);
        av_frame_unref(frame_.get());
        // Stops at the first frame that cannot be added; the bytes gathered before it still count.
        if (!appended) return filled;
    }
    return filled;
}

int32_t AudioPath::Decode(const AVPacket* packet, CDTSProcess* dts, SampleRecord* record) {
    if (dts == nullptr || !buffer_) return MEDLOX_E_INVALID_ARGUMENT;
    // FFmpeg decoders take an empty packet as the end of the stream, so none is sent.
    if (packet->size <= 0) return MEDLOX_OK;
    AVCodecContext* codec = Codec(index_);
    if (codec == nullptr || !frame_) return MEDLOX_OK;  // its codec faulted once and was given up

    // Every frame the packet gives goes into one sample. A packet the decoder
    // cannot take yet is sent again once the frames before it are out.
    size_t filled = 0;
    DecodeLoop::Step step = loop_.Send(codec, frame_.get(), packet);
    if (step.result == AVERROR(EAGAIN)) {
        filled = ReceiveFrames(codec, filled);
        // The codec may have faulted while its frames were taken; the local pointer must not be
        // used then.
        if (Codec(index_) == nullptr) return MEDLOX_OK;
        step = loop_.Send(codec, frame_.get(), packet);
    }
    if (step.faulted) AbandonCodec();
    // AVERROR codes are negative, so a packet refused a second time ends here as well and is
    // dropped without failing the stream.
    if (step.result <= 0) {
        g_LogWriter.Log(LOG_ERROR, "Decode Audio Failed! nDecoder Len: %d\r\n", step.result);
        return MEDLOX_OK;
    }
    if (step.got) {
        const bool appended = AppendFrame(frame_.get(), &filled);
        av_frame_unref(frame_.get());
        if (appended) filled = ReceiveFrames(codec, filled);
    }
    // A decoder may take a packet and give no frame yet. That is a success without a sample, and
    // the timestamp step is not run for it.
    if (filled == 0) return MEDLOX_OK;
    return Deliver(filled, dts->ProcessAudioTimestamp(packet->dts, packet->duration, factor_),
                   record);
}

int32_t AudioPath::Drain(CDTSProcess* dts, SampleRecord* record) {
    AVCodecContext* codec = Codec(index_);
    if (codec == nullptr || !frame_ || dts == nullptr) return kNoSample;
    DecodeLoop::Step step;
    // False when there is nothing to drain.
    if (!loop_.SendDrain(codec, frame_.get(), &step)) return kNoSample;
    size_t filled = 0;
    if (step.faulted) {
        AbandonCodec();
    } else {
        if (step.got) {
            AppendFrame(frame_.get(), &filled);
            av_frame_unref(frame_.get());
        }
        filled = ReceiveFrames(codec, filled);
        // Runs last, because the resampler's tail follows the sound of every frame. Failures to
        // append are passed over, so what was gathered is still delivered.
        DrainResampler(&filled);
    }
    if (filled == 0) return kNoSample;
    // No packet stands behind this sample, so its time is given as unknown and its duration as 0.
    const CDTSProcess::Times times = dts->ProcessAudioTimestamp(AV_NOPTS_VALUE, 0, factor_);
    // Deliver also returns success when it writes nothing, so the payload itself is checked.
    if (Deliver(filled, times, record) != MEDLOX_OK || !record->data) return kNoSample;
    return MEDLOX_OK;
}

int32_t AudioPath::Deliver(size_t filled, const CDTSProcess::Times& times, SampleRecord* record) {
    const uint8_t* pcm = buffer_.data();
    const AudioFormat& format = CurrentFormat();
    size_t length = filled;
    // Before the host has been told the format the PCM goes out as decoded
    // (the mix counts in the sample size the host was told), and a track of
    // one or two channels always does.
    const bool downmix = stereo_mix_ && bytes_per_sample_ > 0 && format.Channels() > 2;
    size_t frames = 0;
    if (downmix) {
        // Whole frames only: 12288 bytes of 5.1 at 2 bytes a sample are 12288 / (2 * 6) = 1024
        // frames, which become 2 * 1024 * 2 = 4096 bytes of stereo.
        frames = filled /
                 (static_cast<size_t>(bytes_per_sample_) * static_cast<size_t>(format.Channels()));
        length = static_cast<size_t>(bytes_per_sample_) * frames * 2;
    }
    // The record keeps its length in 32 bits; a longer sample is left out rather than cut short.
    if (length == 0 || length > UINT32_MAX) return MEDLOX_OK;
    auto* out = static_cast<uint8_t*>(TRY_malloc(length, kDecodeAudioFrame, __LINE__, fault_slot_));
    if (out == nullptr) return MEDLOX_E_OUT_OF_MEMORY;
    if (downmix) {
        DownmixToStereo(reinterpret_cast<const int16_t*>(pcm), frames, StereoRolesOf(format),
                        reinterpret_cast<int16_t*>(out));
    } else {
        memcpy(out, pcm, length);
    }
    // The record takes ownership of the buffer. Its fields are written only from here on, so a
    // failure leaves the record as it was.
    record->data.reset(out);
    record->length = static_cast<uint32_t>(length);
    record->start = times.start;
    record->duration = times.duration;
    return MEDLOX_OK;
}

// For a jump to another position. The track, its delivered format and the mix setting stay, and
// the next frame that needs a resampler gets a new one.
void AudioPath::Flush() {
    loop_.Flush(Codec(index_), __LINE__);
    if (frame_) av_frame_unref(frame_.get());
    // Sound a resampler kept back belongs to the old position.
    resampler_.reset();
    resampler_input_.Reset();
}

void AudioPath::AbandonCodec() {
    // Acts on the current track only. Its empty slot then makes Codec return null, so later
    // packets of the track are dropped quietly.
    if (index_ < 0 || static_cast<size_t>(index_) >= codecs_.size()) return;
    // A codec that faulted may hold locks or half-built state: never touched
    // again, never freed. The frame it was writing goes with it.
    (void)codecs_[static_cast<size_t>(index_)].release();
    (void)frame_.release();
    // The other tracks need a frame too. If this allocation fails, frame_ stays null, which
    // Decode, Drain and ReceiveFrames check for.
    frame_.reset(av_frame_alloc());
}
