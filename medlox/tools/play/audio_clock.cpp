// SPDX-License-Identifier: LGPL-2.1-or-later
#include "audio_clock.h"

#include <algorithm>
#include <cstring>

namespace {

// Keeps PCM on a time line counted in 100-ns ticks and runs a playback clock between sync points.
// Push places samples against the end of the line and Pull takes bytes from its front; both work
// out positions from origin_ and a running byte total, so rounding does not add up from chunk to
// chunk. Nothing here locks or reads the system's time: callers pass `now` and must serialise
// calls from different threads.
constexpr int64_t kTicksPerSecond = 10000000;

}  // namespace

int64_t PcmFormat::TicksOf(uint64_t bytes) const {
    uint64_t byte_rate = static_cast<uint64_t>(rate) * bytes_per_frame();
    // A format without channels or rate has no play time. At 48000 Hz stereo the byte rate is
    // 192000, so 288000 bytes give 10000000 + 5000000 ticks, or 1.5 s.
    if (byte_rate == 0) {
        return 0;
    }
    // Seconds and the rest apart, so that days of sound do not overflow.
    return static_cast<int64_t>(bytes / byte_rate * kTicksPerSecond +
                                bytes % byte_rate * kTicksPerSecond / byte_rate);
}

uint64_t PcmFormat::BytesOf(int64_t ticks) const {
    if (ticks <= 0) {
        return 0;
    }
    auto t = static_cast<uint64_t>(ticks);
    auto r = static_cast<uint64_t>(rate);
    // Rounds down to whole frames, so silence and cuts never split a frame. At 48000 Hz stereo,
    // 400000 ticks are 1920 frames, or 7680 bytes.
    uint64_t frames = t / kTicksPerSecond * r + t % kTicksPerSecond * r / kTicksPerSecond;
    return frames * bytes_per_frame();
}

void AudioQueue::Clear() {
    chunks_.clear();
    front_offset_ = 0;
    queued_bytes_ = 0;
    origin_.reset();
    pulled_bytes_ = 0;
}

// Needs origin_ to be set; Push checks that first.
int64_t AudioQueue::EndPosition() const {
    return *origin_ + format_.TicksOf(pulled_bytes_ + queued_bytes_);
}

void AudioQueue::Push(int64_t position, const uint8_t* pcm, size_t bytes) {
    bytes -= bytes % format_.bytes_per_frame();
    if (bytes == 0) {
        return;
    }
    if (!origin_) {
        origin_ = position;
        pulled_bytes_ = 0;
        Append(pcm, bytes);
        return;
    }
    int64_t gap = position - EndPosition();
    // On a jump the queued PCM stays and no silence is added; only the origin moves. With 10 s
    // counted from origin 0, a sample at 20 s moves the origin to 10 s.
    if (gap > kJumpLimit || gap < -kJumpLimit) {
        // A new time line that ends where this sample ends.
        origin_ = position - format_.TicksOf(pulled_bytes_ + queued_bytes_);
    } else if (gap > kTolerance) {
        AppendSilence(format_.BytesOf(gap));
    } else if (gap < -kTolerance) {
        // A sample that lies wholly inside the queued sound is cut to nothing, and Append then
        // ignores it.
        auto cut = static_cast<size_t>(std::min<uint64_t>(bytes, format_.BytesOf(-gap)));
        pcm += cut;
        bytes -= cut;
    }
    Append(pcm, bytes);
}

void AudioQueue::StartAt(int64_t position) {
    if (!origin_) {
        origin_ = position;
        pulled_bytes_ = 0;
        return;
    }
    // Once bytes have been pulled, the line can no longer grow at its front.
    if (pulled_bytes_ > 0 || position >= *origin_) {
        return;
    }
    uint64_t silence = format_.BytesOf(*origin_ - position);
    if (silence == 0) {
        return;
    }
    // Inserted in front of the unread part of the first chunk.
    std::vector<uint8_t> chunk(static_cast<size_t>(silence), 0);
    if (!chunks_.empty()) {
        std::vector<uint8_t>& front = chunks_.front();
        chunk.insert(chunk.end(), front.begin() + static_cast<std::ptrdiff_t>(front_offset_),
                     front.end());
        chunks_.pop_front();
    }
    chunks_.push_front(std::move(chunk));
    front_offset_ = 0;
    queued_bytes_ += silence;
    *origin_ -= format_.TicksOf(silence);
}

size_t AudioQueue::Pull(uint8_t* out, size_t bytes, int64_t* position) {
    size_t taken = static_cast<size_t>(std::min<uint64_t>(bytes, queued_bytes_));
    // Must come before pulled_bytes_ advances, or the position would be that of the end of this
    // read.
    if (taken > 0) {
        *position = *origin_ + format_.TicksOf(pulled_bytes_);
    }
    size_t done = 0;
    while (done < taken) {
        std::vector<uint8_t>& front = chunks_.front();
        size_t part = std::min(taken - done, front.size() - front_offset_);
        std::memcpy(out + done, front.data() + front_offset_, part);
        done += part;
        front_offset_ += part;
        if (front_offset_ == front.size()) {
            chunks_.pop_front();
            front_offset_ = 0;
        }
    }
    pulled_bytes_ += taken;
    queued_bytes_ -= taken;
    // The padding is not counted in pulled_bytes_, so after a shortage the next PCM keeps its
    // position on the line.
    std::memset(out + taken, 0, bytes - taken);
    return taken;
}

std::optional<int64_t> AudioQueue::next_position() const {
    if (!origin_) {
        return std::nullopt;
    }
    return *origin_ + format_.TicksOf(pulled_bytes_);
}

void AudioQueue::Append(const uint8_t* pcm, size_t bytes) {
    if (bytes == 0) {
        return;
    }
    chunks_.emplace_back(pcm, pcm + bytes);
    queued_bytes_ += bytes;
}

void AudioQueue::AppendSilence(uint64_t bytes) {
    if (bytes == 0) {
        return;
    }
    chunks_.emplace_back(static_cast<size_t>(bytes), 0);
    queued_bytes_ += bytes;
}

void PlaybackClock::Reset() {
    // paused_ survives a reset, so a clock started while paused holds its position until it is
    // resumed.
    started_ = false;
    position_ = 0;
    anchor_ = 0;
}

void PlaybackClock::Start(int64_t position, int64_t now) {
    started_ = true;
    position_ = position;
    anchor_ = now;
}

void PlaybackClock::Sync(int64_t position, int64_t now) {
    if (!started_ || paused_) {
        return;
    }
    position_ = position;
    anchor_ = now;
}

void PlaybackClock::SetPaused(bool paused, int64_t now) {
    if (paused == paused_) {
        return;
    }
    // Now() has to run before anchor_ and paused_ change. Started at position 0 and time 100, a
    // pause at 600 stores 500; after resuming at 900, time 1000 gives 600.
    position_ = Now(now);
    anchor_ = now;
    paused_ = paused;
}

int64_t PlaybackClock::Now(int64_t now) const {
    if (!started_ || paused_) {
        return position_;
    }
    return position_ + (now - anchor_);
}
