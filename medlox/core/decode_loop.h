// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <cstdint>

#include "core/ffmpeg_objects.h"

// One codec's way from packets to frames: the guarded send and receive, a
// packet the decoder could not take yet (EAGAIN) kept until the frames
// before it are out, the drain at the end of the source, and the flush.
// The path that owns the codec decides what a frame becomes and gives up a
// codec that faulted. The audio path puts every frame of a packet into one
// sample, so after EAGAIN it takes the ready frames and sends the packet
// again at once; the video path hands out one picture per call, so it keeps
// the packet (Keep) and Next sends it when the ready pictures are out. Used
// under the decoder lock.
class DecodeLoop {
public:
    // Which guarded call decodes (its name and fault code are the medium's).
    enum class Medium { kAudio, kVideo };

    // What one guarded call gave.
    struct Step {
        int result = 0;             // the packet's size, 0, or FFmpeg's error
        bool got = false;           // a frame is in the frame given
        bool faulted = false;       // the codec faulted: it must never be touched again
        bool sent_kept = false;     // the step sent the kept packet
        int64_t kept_dts = 0;       // with sent_kept: the kept packet's time stamp
        int64_t kept_duration = 0;  // and duration, in stream ticks
    };

    // The guarded calls store their fault code in *fault_slot.
    DecodeLoop(Medium medium, int* fault_slot);
    DecodeLoop(const DecodeLoop&) = delete;
    DecodeLoop& operator=(const DecodeLoop&) = delete;

    // Sends a packet (null: only takes a frame) and takes a frame if one is
    // ready.
    Step Send(AVCodecContext* codec, AVFrame* frame, const AVPacket* packet);
    // Keeps a packet the decoder answered EAGAIN to, to be sent by Next once
    // the frames before it are out; false without memory.
    bool Keep(const AVPacket& packet);
    // Marks that the decoder may hold more ready frames (or a kept packet).
    void ExpectFrames() { frames_waiting_ = true; }
    bool FramesWaiting() const { return frames_waiting_; }
    // Nothing more is taken until a packet goes in again.
    void StopWaiting() { frames_waiting_ = false; }
    // The next frame that waits: one the decoder has ready, else the one the
    // kept packet completes. Waiting ends when neither gives a frame, and
    // after a fault.
    Step Next(AVCodecContext* codec, AVFrame* frame);
    // Once after the end of the source: a packet without data asks the
    // decoder for everything it still holds. False when the drain was sent
    // already or there is no memory for its packet; else *step is its result.
    bool SendDrain(AVCodecContext* codec, AVFrame* frame, Step* step);
    // Forgets what waits: the decoder's frames (flushed through the guarded
    // call, its fault reported with line), the kept packet and the drain.
    void Flush(AVCodecContext* codec, int line);

private:
    Medium medium_;
    int* fault_slot_;
    PacketPtr kept_packet_;        // a packet the decoder could not take yet
    bool frames_waiting_ = false;  // the decoder may hold more ready frames
    bool drain_sent_ = false;
};
