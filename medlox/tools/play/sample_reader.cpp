// SPDX-License-Identifier: LGPL-2.1-or-later
#include "sample_reader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>

#include "next_frame.h"
#include "play_error.h"

namespace {

// Read-ahead: enough pictures and sound that a slow sample does not show,
// and a bound on both whatever the source's interleaving (for pictures
// also in bytes: 32 RGB32 pictures of 1080p).
constexpr size_t kEnoughPictures = 8;
// Takes effect when the sound is short: reading goes on past kEnoughPictures for more sound, but
// no further than this.
constexpr size_t kMostPictures = 48;
// The constructor divides this by the picture size: 268435456 / 8294400 gives the 32 pictures.
constexpr size_t kMostPictureBytes = 256 << 20;
constexpr int64_t kEnoughSound = 5000000;  // 0.5 s
constexpr int64_t kMostSound = 50000000;   // 5 s
// A sync phase whose other component does not come (the sound ended
// before the seek position) is ended after this many samples.
constexpr size_t kMostHeldSamples = 100;
// Held samples are not seen by QueuesFull, so a phase needs its own bound on the pictures it keeps
// in memory.
constexpr size_t kMostHeldPictures = 16;

std::string PositionText(int64_t ticks) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f s", Seconds(ticks));
    return text;
}

}  // namespace

SampleReader::SampleReader(const Options& options, Source& source, SubtitleWindow* subtitles,
                           AudioOutput* audio, std::function<void()> wake,
                           std::optional<int64_t> start_position)
    : options_(options),
      source_(source),
      subtitles_(subtitles),
      audio_(audio),
      wake_(std::move(wake)) {
    // Positions here count from 0 at the start of the source: DoSeek adds this value and the
    // subtitle cues have it taken off.
    source_.decoder->GetStartPos(&start_position_);
    if (const StreamInfo* info = source_.audio()) {
        pcm_format_ = {OutputChannels(options_, *info), info->nSampleRate};
    }
    most_pictures_ = kMostPictures;
    if (const StreamInfo* info = source_.video()) {
        picture_bytes_ =
            PictureBytes(options_.output_type, static_cast<size_t>(OutputWidth(options_, *info)),
                         static_cast<size_t>(OutputHeight(options_, *info)));
        // Very large pictures still get kEnoughPictures, even beyond the byte bound; with less,
        // QueuesFull would stop the reading before there are enough. The inner max avoids a
        // division by zero.
        most_pictures_ = std::clamp(kMostPictureBytes / std::max<size_t>(picture_bytes_, 1),
                                    kEnoughPictures, kMostPictures);
    }
    audio_track_ = CurrentAudioTrack(source_);
    // Requested before the thread exists, so its first pass seeks before it reads anything.
    if (start_position) {
        Seek(*start_position);
    }
    // Started last, because Run uses the members set up above.
    thread_ = std::thread([this] { Run(); });
}

SampleReader::~SampleReader() {
    bool reading = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // quit_ and reading_ meet under one lock: either ReadOne sees quit_ and makes no call, or
        // the destructor knows that a call is running.
        quit_ = true;
        reading = reading_;
        decoder_deleted_ = reading;
    }
    wakeup_.notify_all();
    if (reading) {
        // The thread stays inside GetNextFrame until the call returns; it
        // touches nothing of ours before it has seen decoder_deleted_.
        pictures_.clear();
        held_.clear();
        // Comes after the two clears, since the queued samples are given back to this decoder by
        // their releaser.
        source_.decoder.reset();
    }
    thread_.join();
}

// Only records the request; the reader thread makes the seek. Raising the generation makes
// whatever is still under way for the old place stale: the methods that publish pictures, cues and
// marks compare theirs with it. A second call before the thread looks replaces the first position.
uint64_t SampleReader::Seek(int64_t position) {
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        generation = ++generation_;
        seek_request_ = position;
        // Emptied at once, so that the caller cannot take a picture of the old place after this
        // returns.
        pictures_.clear();
        cues_.Clear();
        phase_ready_ = false;
        ended_ = false;
    }
    wakeup_.notify_all();
    return generation;
}

void SampleReader::NextAudioTrack() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A flag, not a count: two requests before the thread looks move on by one track.
        audio_track_request_ = true;
    }
    wakeup_.notify_all();
}

