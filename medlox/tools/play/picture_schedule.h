// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

// The player window's picture scheduling: which of the reader's pictures
// goes on screen when against the master clock (DecidePicture), which are
// dropped as late, how long a picture takes to the screen, and what is on
// screen now. With --window-log it records each picture's time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "decoder_handles.h"
#include "master_clock.h"
#include "sample_reader.h"

class PictureSchedule {
public:
    // Puts a picture on screen: uploads, draws and presents it.
    using ShowPicture = std::function<void(SamplePtr picture)>;

    // The longest wait between two looks at the clock.
    static constexpr int64_t kIdleWait = 100000;  // 10 ms

    explicit PictureSchedule(bool keep_log) : keep_log_(keep_log) {}

    // Shows what is due at `now` through `show`, dropping the pictures
    // whose time is over; returns how long until the next picture is due.
    // Paused after a seek, the first picture of the new place shows at once.
    int64_t ShowDue(SampleReader& reader, MasterClock& clock, bool prerolling, bool paused,
                    int64_t now, const ShowPicture& show);
    // A seek: nothing of the new place is on screen yet.
    void NewPlace() { shown_at_place_ = false; }
    // An upload-draw-present that took `took`.
    void NotePresentTime(int64_t took);

    // What a picture's way to the screen is allowed: the lower third of the
    // last few.
    int64_t present_time() const { return present_time_; }
    // A picture of the current place is on screen; where it is and ends.
    bool shown_at_place() const { return shown_at_place_; }
    int64_t shown_position() const { return shown_position_; }
    int64_t shown_end() const { return shown_end_; }
    int64_t pictures_shown() const { return pictures_shown_; }
    int64_t pictures_dropped() const { return pictures_dropped_; }

    // --window-log: one line per picture, shown or dropped.
    void WriteLog(const std::string& path) const;

private:
    void Show(QueuedPicture picture, bool timed, MasterClock& clock, const ShowPicture& show);

    struct LogEntry {
        int64_t position;
        int64_t clock;
        bool shown;
    };

    bool keep_log_;
    int64_t present_time_ = 0;
    std::array<int64_t, 8> recent_present_times_{};
    size_t present_count_ = 0;
    bool shown_at_place_ = false;
    int64_t shown_position_ = 0;
    int64_t shown_end_ = 0;
    int64_t pictures_shown_ = 0;
    int64_t pictures_dropped_ = 0;
    std::vector<LogEntry> log_;
};
