// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

// The sound on one continuous time line, and the master clock it drives.
// Apart from SDL so that it can be tested alone; the sound device's side is
// audio_output.h. Times are 100-ns counts on the source's time line.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

// Interleaved signed 16-bit PCM.
struct PcmFormat {
    int channels = 0;
    int rate = 0;

    size_t bytes_per_frame() const { return 2 * static_cast<size_t>(channels); }
    // The play time of `bytes` whole bytes of it, and the whole frames that
    // play in `ticks` (as bytes).
    int64_t TicksOf(uint64_t bytes) const;
    uint64_t BytesOf(int64_t ticks) const;
    bool operator==(const PcmFormat& other) const {
        return channels == other.channels && rate == other.rate;
    }
    bool operator!=(const PcmFormat& other) const { return !(*this == other); }
};

// PCM queued for the sound device, so that byte n always plays at
// start + n / byte rate. Samples arrive with their positions: a gap before
// one is filled with silence, an overlap is cut from its front. Small
// differences are the timestamps' rounding and stay as they are; a jump of
// more than kJumpLimit starts the time line again at the new position.
class AudioQueue {
public:
    static constexpr int64_t kTolerance = 400000;    // 40 ms
    static constexpr int64_t kJumpLimit = 50000000;  // 5 s

    explicit AudioQueue(PcmFormat format) : format_(format) {}

    // Empties the queue; the next Push or StartAt sets the time line.
    void Clear();
    // Appends PCM that plays at `position`.
    void Push(int64_t position, const uint8_t* pcm, size_t bytes);
    // Starts the time line at `position`, with silence in front of the PCM
    // queued when it begins later.
    void StartAt(int64_t position);
    // Fills `out` with up to `bytes` of queued PCM and silence after it.
    // Returns the bytes of queued PCM; *position is where the first of them
    // plays (unchanged when none).
    size_t Pull(uint8_t* out, size_t bytes, int64_t* position);

    // Where the next byte pulled plays; nothing while the line is not set.
    std::optional<int64_t> next_position() const;
    int64_t queued_ticks() const { return format_.TicksOf(queued_bytes_); }
    bool empty() const { return queued_bytes_ == 0; }
    const PcmFormat& format() const { return format_; }

private:
    void Append(const uint8_t* pcm, size_t bytes);
    void AppendSilence(uint64_t bytes);
    int64_t EndPosition() const;

    PcmFormat format_;
    std::deque<std::vector<uint8_t>> chunks_;
    size_t front_offset_ = 0;  // bytes of chunks_.front() already pulled
    uint64_t queued_bytes_ = 0;
    // The time line: byte n after origin_bytes_ plays at origin_ + n / rate.
    std::optional<int64_t> origin_;
    uint64_t pulled_bytes_ = 0;  // since the origin
};

// The master clock: where playback is now. The sound device moves it to
// the position it plays each time it takes PCM; between those times, and
// without sound at all, it runs with the system's clock. `now` is the
// system's steady clock in 100-ns units.
class PlaybackClock {
public:
    // Stopped: started() false until Start.
    void Reset();
    void Start(int64_t position, int64_t now);
    // The device plays `position` at `now`; ignored while paused or stopped.
    void Sync(int64_t position, int64_t now);
    void SetPaused(bool paused, int64_t now);

    bool started() const { return started_; }
    bool paused() const { return paused_; }
    int64_t Now(int64_t now) const;

private:
    bool started_ = false;
    bool paused_ = false;
    int64_t position_ = 0;  // at anchor_
    int64_t anchor_ = 0;
};