ReaderState SampleReader::State() {
    std::lock_guard<std::mutex> lock(mutex_);
    ReaderState state;
    state.phase_ready = phase_ready_;
    // A failure counts as an end too, so that nobody waits for more pictures; failure holds its
    // text.
    state.ended = ended_ || failed_;
    state.failure = failure_;
    state.full = QueuesFull();
    state.pictures = pictures_.size();
    if (!pictures_.empty()) {
        state.first_picture = pictures_[0].position;
    }
    if (pictures_.size() > 1) {
        state.second_picture = pictures_[1].position;
    }
    return state;
}

std::optional<QueuedPicture> SampleReader::TakePicture() {
    std::optional<QueuedPicture> picture;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (pictures_.empty()) {
            return picture;
        }
        picture.emplace(std::move(pictures_.front()));
        pictures_.pop_front();
    }
    // The queue may have room again, so the reader need not sit out its wait.
    wakeup_.notify_all();
    return picture;
}

std::string SampleReader::SubtitleTextAt(int64_t position) {
    std::lock_guard<std::mutex> lock(mutex_);
    cues_.DropEnded(position);
    return cues_.TextAt(position);
}

std::vector<ReaderNotice> SampleReader::TakeNotices() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Leaves the list empty, so a notice is handed out once.
    return std::exchange(notices_, {});
}

uint64_t SampleReader::generation() {
    std::lock_guard<std::mutex> lock(mutex_);
    return generation_;
}

int32_t SampleReader::audio_track() {
    std::lock_guard<std::mutex> lock(mutex_);
    return audio_track_;
}

// Under mutex_.
bool SampleReader::QueuesFull() {
    size_t pictures = pictures_.size();
    int64_t sound = audio_ != nullptr ? audio_->queued_ticks() : 0;
    // A component the source lacks, or sound without an output, counts as enough; otherwise
    // reading would run on to the upper bounds each time.
    bool enough_pictures = source_.video_number < 0 || pictures >= kEnoughPictures;
    bool enough_sound = audio_ == nullptr || source_.audio_number < 0 || sound >= kEnoughSound;
    // 8 pictures with 0.5 s of sound are full. 8 pictures with 0.2 s are not: reading goes on
    // until the sound reaches 0.5 s or the pictures reach most_pictures_.
    return (enough_pictures && enough_sound) || pictures >= most_pictures_ || sound >= kMostSound;
}

// The body of the reader thread. A pass collects the requests under the lock and then works
// without it, because decoder calls can take long: first the seek, then the track change, then one
// sample.
void SampleReader::Run() {
    try {
        for (;;) {
            std::optional<int64_t> seek;
            bool next_track = false;
            uint64_t generation = 0;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // The sound device drains without a word to us: look again now and then.
                wakeup_.wait_for(lock, std::chrono::milliseconds(10), [this] {
                    return quit_ || seek_request_ || audio_track_request_ ||
                           (!stopped_ && !failed_ && !QueuesFull());
                });
                if (quit_) {
                    return;
                }
                if (failed_) {
                    continue;
                }
                seek = std::exchange(seek_request_, std::nullopt);
                next_track = std::exchange(audio_track_request_, false);
                if (seek) {
                    // Lifts the stop that MarkEnded set at the end of the stream.
                    stopped_ = false;
                }
                // The wait also returns on its timeout, when there may be nothing to do.
                if (!seek && !next_track && (stopped_ || QueuesFull())) {
                    continue;
                }
                // Read under the same lock as the request, so it belongs to exactly this seek; a
                // later Seek makes it stale.
                generation = generation_;
            }
            if (seek) {
                DoSeek(generation, *seek);
            }
            if (next_track) {
                DoNextAudioTrack();
            }
            ReadOne(generation);
        }
    } catch (const std::exception& error) {
        // An exception ends the thread, and State then reports it like a decoding failure.
        DecodeFailed(error.what());
    }
}

