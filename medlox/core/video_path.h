// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "convert/picture_adjust.h"
#include "convert/vd_convert.h"
#include "core/decode_loop.h"
#include "core/ffmpeg_objects.h"
#include "core/frame_thread_times.h"
#include "core/sample_record.h"
#include "medlox/decoder.h"

class CDTSProcess;

// The video path: the codec of the first video stream and each of its
// pictures turned into a sample: held back until the first key frame where
// that is asked for, brought to 8-bit 4:2:0 (10-bit 4:2:0 is narrowed by the
// converter as it writes the sample), adjusted on private copies of
// its planes and converted to the host's output format. Used under the
// decoder lock.
class VideoPath {
public:
    // The guarded calls store their fault code in *fault_slot.
    explicit VideoPath(int* fault_slot);
    VideoPath(const VideoPath&) = delete;
    VideoPath& operator=(const VideoPath&) = delete;

    // The stream to open, while the streams are gone through.
    void Select(int stream_index) { index_ = stream_index; }
    // The stream index, -1 while none is selected or after its open failed.
    int Index() const { return index_; }
    // The stream whose codec was opened, or null.
    AVStream* Stream() const { return stream_; }
    // The host's STREAM_CMD_SET_DECODE_THREADS value, for the open; 1
    // until it is given.
    void SetDecodeThreads(int threads) { decode_threads_ = threads; }
    // Opens the codec of the selected stream and checks what it decodes; a
    // failure forgets the index (the codec stays until CloseCodec).
    int32_t Open(AVStream* stream, bool wait_for_key_frame);
    // Gives up a stream whose open failed: its codec, its index and the stream.
    void Drop();
    // The opened stream is a cover or thumbnail (an attached picture).
    bool IsCover() const;
    // A cover beside sound is delivered at the sound's time, not its own.
    void TakeSoundTimes(bool take) { sound_times_ = take; }
    // True when this path held the codec of the stream and has closed it.
    bool CloseCodec(int stream_index);
    // A new converter at the coded size; false without memory. None without
    // an open video stream.
    bool StartConverter();
    // The converter, or null; the host's output settings go to it.
    CVDConvert* Converter() const { return converter_.get(); }
    // 100 ns per tick and per picture; -1 and 0 before the open.
    double Factor() const { return factor_; }
    double FrameDuration() const { return frame_duration_; }
    bool WaitsForKeyFrame() const { return wait_key_frame_; }
    // The video stream as the host's video component.
    int32_t Describe(StreamInfo* info);

    // Records the value of a type (ADJUST_*) and hands it to the adjustment.
    void SetPictureAdjust(int32_t type, int32_t value);
    // Any recorded value is not 0.
    bool AdjustActive() const;
    // The recorded values: brightness, contrast, saturation, hue.
    const int32_t* AdjustValues() const { return adjust_values_; }
    const CPictureAdjust* Adjust() const { return adjust_.get(); }

    // Each fills the record's payload, times and key flag: 0 with a sample,
    // 1 with no picture to deliver, or a failure (the packet is dropped
    // either way). The key flag is set as soon as a picture is out, even
    // when it is not delivered.
    int32_t Decode(const AVPacket* packet, CDTSProcess* dts, SampleRecord* record);
    // A picture that waits in the decoder (a second picture of one packet,
    // a packet kept after EAGAIN, the drain at the end).
    int32_t TakeWaitingFrame(CDTSProcess* dts, SampleRecord* record);
    // After the end of the source: what the codec still holds.
    int32_t Drain(CDTSProcess* dts, SampleRecord* record);
    // Forgets the pictures that wait and a packet kept for sending.
    void Flush();

    // The codec in use and what a fault abandons, for the tests.
    AVCodecContext* Codec() const { return index_ >= 0 ? codec_.get() : nullptr; }
    AVFrame* Frame() const { return frame_.get(); }

private:
    struct PlaneCopy {
        std::vector<uint8_t> buffer;
        int pitch = 0;
        int height = 0;
        int length = 0;
    };

    int32_t SetUpStream(AVStream* stream, const AVCodecContext* codec, bool wait_for_key_frame);
    // Key-frame start, height follow-up, adjustment, conversion and time of
    // the picture in frame_.
    int32_t DeliverPicture(int64_t dts_ticks, int64_t duration_ticks, CDTSProcess* dts,
                           SampleRecord* record);
    // The frame's planes as 8-bit 4:2:0, converted first when they are not.
    bool AsI420(const AVFrame* frame, I420Picture* picture);
    // i420_frame_ at the size given; false without memory.
    bool KeepI420Frame(int width, int height);
    // A picture that came without a packet of its own: the decoder's best
    // time stamp and duration for it, in stream ticks.
    void FrameTime(const AVFrame* frame, int64_t* dts_out, int64_t* duration_out) const;
    void UpdateActualHeight(int coded_height);
    bool CopyPictureForAdjust(const I420Picture& picture, int picture_height);
    // A codec that faulted is never touched again, nor the frame it wrote.
    void AbandonCodec();
    // The decoder took a packet: with frame threads its picture comes later.
    void NoteSent(int64_t dts_ticks, int64_t duration_ticks);

    int* fault_slot_;
    int decode_threads_ = 1;
    // The codec's threads hold pictures back: FFmpeg's frame threads, or a
    // decoder's own.
    bool pictures_come_late_ = false;
    FrameThreadTimes frame_thread_times_;
    int index_ = -1;
    AVStream* stream_ = nullptr;
    CodecContextPtr codec_;
    int32_t height_ = 0;  // lowered when the pictures shrink
    double factor_ = -1.0;
    double frame_duration_ = 0.0;
    bool wait_key_frame_ = false;
    bool key_frame_found_ = false;
    bool sound_times_ = false;  // a cover beside sound
    std::unique_ptr<CVDConvert> converter_;
    std::unique_ptr<CPictureAdjust> adjust_;
    int32_t adjust_values_[4] = {};  // brightness, contrast, saturation, hue
    PlaneCopy plane_copies_[3];      // Y, U, V
    I420Picture adjusted_picture_ = {};
    FramePtr frame_;  // the last picture received
    DecodeLoop loop_;
    SwsPtr scaler_;        // pictures that are not 8-bit 4:2:0 planar, to I420
    FramePtr i420_frame_;  // what the scaler writes
    // A 10-bit 4:2:0 frame's planes, as the converter reads them.
    TenBitPicture ten_bit_picture_ = {};
};
