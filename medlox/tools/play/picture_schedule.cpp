// SPDX-License-Identifier: LGPL-2.1-or-later
#include "picture_schedule.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

#include "audio_output.h"
#include "av_timing.h"
#include "output_file.h"
#include "source.h"

namespace {

constexpr int64_t kTicksPerMs = 10000;
// What a picture's way to the screen may be allowed for at most.
constexpr int64_t kMostPresentTime = 1000000;  // 100 ms

}  // namespace

int64_t PictureSchedule::ShowDue(SampleReader& reader, MasterClock& clock, bool prerolling,
                                 bool paused, int64_t now, const ShowPicture& show) {
    for (;;) {
        ReaderState state = reader.State();
        if (!state.first_picture) {
            return kIdleWait;
        }
        if (paused && !shown_at_place_) {
            if (std::optional<QueuedPicture> picture = reader.TakePicture()) {
                Show(std::move(*picture), false, clock, show);
            }
            return kIdleWait;
        }
        if (prerolling) {
            return kIdleWait;
        }
        // Judged at the time the picture would reach the screen.
        int64_t clock_now = clock.Now(now);
        PictureDecision decision =
            DecidePicture(*state.first_picture, state.second_picture, clock_now + present_time_);
        if (decision.action == PictureAction::kWait) {
            return decision.wait;
        }
        std::optional<QueuedPicture> picture = reader.TakePicture();
        if (!picture) {
            return kIdleWait;
        }
        if (decision.action == PictureAction::kDrop) {
            ++pictures_dropped_;
            if (keep_log_) {
                log_.push_back({picture->position, clock_now, false});
            }
            continue;
        }
        Show(std::move(*picture), true, clock, show);
        return 0;
    }
}

void PictureSchedule::Show(QueuedPicture picture, bool timed, MasterClock& clock,
                           const ShowPicture& show) {
    int64_t began = SteadyTicks();
    shown_position_ = picture.position;
    shown_end_ = picture.position + std::max<int64_t>(picture.duration, 0);
    shown_at_place_ = true;
    show(std::move(picture.sample));
    ++pictures_shown_;
    NotePresentTime(SteadyTicks() - began);
    if (timed && keep_log_) {
        // The clock when the picture is on screen, after the present.
        log_.push_back({shown_position_, clock.Now(SteadyTicks()), true});
    }
}

void PictureSchedule::NotePresentTime(int64_t took) {
    // The lower third of the last few: a slow one now and then (the first
    // present, the machine busy) must not make the next pictures early.
    size_t slot = present_count_ % recent_present_times_.size();
    recent_present_times_[slot] = std::clamp<int64_t>(took, 0, kMostPresentTime);
    ++present_count_;
    size_t known = std::min<size_t>(present_count_, recent_present_times_.size());
    std::array<int64_t, 8> sorted = recent_present_times_;
    std::sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(known));
    present_time_ = sorted[known / 3];
}

void PictureSchedule::WriteLog(const std::string& path) const {
    OutputFile file(path);
    file.WriteText("position_s,clock_s,drift_ms,picture\n");
    for (const LogEntry& entry : log_) {
        char line[128];
        std::snprintf(line, sizeof line, "%.4f,%.4f,%.2f,%s\n", Seconds(entry.position),
                      Seconds(entry.clock),
                      static_cast<double>(entry.position - entry.clock) / kTicksPerMs,
                      entry.shown ? "shown" : "dropped");
        file.WriteText(line);
    }
    file.Close();
}
