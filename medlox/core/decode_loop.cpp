// SPDX-License-Identifier: LGPL-2.1-or-later
// The send, receive, EAGAIN and drain rules of one codec, the same for
// audio and video.

#include "core/decode_loop.h"

#include "access/ffmpeg_wrapper.h"
#include "medlox/decoder.h"

// Drives one codec through guarded calls that send and receive in one go. Send makes the call that
// fits the medium; Next and SendDrain build on it, sharing a kept packet, a waiting flag and a
// drain flag, which Flush clears together.
DecodeLoop::DecodeLoop(Medium medium, int* fault_slot) : medium_(medium), fault_slot_(fault_slot) {}

DecodeLoop::Step DecodeLoop::Send(AVCodecContext* codec, AVFrame* frame, const AVPacket* packet) {
    Step step;
    int got = 0;
    if (medium_ == Medium::kAudio) {
        step.result =
            CFFMPEGWrapper::TRY_avcodec_decode_audio2(codec, frame, &got, packet, fault_slot_);
        step.faulted = step.result == MEDLOX_E_FAULT_DECODE_AUDIO;
    } else {
        step.result =
            CFFMPEGWrapper::TRY_avcodec_decode_video(codec, frame, &got, packet, fault_slot_);
        step.faulted = step.result == MEDLOX_E_FAULT_DECODE_VIDEO;
    }
    step.got = got != 0;
    return step;
}

bool DecodeLoop::Keep(const AVPacket& packet) {
    PacketPtr kept(av_packet_alloc());
    // The new reference lets the caller free its own packet; on failure an earlier kept packet
    // stays in place.
    if (!kept || av_packet_ref(kept.get(), &packet) < 0) return false;
    kept_packet_ = std::move(kept);
    return true;
}

DecodeLoop::Step DecodeLoop::Next(AVCodecContext* codec, AVFrame* frame) {
    Step step = Send(codec, frame, nullptr);
    if (!step.got && !step.faulted && kept_packet_) {
        // Everything ready is out: the kept packet goes in now.
        PacketPtr kept = std::move(kept_packet_);
        // The member is already empty, so the packet is sent at most once, even when this call
        // fails.
        step = Send(codec, frame, kept.get());
        step.sent_kept = true;
        step.kept_dts = kept->dts;
        step.kept_duration = kept->duration;
    }
    // A frame leaves the flag as it was, so the caller can ask Next again.
    if (step.faulted || !step.got) frames_waiting_ = false;
    return step;
}

bool DecodeLoop::SendDrain(AVCodecContext* codec, AVFrame* frame, Step* step) {
    if (drain_sent_) return false;
    PacketPtr drain(av_packet_alloc());
    if (!drain) return false;
    // Set after the allocation, so that a failure there can be retried, but before the send, so
    // that a failed drain is not repeated until Flush.
    drain_sent_ = true;
    *step = Send(codec, frame, drain.get());
    return true;
}

void DecodeLoop::Flush(AVCodecContext* codec, int line) {
    if (codec != nullptr) TRY_avcodec_flush_buffers(codec, line, fault_slot_);
    kept_packet_.reset();
    frames_waiting_ = false;
    drain_sent_ = false;
}
