#include "play_loop.h"

extern "C" {
#include <libavutil/error.h>
}

#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "play_error.h"
#include "png_writer.h"
#include "progress.h"
#include "wav_writer.h"
#include "y4m_writer.h"

namespace {

// Bytes of one picture of the output type at the output size.
size_t PictureBytes(VideoOutputType type, size_t width, size_t height) {
    size_t pixels = width * height;
    switch (type) {
        case VIDEO_OUTPUT_YV12:
        case VIDEO_OUTPUT_NV12: return pixels + 2 * (pixels / 4);
        case VIDEO_OUTPUT_YUY2:
        case VIDEO_OUTPUT_UYVY: return pixels + 2 * (pixels / 2);
        case VIDEO_OUTPUT_RGB32: return 4 * pixels;
        case VIDEO_OUTPUT_RGB24: return 3 * pixels;
        default: return 2 * pixels;  // RGB565, RGB555
    }
}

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
    [[noreturn]] void DecodeFailed(const std::string& what);

    const Options& options_;
    Source& source_;
    SubtitleWindow* subtitles_;
    std::optional<WavWriter> wav_;
    std::optional<Y4mWriter> y4m_;
    std::optional<PngWriter> png_;
    std::optional<BenchStats> bench_;
    ProgressBar progress_;
    int32_t width_ = 0;  // the output picture
    int32_t height_ = 0;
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
    int64_t duration = 0;
    decoder.GetDuration(&duration);
    auto seek_offset = static_cast<int64_t>(options.seek_seconds.value_or(0) * kTicksPerSecond);
    return ProgressBar(isatty(STDERR_FILENO) == 1, seek_offset, duration);
}

Player::Player(const Options& options, Source& source, SubtitleWindow* subtitles)
    : options_(options), source_(source), subtitles_(subtitles), progress_(MakeProgressBar(options, *source.decoder)) {
    if (const StreamInfo* video = source.video()) {
        width_ = OutputWidth(options, *video);
        height_ = OutputHeight(options, *video);
        picture_bytes_ = PictureBytes(options.output_type, static_cast<size_t>(width_), static_cast<size_t>(height_));
        if (!options.y4m_path.empty()) {
            if (width_ % 2 != 0 || height_ % 2 != 0) {
                throw PlayError(kExitBadArgument, "--y4m needs an even picture size, not " + std::to_string(width_) +
                                                      "x" + std::to_string(height_) + " (use --size)");
            }
            y4m_.emplace(options.y4m_path, width_, height_);
        }
        if (!options.png_folder.empty()) {
            png_.emplace(options.png_folder, width_, height_, options.output_type);
        }
    } else if (!options.y4m_path.empty() || !options.png_folder.empty()) {
        throw PlayError(kExitBadArgument,
                        (options.y4m_path.empty() ? "--png" : "--y4m") + std::string(": the source has no video"));
    }

    if (!options.wav_path.empty()) {
        const StreamInfo* audio = source.audio();
        if (audio == nullptr) {
            throw PlayError(kExitBadArgument, "--wav: the source has no audio");
        }
        wav_.emplace(options.wav_path, OutputChannels(options, *audio), audio->nSampleRate);
    }

    if (options.bench) {
        bench_.emplace();
    }
}

void Player::Run() {
    while (TakeNextSample()) {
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
    auto elapsed = std::chrono::steady_clock::now() - began;
    SamplePtr sample(raw, SampleReleaser(decoder));

    if (subtitles_ != nullptr) {
        PrintSubtitles();
    }
    if (status == AVERROR_EOF) {
        return false;
    }
    if (status != MEDLOX_OK) {
        DecodeFailed(StatusText(status));
    }
    if (!sample) {
        DecodeFailed("GetNextFrame succeeded without a sample");
    }
    if (sample->dwLength > 0 && sample->pData == nullptr) {
        DecodeFailed("a sample of " + std::to_string(sample->dwLength) + " bytes without data");
    }

    int number = sample->wStreamNum;
    if (number == source_.video_number) {
        TakeVideo(*sample);
        if (bench_) {
            bench_->Add(BenchStats::kVideo, elapsed);
        }
    } else if (number == source_.audio_number) {
        TakeAudio(*sample);
        if (bench_) {
            bench_->Add(BenchStats::kAudio, elapsed);
        }
    } else {
        DecodeFailed("a sample of stream number " + std::to_string(number) + ", which the source does not have");
    }
    progress_.Update(sample->stime);
    return true;
}

void Player::TakeVideo(const MediaSample& sample) {
    if (sample.dwLength != picture_bytes_) {
        DecodeFailed("a video sample of " + std::to_string(sample.dwLength) + " bytes; " +
                     OutputTypeName(options_.output_type) + " at " + std::to_string(width_) + "x" +
                     std::to_string(height_) + " has " + std::to_string(picture_bytes_));
    }
    if (y4m_) {
        y4m_->Write(sample.pData, sample.duration);
    }
    if (png_ && video_samples_ % options_.png_every == 0) {
        png_->Write(sample.pData);
    }
    ++video_samples_;
    video_bytes_ += sample.dwLength;
}

void Player::TakeAudio(const MediaSample& sample) {
    if (wav_) {
        wav_->Write(sample.pData, sample.dwLength);
    }
    ++audio_samples_;
    audio_bytes_ += sample.dwLength;
}

void Player::PrintSubtitles() {
    subtitles_->Drain([this](const SubtitleMessage& subtitle) {
        progress_.Clear();
        std::printf("subtitle %d: %u --> %u ms: %s\n", subtitle.number, subtitle.start_ms, subtitle.end_ms,
                    OneLine(subtitle.text).c_str());
        ++subtitle_count_;
    });
}

void Player::Finish() {
    if (wav_) {
        wav_->Finish();
    }
    if (y4m_) {
        y4m_->Finish();
    }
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

void Player::DecodeFailed(const std::string& what) {
    progress_.Clear();
    throw PlayError(kExitDecodeFailed, "decoding failed after " + std::to_string(video_samples_) + " video and " +
                                           std::to_string(audio_samples_) + " audio samples: " + what);
}

}  // namespace

void Play(const Options& options, Source& source, SubtitleWindow* subtitles) {
    Player player(options, source, subtitles);
    player.Run();
}
