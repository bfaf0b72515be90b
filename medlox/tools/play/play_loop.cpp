// SPDX-License-Identifier: LGPL-2.1-or-later
#include "play_loop.h"

#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "next_frame.h"
#include "play_error.h"
#include "png_writer.h"
#include "progress.h"
#include "wav_writer.h"
#include "y4m_writer.h"

namespace {

// Pulls samples from the decoder one at a time and hands each to the outputs the options ask for,
// with no clock to wait on. Run loops over TakeNextSample, which prints pending subtitles, has the
// sample checked and passes it to TakeVideo or TakeAudio; their counters feed the closing report
// and the error text. A normal end goes through Finish and a failure through Fail, and both
// complete the WAV and Y4M files before they print or throw.
class Player {
public:
    Player(const Options& options, Source& source, SubtitleWindow* subtitles);
    void Run();

private:
    // False at the end of the stream.
    bool TakeNextSample();
    void TakeVideo(const MediaSample& sample);
    void TakeAudio(const MediaSample& sample);
    void PrintSubtitles();
    void Finish();
    void FinishFiles();
    // What each output file holds, for an error line.
    std::string WrittenFiles() const;
    [[noreturn]] void DecodeFailed(const std::string& what);
    [[noreturn]] void Fail(const std::string& message);

    // The options, source and subtitle window belong to the caller of Play and outlive the player,
    // which is local to that call.
    const Options& options_;
    Source& source_;
    SubtitleWindow* subtitles_;
    // An output is engaged only when its option is set; after construction the code tests the
    // optional, not the option.
    std::optional<WavWriter> wav_;
    std::optional<Y4mWriter> y4m_;
    std::optional<PngWriter> png_;
    std::optional<BenchStats> bench_;
    ProgressBar progress_;
    int32_t width_ = 0;  // the output picture
    int32_t height_ = 0;
    // The size CheckNextFrame is given for a picture; stays 0 when the source has no video.
    size_t picture_bytes_ = 0;

