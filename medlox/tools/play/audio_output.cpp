// SPDX-License-Identifier: LGPL-2.1-or-later
#include "audio_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

int64_t SteadyTicks() {
    using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;
    return std::chrono::duration_cast<Ticks>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {

// Frames per device buffer: 20 ms, so that the clock moves in small steps
// and the device rarely runs dry. A whole number of milliseconds also keeps
// SDL's timed drivers (disk, dummy) at the true rate.
Uint16 BufferFrames(int rate) { return static_cast<Uint16>(std::clamp(rate / 50, 64, 8192)); }

// The sound back ends SDL tries in turn print their own complaints on
// stderr (ALSA without a sound card); the caller's one line says what
// matters. Nothing else runs while this is in place.
class QuietStderr {
public:
    QuietStderr() : saved_(dup(STDERR_FILENO)) {
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) {
            dup2(null, STDERR_FILENO);
        }
        if (null >= 0) {
            close(null);
        }
    }
    ~QuietStderr() {
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_;
};

}  // namespace

AudioOutput::AudioOutput(const PcmFormat& format)
    : system_(SDL_INIT_AUDIO), format_(format), queue_(format) {}

std::unique_ptr<AudioOutput> AudioOutput::Open(const PcmFormat& format, std::string* error) {
    QuietStderr quiet;
    std::unique_ptr<AudioOutput> output(new AudioOutput(format));
    if (!output->system_.ok()) {
        *error = SDL_GetError();
        return nullptr;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = format.rate;
    wanted.format = AUDIO_S16LSB;
    wanted.channels = static_cast<Uint8>(format.channels);
    wanted.samples = BufferFrames(format.rate);
    wanted.callback = &AudioOutput::Fill;
    wanted.userdata = output.get();
    SDL_AudioSpec obtained{};
    // No changes allowed: SDL converts to what the hardware takes, so the
    // callback always sees the source's format.
    output->device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (output->device_ == 0) {
        *error = SDL_GetError();
        return nullptr;
    }
    output->latency_ =
        format.TicksOf(static_cast<uint64_t>(obtained.samples) * format.bytes_per_frame());
    return output;
}

AudioOutput::~AudioOutput() {
    // Waits for a running callback; it must not find the lock taken here.
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);
    }
}

void SDLCALL AudioOutput::Fill(void* self, Uint8* stream, int length) {
    auto* output = static_cast<AudioOutput*>(self);
    int64_t now = SteadyTicks();
    std::lock_guard<std::mutex> lock(output->mutex_);
    int64_t position = 0;
    if (output->queue_.Pull(stream, static_cast<size_t>(length), &position) > 0) {
        output->clock_.Sync(position - output->latency_, now);
    }
}

void AudioOutput::Convert(const PcmFormat& format, const uint8_t* pcm, size_t bytes) {
    converted_.clear();
    if (!converter_ || converter_from_ != format) {
        converter_.reset(SDL_NewAudioStream(AUDIO_S16LSB, static_cast<Uint8>(format.channels),
                                            format.rate, AUDIO_S16LSB,
                                            static_cast<Uint8>(format_.channels), format_.rate));
        converter_from_ = format;
    }
    if (!converter_ || SDL_AudioStreamPut(converter_.get(), pcm, static_cast<int>(bytes)) != 0) {
        return;
    }
    int available = SDL_AudioStreamAvailable(converter_.get());
    if (available <= 0) {
        return;
    }
    converted_.resize(static_cast<size_t>(available));
    int got = SDL_AudioStreamGet(converter_.get(), converted_.data(), available);
    converted_.resize(got > 0 ? static_cast<size_t>(got) : 0);
}

void AudioOutput::Push(uint64_t generation, const PcmFormat& format, int64_t position,
                       const uint8_t* pcm, size_t bytes) {
    if (format != format_) {
        Convert(format, pcm, bytes);
        pcm = converted_.data();
        bytes = converted_.size();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (generation == generation_) {
        queue_.Push(position, pcm, bytes);
    }
}

void AudioOutput::Restart(uint64_t generation) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        generation_ = generation;
        queue_.Clear();
        clock_.Reset();
        started_ = false;
    }
    SDL_PauseAudioDevice(device_, 1);
}

void AudioOutput::Start(int64_t position, int64_t now) {
    bool run = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.StartAt(position);
        // What the device takes first is heard one buffer later.
        clock_.Start(position - latency_, now);
        started_ = true;
        run = !paused_;
    }
    SDL_PauseAudioDevice(device_, run ? 0 : 1);
}

void AudioOutput::SetPaused(bool paused, int64_t now) {
    bool run = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        paused_ = paused;
        clock_.SetPaused(paused, now);
        run = started_ && !paused;
    }
    SDL_PauseAudioDevice(device_, run ? 0 : 1);
}

int64_t AudioOutput::ClockNow(int64_t now) {
    std::lock_guard<std::mutex> lock(mutex_);
    return clock_.Now(now);
}

bool AudioOutput::clock_started() {
    std::lock_guard<std::mutex> lock(mutex_);
    return clock_.started();
}

int64_t AudioOutput::queued_ticks() {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.queued_ticks();
}

std::optional<int64_t> AudioOutput::next_position() {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.next_position();
}