void SampleReader::DoSeek(uint64_t generation, int64_t position) {
    // Samples held for an older phase belong to nobody now.
    held_.clear();
    // This only requests the seek, which the decoder makes on the next read. It can therefore fail
    // here or later, as kSeekFailed in ReadOne.
    int32_t status = source_.decoder->StreamSeek(0, start_position_ + position);
    if (status == MEDLOX_OK) {
        positioner_.StartSeekPhase(position, source_.video_number >= 0, source_.audio_number >= 0);
        return;
    }
    positioner_.CancelPhase();
    Notice(true,
           "seek to " + PositionText(position) + " failed: " + StatusText(status) + "; playing on");
    // No phase will run for this seek, so it is marked ready here; otherwise whoever waits for the
    // new place would go on waiting.
    MarkPhaseReady(generation);
}

void SampleReader::DoNextAudioTrack() {
    int32_t tracks = 0;
    source_.decoder->GetAudioCount(&tracks);
    if (tracks < 2) {
        Notice(false,
               tracks == 1 ? "the source has one audio track" : "the source has no audio track");
        return;
    }
    int32_t track = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Wraps after the last track: of 3, track 2 is followed by 0. Locked because audio_track()
        // may be called from another thread.
        audio_track_ = (audio_track_ + 1) % tracks;
        track = audio_track_;
    }
    SelectAudioTrack(source_, track);
    // The mix applies only to a track that has more than 2 channels when it is
    // asked for: ask again for this one.
    if (options_.stereo) {
        source_.decoder->StreamIoctl(STREAM_CMD_RESAMPLE_STEREO_AUDIO, 1, 0);
    }
    if (const StreamInfo* info = source_.audio()) {
        // The new track may differ in rate or channels. Deliver sends this format along with the
        // sound, so it is set before the next read.
        pcm_format_ = {OutputChannels(options_, *info), info->nSampleRate};
    }
    char name[256] = {0};
    std::string text = "audio track " + std::to_string(track) + " of " + std::to_string(tracks);
    if (source_.decoder->GetAudioName(track, name, sizeof name) == MEDLOX_OK && name[0] != '\0') {
        text += std::string(": \"") + name + "\"";
    }
    Notice(false, text);
}

void SampleReader::ReadOne(uint64_t generation) {
    IStrovaDecoder* decoder = source_.decoder.get();
    MediaSample* raw = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (quit_) return;
        reading_ = true;
    }
    int32_t status = decoder->GetNextFrame(&raw);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        reading_ = false;
        // Checked before raw gets an owner, whose releaser would call a decoder that is gone.
        if (decoder_deleted_) {
            return;  // the call was cut short and hands out nothing
        }
    }
    NextFrame frame =
        CheckNextFrame(status, SamplePtr(raw, SampleReleaser(decoder)), source_, picture_bytes_);
    // Done before the outcome is looked at, so cues that came with a last or failed read are kept.
    DrainSubtitles(generation);

    switch (frame.outcome) {
        case NextFrame::kEnd:
            // Delivers the held samples before the end is marked, so a stream that ends within a
            // sync phase still shows its pictures.
            EndPhase(generation);
            MarkEnded(generation);
            return;
        case NextFrame::kSeekFailed:
            positioner_.CancelPhase();
            Notice(true, "the seek failed (" + std::to_string(status) +
                             "); playing on from where the source is");
            MarkPhaseReady(generation);
            return;
        case NextFrame::kNetworkTimeout:
            EndPhase(generation);
            FailWith(NetworkTimeoutText(NetworkTimeoutSeconds(options_)));
            return;
        case NextFrame::kFailed:
            EndPhase(generation);
            DecodeFailed(StatusText(status));
            return;
        case NextFrame::kNoSample:
        case NextFrame::kNoData:
            DecodeFailed("GetNextFrame succeeded without a sample or its data");
            return;
        case NextFrame::kUnknownStream:
            DecodeFailed("a sample of stream number " + std::to_string(frame.sample->wStreamNum) +
                         ", which the source does not have");
            return;
        case NextFrame::kWrongPictureSize:
            // Counted: it was decoded, at a size it should not have.
            ++video_samples_;
            DecodeFailed("a video sample of " + std::to_string(frame.sample->dwLength) +
                         " bytes; " + OutputTypeName(options_.output_type) +
                         " pictures of the output size have " + std::to_string(picture_bytes_));
            return;
        case NextFrame::kSample:
            break;
    }
    const bool video = frame.video;
    SamplePtr sample = std::move(frame.sample);
    ++(video ? video_samples_ : audio_samples_);

    // Positions depend on the sync offset, which is not final while the phase runs, so the samples
    // wait in held_.
    if (positioner_.phase_running()) {
        held_.push_back({std::move(sample), video});
        size_t held_pictures = 0;
        for (const HeldSample& held : held_) {
            held_pictures += held.video ? 1 : 0;
        }
        // The phase ends when the positioner says so, or at 100 held samples or 16 held pictures,
        // whichever comes first.
        if (positioner_.NoteSample(video) || held_.size() >= kMostHeldSamples ||
            held_pictures >= kMostHeldPictures) {
            EndPhase(generation);
        }
        return;
    }
    Deliver(generation, std::move(sample), video);
}

