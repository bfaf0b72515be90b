// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

// The timing rules of the player window, apart from SDL so that they can be
// tested alone: when a picture goes on screen, where a sample sits on the
// source's time line, and where the picture goes in the window.
//
// Times are 100-ns counts on the source's time line, where 0 is the start
// of the source (GetStartPos).

#include <cstdint>
#include <optional>

enum class PictureAction { kShow, kDrop, kWait };

struct PictureDecision {
    PictureAction action;
    int64_t wait = 0;  // kWait: ticks until the picture is due
};

// A picture this close to its time is shown now rather than waited for.
constexpr int64_t kEarlyTolerance = 20000;  // 2 ms

// picture: the time of the oldest picture queued; next: the time of the one
// after it, when it is decoded already; clock: the master clock now.
// An early picture waits. A due picture is shown, unless the next one is
// due too: then its time on screen is over before it began, and it is
// dropped.
PictureDecision DecidePicture(int64_t picture, std::optional<int64_t> next, int64_t clock);

// Where the samples of the current sync phase sit. After opening, sample
// times count from the start of the source. After a seek they count from
// the requested position moved by the sync offset, and that offset is final
// only once every component has delivered a sample (the decoder measures it
// while the phase runs): until then the samples are held and not placed.
class SamplePositioner {
public:
    // A seek to `position` was recorded with StreamSeek; the phase runs
    // until each component present has delivered a sample.
    void StartSeekPhase(int64_t position, bool has_video, bool has_audio);
    // The seek failed: sample times go on from the old origin.
    void CancelPhase();
    // Notes a sample delivered while the phase runs; true when it was the
    // last one the phase waited for.
    bool NoteSample(bool video);
    // Ends the phase with the offset GetSyncOffset gives now.
    void EndPhase(int64_t sync_offset);

    bool phase_running() const { return running_; }
    // The position on the source's time line of a sample of the current phase.
    int64_t Position(int64_t stime) const { return origin_ + stime; }
    int64_t origin() const { return origin_; }

private:
    int64_t origin_ = 0;
    int64_t seek_position_ = 0;
    bool running_ = false;
    bool waiting_video_ = false;
    bool waiting_audio_ = false;
};

struct PictureRect {
    int x;
    int y;
    int w;
    int h;
};

// The largest rectangle with the picture's aspect ratio (square pixels)
// centred in an output of out_w x out_h.
PictureRect FitPicture(int picture_w, int picture_h, int out_w, int out_h);
