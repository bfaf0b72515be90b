// SPDX-License-Identifier: LGPL-2.1-or-later
#include "av_timing.h"

#include <algorithm>

// Chooses when a picture is shown, places samples on the source's time line after a seek, and fits
// a picture into an output. A seek phase goes from StartSeekPhase through NoteSample to EndPhase,
// and origin_ is final only after that.
PictureDecision DecidePicture(int64_t picture, std::optional<int64_t> next, int64_t clock) {
    if (picture - clock > kEarlyTolerance) {
        return {PictureAction::kWait, picture - clock};
    }
    // With the clock at 1000000 and the next picture at 1015000, the difference of 15000 is within
    // tolerance, so this one is dropped.
    if (next && *next - clock <= kEarlyTolerance) {
        return {PictureAction::kDrop};
    }
    return {PictureAction::kShow};
}

void SamplePositioner::StartSeekPhase(int64_t position, bool has_video, bool has_audio) {
    seek_position_ = position;
    running_ = has_video || has_audio;
    waiting_video_ = has_video;
    waiting_audio_ = has_audio;
    // With no component to wait for, no sample could complete the phase, so the origin is set at
    // once.
    if (!running_) {
        origin_ = position;
    }
}

void SamplePositioner::CancelPhase() { running_ = false; }

bool SamplePositioner::NoteSample(bool video) {
    if (!running_) {
        return false;
    }
    (video ? waiting_video_ : waiting_audio_) = false;
    return !waiting_video_ && !waiting_audio_;
}

void SamplePositioner::EndPhase(int64_t sync_offset) {
    running_ = false;
    origin_ = seek_position_ + sync_offset;
}

PictureRect FitPicture(int picture_w, int picture_h, int out_w, int out_h) {
    if (picture_w <= 0 || picture_h <= 0 || out_w <= 0 || out_h <= 0) {
        return {0, 0, std::max(out_w, 0), std::max(out_h, 0)};
    }
    // Cross-multiplied in 64 bits: which side limits the picture.
    int w = out_w;
    int h = out_h;
    // A 1920x1080 picture in 1000x1000 is limited by width: h rounds to 563 and y becomes 218.
    if (static_cast<int64_t>(out_w) * picture_h > static_cast<int64_t>(out_h) * picture_w) {
        w = static_cast<int>((static_cast<int64_t>(out_h) * picture_w + picture_h / 2) / picture_h);
    } else {
        h = static_cast<int>((static_cast<int64_t>(out_w) * picture_h + picture_w / 2) / picture_w);
    }
    w = std::max(w, 1);
    h = std::max(h, 1);
    return {(out_w - w) / 2, (out_h - h) / 2, w, h};
}
