// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

// The master clock of the player window: where playback is now, the time
// every picture is judged against. It is chosen once, when the player
// starts: the sound device's clock when there is a device, else the
// system's. `now` is SteadyTicks(); positions are 100-ns counts on the
// source's time line.

#include <cstdint>
#include <memory>
#include <optional>

#include "audio_clock.h"
#include "audio_output.h"

class MasterClock {
public:
    virtual ~MasterClock() = default;

    // Stopped for a new generation (a seek): the sound device empties its
    // queue and takes only `generation`'s PCM from now on.
    virtual void Restart(uint64_t generation) = 0;
    virtual void Start(int64_t position, int64_t now) = 0;
    virtual void SetPaused(bool paused, int64_t now) = 0;
    virtual bool started() = 0;
    virtual int64_t Now(int64_t now) = 0;
    // Where the next sound queued plays; nothing without sound.
    virtual std::optional<int64_t> next_sound_position() = 0;
    // Everything has played: the pictures, which end at `picture_end`, and
    // the sound given to the device.
    virtual bool PlayedTo(int64_t picture_end, int64_t now) = 0;
};

// The sound device's clock: it moves with the PCM the device plays.
class AudioDeviceClock : public MasterClock {
public:
    explicit AudioDeviceClock(AudioOutput& audio) : audio_(audio) {}

    void Restart(uint64_t generation) override;
    void Start(int64_t position, int64_t now) override;
    void SetPaused(bool paused, int64_t now) override;
    bool started() override;
    int64_t Now(int64_t now) override;
    std::optional<int64_t> next_sound_position() override;
    bool PlayedTo(int64_t picture_end, int64_t now) override;

private:
    AudioOutput& audio_;
};

// The system's clock, for a source without sound or a machine without a
// sound device.
class SystemClock : public MasterClock {
public:
    void Restart(uint64_t generation) override;
    void Start(int64_t position, int64_t now) override;
    void SetPaused(bool paused, int64_t now) override;
    bool started() override;
    int64_t Now(int64_t now) override;
    std::optional<int64_t> next_sound_position() override;
    bool PlayedTo(int64_t picture_end, int64_t now) override;

private:
    PlaybackClock clock_;
};

// The sound device's clock when `audio` is not null, else the system's.
std::unique_ptr<MasterClock> ChooseMasterClock(AudioOutput* audio);
