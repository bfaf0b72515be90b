// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

// The sound device of the player window: SDL's default audio device, fed
// from an AudioQueue by SDL's callback, and the master clock it drives.
// The reader thread pushes PCM, the window thread steers; the callback runs
// on SDL's audio thread. SDL's device calls are never made under the lock
// the callback takes.

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio_clock.h"
#include "sdl_handles.h"

// The steady clock in 100-ns units, the `now` of PlaybackClock.
int64_t SteadyTicks();

class AudioOutput {
public:
    // Starts SDL's audio and opens the default device for `format`, paused.
    // Null, with *error saying why, when there is none.
    static std::unique_ptr<AudioOutput> Open(const PcmFormat& format, std::string* error);
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Reader thread: PCM in `format` (converted when it is not the
    // device's, as after a change of audio track) that plays at
    // `position`. Dropped unless `generation` is the current one.
    void Push(uint64_t generation, const PcmFormat& format, int64_t position, const uint8_t* pcm,
              size_t bytes);

    // Window thread. Restart empties the queue and stops the device and
    // the clock for a new generation; Start plays from `position`, with
    // silence up to the first PCM when that begins later.
    void Restart(uint64_t generation);
    void Start(int64_t position, int64_t now);
    void SetPaused(bool paused, int64_t now);
    int64_t ClockNow(int64_t now);
    bool clock_started();
    int64_t queued_ticks();
    // Where the next PCM queued plays; nothing before the first Push.
    std::optional<int64_t> next_position();
    // The device's buffer: how long PCM takes from the callback to the ear.
    int64_t latency() const { return latency_; }

private:
    AudioOutput(const PcmFormat& format);
    static void SDLCALL Fill(void* self, Uint8* stream, int length);
    void Convert(const PcmFormat& format, const uint8_t* pcm, size_t bytes);

    SdlSubsystem system_;
    PcmFormat format_;  // the device's
    SDL_AudioDeviceID device_ = 0;
    int64_t latency_ = 0;

    std::mutex mutex_;  // the queue, the clock and the flags below
    AudioQueue queue_;
    PlaybackClock clock_;
    uint64_t generation_ = 0;
    bool started_ = false;
    bool paused_ = false;

    // Reader thread only: the converter from another track's format.
    SdlAudioStreamPtr converter_;
    PcmFormat converter_from_;
    std::vector<uint8_t> converted_;
};
