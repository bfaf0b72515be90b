// SPDX-License-Identifier: LGPL-2.1-or-later
#include "master_clock.h"

#include <algorithm>

// Two kinds of master clock sit behind one interface. With a sound device, every call goes to the
// AudioOutput, whose clock and queue decide where playback is; without one, a PlaybackClock is
// driven directly and no next sound position is ever given. ChooseMasterClock picks between them.
void AudioDeviceClock::Restart(uint64_t generation) { audio_.Restart(generation); }

void AudioDeviceClock::Start(int64_t position, int64_t now) { audio_.Start(position, now); }

void AudioDeviceClock::SetPaused(bool paused, int64_t now) { audio_.SetPaused(paused, now); }

bool AudioDeviceClock::started() { return audio_.clock_started(); }

int64_t AudioDeviceClock::Now(int64_t now) { return audio_.ClockNow(now); }

std::optional<int64_t> AudioDeviceClock::next_sound_position() { return audio_.next_position(); }

bool AudioDeviceClock::PlayedTo(int64_t picture_end, int64_t now) {
    // The device plays what it has taken one buffer later.
    if (audio_.queued_ticks() > 0) {
        return false;
    }
    // Sound may end after the last picture. With pictures ending at 50,000,000 ticks and the next
    // sound due at 52,000,000, playback ends at 52,000,000, or 5.2 s.
    int64_t end = std::max(picture_end, audio_.next_position().value_or(0));
    return Now(now) >= end;
}

void SystemClock::Restart(uint64_t /*generation*/) { clock_.Reset(); }

void SystemClock::Start(int64_t position, int64_t now) { clock_.Start(position, now); }

void SystemClock::SetPaused(bool paused, int64_t now) { clock_.SetPaused(paused, now); }

bool SystemClock::started() { return clock_.started(); }

int64_t SystemClock::Now(int64_t now) { return clock_.Now(now); }

std::optional<int64_t> SystemClock::next_sound_position() { return std::nullopt; }

bool SystemClock::PlayedTo(int64_t picture_end, int64_t now) { return Now(now) >= picture_end; }

std::unique_ptr<MasterClock> ChooseMasterClock(AudioOutput* audio) {
    if (audio != nullptr) {
        // The clock keeps only a reference, so the AudioOutput must outlive it.
        return std::make_unique<AudioDeviceClock>(*audio);
    }
    return std::make_unique<SystemClock>();
}
