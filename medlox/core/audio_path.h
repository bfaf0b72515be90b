// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/audio_format.h"
#include "core/decode_loop.h"
#include "core/dts_process.h"
#include "core/ffmpeg_objects.h"
#include "core/sample_record.h"
#include "medlox/decoder.h"

// The audio path: the codecs of all audio streams and the list of tracks,
// one of them current, and the packets of the current track turned into
// samples: interleaved signed 16-bit PCM in the layout and rate the stream
// opened with, or a stereo mix of it. Used under the decoder lock.
class AudioPath {
public:
    // The guarded calls store their fault code in *fault_slot.
    explicit AudioPath(int* fault_slot);
    AudioPath(const AudioPath&) = delete;
    AudioPath& operator=(const AudioPath&) = delete;

    // Opens the codec of an audio stream and checks what it decodes. A
    // stream that fails its checks keeps its codec until CloseCodec.
    int32_t OpenStream(AVStream* stream);
    // True when this path held a codec of the stream and has closed it.
    bool CloseCodec(int stream_index);
    // The buffer a packet is decoded into; false without memory.
    bool ReserveBuffer();
    // Appends an opened stream to the tracks; the first becomes current.
    // False without memory.
    bool AddTrack(int stream_index);
    // Stream indexes in stream order.
    const std::vector<int>& Tracks() const { return tracks_; }
    // The stream index of the current track, -1 before the first.
    int Index() const { return index_; }
    // Makes an opened stream current; its packets are taken from the next one on.
    void SelectTrack(const AVStream* stream);
    // 100 ns per tick of the current track; -1 before the first.
    double Factor() const { return factor_; }
    // STREAM_CMD_RESAMPLE_STEREO_AUDIO: false without a current codec;
    // *channel_count is its channel count.
    bool SetStereoMix(int32_t need_resample, int* channel_count);
    bool StereoMix() const { return stereo_mix_; }
    // Of the PCM the host was told about; 0 before Describe.
    int32_t BytesPerSample() const { return bytes_per_sample_; }
    // The current track as the host's audio component.
    int32_t Describe(StreamInfo* info);

    // Each fills the record's payload and times: 0 with a sample or with
    // nothing written, or a failure (the packet is dropped either way).
    int32_t Decode(const AVPacket* packet, CDTSProcess* dts, SampleRecord* record);
    // After the end of the source: what the current codec still holds, once.
    int32_t Drain(CDTSProcess* dts, SampleRecord* record);
    // Forgets what the current codec and the resampler hold.
    void Flush();

    // What a fault abandons, for the tests.
    AVCodecContext* Codec(int stream_index) const;
    AVFrame* Frame() const { return frame_.get(); }

private:
    // A frame layout and rate, as the resampler or the change log saw it.
    struct AudioInput {
        int format = -1;
        int sample_rate = 0;
        AVChannelLayout ch_layout = {};
        AudioInput() = default;
        AudioInput(const AudioInput&) = delete;
        AudioInput& operator=(const AudioInput&) = delete;
        ~AudioInput() { Reset(); }
        void Reset() {
            format = -1;
            sample_rate = 0;
            av_channel_layout_uninit(&ch_layout);
        }
    };

    int32_t SetUpStream(const AVStream* stream, const AVCodecContext* codec);
    // What the current track is delivered as; unset without one.
    const AudioFormat& CurrentFormat() const;
    // Logs once when the frames of the current track change layout or rate.
    void NoteInput(const AVFrame* frame);
    // Appends a decoded frame to buffer_ in the current track's format.
    bool AppendFrame(const AVFrame* frame, size_t* filled);
    SwrContext* ResamplerFor(const AVFrame* frame, const AudioFormat& target);
    bool ResamplerMatches(const AVFrame* frame, const AudioFormat& target) const;
    // Appends what the resampler still holds (a rate change keeps a few
    // samples back) and forgets it.
    bool DrainResampler(size_t* filled);
    // Takes every ready frame; returns the bytes now in buffer_.
    size_t ReceiveFrames(AVCodecContext* codec, size_t filled);
    // The first `filled` bytes of buffer_ as a sample, mixed to stereo when asked.
    int32_t Deliver(size_t filled, const CDTSProcess::Times& times, SampleRecord* record);
    // A codec that faulted is never touched again, nor the frame it wrote.
    void AbandonCodec();

    int* fault_slot_;
    std::vector<int> tracks_;
    int index_ = -1;
    double factor_ = -1.0;
    std::vector<CodecContextPtr> codecs_;  // by stream index; null for streams not opened
    std::vector<AudioFormat> formats_;     // by stream index: what each stream is delivered as
    int32_t bytes_per_sample_ = 0;         // set when the host is told the format
    bool stereo_mix_ = false;
    AlignedBuffer buffer_;  // interleaved S16 of one packet; grows past its first 192,000 bytes
    FramePtr frame_;        // the last frame received
    SwrPtr resampler_;      // to interleaved S16 in the delivered format
    AudioInput resampler_input_;  // what resampler_ was made for
    AudioFormat resampler_target_;
    AudioInput seen_input_;  // the layout and rate of the current track's last frame
    int seen_stream_ = -1;
    DecodeLoop loop_;
};