void SampleReader::DrainSubtitles(uint64_t generation) {
    if (subtitles_ == nullptr) {
        return;
    }
    subtitles_->Drain([&](const SubtitleMessage& message) {
        if (options_.subtitles) {
            std::printf("subtitle %d: %u --> %u ms: %s\n", message.number, message.start_ms,
                        message.end_ms, OneLine(message.text).c_str());
            std::fflush(stdout);
        }
        // Messages with other numbers are printed when asked for but do not become cues.
        if (message.number != 0) {
            return;
        }
        // Cue times are on the container's clock, which starts at GetStartPos.
        SubtitleCue cue{static_cast<int64_t>(message.start_ms) * 10000 - start_position_,
                        static_cast<int64_t>(message.end_ms) * 10000 - start_position_,
                        DisplayText(message.text)};
        std::lock_guard<std::mutex> lock(mutex_);
        // Seek has already cleared the cues, and one read for the old place must not get in among
        // the new ones.
        if (generation == generation_) {
            cues_.Add(std::move(cue));
        }
    });
}

void SampleReader::EndPhase(uint64_t generation) {
    if (!positioner_.phase_running()) {
        return;
    }
    // Final now: each component has delivered, or will not.
    int64_t offset = 0;
    source_.decoder->GetSyncOffset(&offset);
    positioner_.EndPhase(offset);
    // Delivered in the order they arrived, with positions that now use the final offset.
    for (HeldSample& held : held_) {
        Deliver(generation, std::move(held.sample), held.video);
    }
    held_.clear();
    // Comes after the deliveries, so whoever sees the phase ready finds its pictures already
    // queued.
    MarkPhaseReady(generation);
}

void SampleReader::Deliver(uint64_t generation, SamplePtr sample, bool video) {
    int64_t position = positioner_.Position(sample->stime);
    if (!video) {
        if (audio_ != nullptr) {
            // The generation goes along with the sound; the check below covers pictures only.
            audio_->Push(generation, pcm_format_, position, sample->pData, sample->dwLength);
        }
        return;
    }
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (generation != generation_) {
            return;
        }
        first = pictures_.empty();
        // Copied out first: the braces below are evaluated left to right, so the sample would
        // already be moved away when its duration is read.
        int64_t duration = sample->duration;
        pictures_.push_back({std::move(sample), position, duration});
    }
    // With pictures already queued there is no need to wake. The call is made outside the lock, so
    // wake_ may use methods such as State that take mutex_.
    if (first) {
        wake_();
    }
}

void SampleReader::MarkPhaseReady(uint64_t generation) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (generation != generation_) {
            return;
        }
        phase_ready_ = true;
    }
    wake_();
}

void SampleReader::MarkEnded(uint64_t generation) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set for an old generation too: the seek that made it old is still pending, and Run
        // clears this when it takes it. ended_ stays false then, as the new place has not ended.
        stopped_ = true;
        if (generation != generation_) {
            return;
        }
        ended_ = true;
    }
    wake_();
}

void SampleReader::DecodeFailed(const std::string& what) {
    std::string message;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        message = "decoding failed after " + std::to_string(video_samples_) + " video and " +
                  std::to_string(audio_samples_) + " audio samples: " + what;
    }
    // The lock is released before this call, since FailWith takes the same mutex.
    FailWith(message);
}

void SampleReader::FailWith(const std::string& message) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The first failure keeps its text; later ones do not replace it.
        if (!failed_) {
            failed_ = true;
            failure_ = message;
        }
    }
    wake_();
}

void SampleReader::Notice(bool problem, const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Kept until TakeNotices fetches it, whatever the generation, so a seek does not lose a
        // message.
        notices_.push_back({problem, text});
    }
    wake_();
}