    int64_t video_samples_ = 0;
    int64_t audio_samples_ = 0;
    uint64_t video_bytes_ = 0;
    uint64_t audio_bytes_ = 0;
    int64_t subtitle_count_ = 0;
};

// Sample times start near 0 after a seek; the bar shows them from the seek
// position on.
ProgressBar MakeProgressBar(const Options& options, IStrovaDecoder& decoder) {
    // Starts at 0, which the bar treats as unknown: it then shows the time alone.
    int64_t duration = 0;
    decoder.GetDuration(&duration);
    // A seek to 12.5 s gives 125000000 ticks of 100 ns; without a seek the offset is 0.
    auto seek_offset = static_cast<int64_t>(options.seek_seconds.value_or(0) * kTicksPerSecond);
    return ProgressBar(isatty(STDERR_FILENO) == 1, seek_offset, duration);
}

Player::Player(const Options& options, Source& source, SubtitleWindow* subtitles)
    : options_(options),
      source_(source),
      subtitles_(subtitles),
      progress_(MakeProgressBar(options, *source.decoder)) {
    // Every output is checked against the source before any file is made,
    // so a refused call leaves nothing behind.
    const StreamInfo* video = source.video();
    const StreamInfo* audio = source.audio();
    if (video == nullptr && (!options.y4m_path.empty() || !options.png_folder.empty())) {
        // With both outputs asked for, the message names --y4m.
        throw PlayError(kExitBadArgument, (options.y4m_path.empty() ? "--png" : "--y4m") +
                                              std::string(": the source has no video"));
    }
    if (audio == nullptr && !options.wav_path.empty()) {
        throw PlayError(kExitBadArgument, "--wav: the source has no audio");
    }
    if (video != nullptr) {
        width_ = OutputWidth(options, *video);
        height_ = OutputHeight(options, *video);
        picture_bytes_ = PictureBytes(options.output_type, static_cast<size_t>(width_),
                                      static_cast<size_t>(height_));
    }
    if (!options.y4m_path.empty()) {
        StreamDetails details;
        // When the details cannot be had, the file gets square pixels, 1:1.
        const bool known = VideoDetails(source, &details);
        y4m_.emplace(options.y4m_path, width_, height_, known ? details.nSarNum : 1,
                     known ? details.nSarDen : 1);
    }
    if (!options.png_folder.empty()) {
        png_.emplace(options.png_folder, width_, height_, options.output_type);
    }
    if (!options.wav_path.empty()) {
        // audio cannot be null here: a WAV path without an audio stream was refused above.
        wav_.emplace(options.wav_path, OutputChannels(options, *audio), audio->nSampleRate);
    }
    // BenchStats starts its wall clock when constructed, so it comes last and the setup of the
    // files is not measured.
    if (options.bench) {
        bench_.emplace();
    }
}

void Player::Run() {
    while (TakeNextSample()) {
        // A limit of 0 or less means none. The test follows the sample, so a limit of 10 stops
        // right after the tenth picture, and sound that comes later in the stream is not read.
        if (options_.max_video_samples > 0 && video_samples_ >= options_.max_video_samples) {
            break;
        }
    }
    progress_.Clear();
    Finish();
}

bool Player::TakeNextSample() {
    IStrovaDecoder* decoder = source_.decoder.get();
    MediaSample* raw = nullptr;
    auto began = std::chrono::steady_clock::now();
    int32_t status = decoder->GetNextFrame(&raw);
    // Taken right after the call, so that checking the sample and writing files do not count as
    // decoding time.
    auto elapsed = std::chrono::steady_clock::now() - began;
    // Owned from here on: each return or throw below gives the sample back through SampleReleaser.
    SamplePtr sample(raw, SampleReleaser(decoder));

    // Comes before the outcome is looked at, so subtitles that arrived during the last read are
    // printed even when it reports the end or a failure.
    if (subtitles_ != nullptr) {
        PrintSubtitles();
    }
    NextFrame frame = CheckNextFrame(status, std::move(sample), source_, picture_bytes_);
    // Fail and DecodeFailed do not return, so the cases that end in them need no break.
    switch (frame.outcome) {
        case NextFrame::kEnd:
            return false;
        case NextFrame::kSeekFailed:
            // The decoder makes a requested seek on the next read.
            if (options_.seek_seconds) {
                Fail(SeekText(*options_.seek_seconds) + " failed (" + std::to_string(status) + ")");
            }
            // Without a requested seek this is reported like other decoding failures.
            DecodeFailed(StatusText(status));
        case NextFrame::kNetworkTimeout:
            Fail(NetworkTimeoutText(NetworkTimeoutSeconds(options_)));
        case NextFrame::kFailed:
            DecodeFailed(StatusText(status));
        case NextFrame::kNoSample:
            DecodeFailed("GetNextFrame succeeded without a sample");
        case NextFrame::kNoData:
            DecodeFailed("a sample of " + std::to_string(frame.sample->dwLength) +
                         " bytes without data");
        case NextFrame::kUnknownStream:
            DecodeFailed("a sample of stream number " + std::to_string(frame.sample->wStreamNum) +
                         ", which the source does not have");
        case NextFrame::kWrongPictureSize:
            DecodeFailed("a video sample of " + std::to_string(frame.sample->dwLength) +
                         " bytes; " + OutputTypeName(options_.output_type) + " at " +
                         std::to_string(width_) + "x" + std::to_string(height_) + " has " +
                         std::to_string(picture_bytes_));
        case NextFrame::kSample:
            break;
    }

    if (frame.video) {
        TakeVideo(*frame.sample);
        if (bench_) {
            bench_->Add(BenchStats::kVideo, elapsed);
        }
    } else {
        TakeAudio(*frame.sample);
        if (bench_) {
            bench_->Add(BenchStats::kAudio, elapsed);
        }
    }
    progress_.Update(frame.sample->stime);
    return true;
}

void Player::TakeVideo(const MediaSample& sample) {
    if (y4m_) {
        y4m_->Write(sample.pData, sample.stime, sample.duration);
    }
    // Counted from 0, before the increment below: with png_every at 10, pictures 0, 10 and 20 are
    // written. png_every is a divisor and must not be 0.
    if (png_ && video_samples_ % options_.png_every == 0) {
        png_->Write(sample.pData);
    }
    ++video_samples_;
    video_bytes_ += sample.dwLength;
}

void Player::TakeAudio(const MediaSample& sample) {
    // The Y4M writer is only told that sound came; the sound itself goes to the WAV file.
    if (y4m_) {
        y4m_->NoteSound();
    }
    if (wav_) {
        wav_->Write(sample.pData, sample.dwLength);
    }
    ++audio_samples_;
    audio_bytes_ += sample.dwLength;
}

void Player::PrintSubtitles() {
    subtitles_->Drain([this](const SubtitleMessage& subtitle) {
        // The bar is on stderr and this line on stdout, and both may share a terminal. After Clear
        // the next Update draws again without waiting out its interval.
        progress_.Clear();
        std::printf("subtitle %d: %u --> %u ms: %s\n", subtitle.number, subtitle.start_ms,
                    subtitle.end_ms, OneLine(subtitle.text).c_str());
        ++subtitle_count_;
    });
}

// The PNG writer has no part here, since it closes each file within Write.
void Player::FinishFiles() {
    if (wav_) {
        wav_->Finish();
    }
    if (y4m_) {
        y4m_->Finish();
    }
}

void Player::Finish() {
    FinishFiles();
    // The casts match %lld and %llu on platforms where the 64-bit types are long.
    std::printf("video samples: %lld (%llu bytes)\n", static_cast<long long>(video_samples_),
                static_cast<unsigned long long>(video_bytes_));
    std::printf("audio samples: %lld (%llu bytes)\n", static_cast<long long>(audio_samples_),
                static_cast<unsigned long long>(audio_bytes_));
    if (subtitles_ != nullptr) {
        std::printf("subtitle messages: %lld\n", static_cast<long long>(subtitle_count_));
    }
    if (png_) {
        std::printf("png files: %lld\n", static_cast<long long>(png_->files_written()));
    }
    if (bench_) {
        bench_->Print(stdout);
    }
}

std::string Player::WrittenFiles() const {
    std::string files;
    auto add = [&files](const std::string& path, const std::string& what) {
        // Made to be appended to an error message: the first entry opens with "; wrote " and later
        // ones follow a comma, as in "; wrote a.wav (1920 bytes of sound), b.y4m (40 pictures)".
        // Stays empty when no output was asked for.
        files += (files.empty() ? "; wrote " : ", ") + path + " (" + what + ")";
    };
    if (wav_) {
        add(options_.wav_path, std::to_string(wav_->data_bytes()) + " bytes of sound");
    }
    if (y4m_) {
        add(options_.y4m_path, std::to_string(y4m_->pictures_written()) + " pictures");
    }
    if (png_) {
        add(options_.png_folder, std::to_string(png_->files_written()) + " PNG files");
    }
    return files;
}

// The counts leave out the sample that failed, because only TakeVideo and TakeAudio raise them.
void Player::DecodeFailed(const std::string& what) {
    Fail("decoding failed after " + std::to_string(video_samples_) + " video and " +
         std::to_string(audio_samples_) + " audio samples: " + what);
}

// What was decoded up to the failure stays usable: the WAV header gets its
// sizes, the held-back pictures go into the Y4M file.
void Player::Fail(const std::string& message) {
    progress_.Clear();
    FinishFiles();
    // WrittenFiles runs after FinishFiles, so its counts include what finishing added. Failed
    // seeks and network timeouts end with this exit code too.
    throw PlayError(kExitDecodeFailed, message + WrittenFiles());
}

}  // namespace

void Play(const Options& options, Source& source, SubtitleWindow* subtitles) {
    Player player(options, source, subtitles);
    player.Run();
}
