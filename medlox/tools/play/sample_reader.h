// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

// The reader thread of the player window: it calls GetNextFrame, places
// each sample on the source's time line, queues pictures and subtitle cues
// for the window and hands PCM to the sound device. The window never calls
// the decoder, so a slow source cannot freeze it: seeks and track changes
// go to the reader as requests.
//
// Each seek starts a new generation. What the reader delivers late for an
// older one (a sample it was decoding when the seek came) is dropped.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audio_clock.h"
#include "audio_output.h"
#include "av_timing.h"
#include "decoder_handles.h"
#include "options.h"
#include "source.h"
#include "subtitle_cues.h"
#include "subtitle_window.h"

struct QueuedPicture {
    SamplePtr sample;
    int64_t position;  // on the source's time line, 100 ns
    int64_t duration;
};

struct ReaderNotice {
    bool problem;  // to stderr; otherwise information for stdout
    std::string text;
};

// What the window needs to know of the current generation.
struct ReaderState {
    bool phase_ready = false;  // its samples have their positions
    bool ended = false;        // the source ended, or reading failed
    bool full = false;         // read ahead as far as it goes
    std::string failure;       // why reading failed; empty when it did not
    size_t pictures = 0;
    std::optional<int64_t> first_picture;  // positions of the two oldest pictures
    std::optional<int64_t> second_picture;
};

class SampleReader {
public:
    // Starts reading, from `start_position` (from the start of the source)
    // when given. `audio` gets the PCM and may be null (no sound device);
    // `wake` is called on the reader thread when the window may have
    // something new to do.
    SampleReader(const Options& options, Source& source, SubtitleWindow* subtitles,
                 AudioOutput* audio, std::function<void()> wake,
                 std::optional<int64_t> start_position);
    // Stops the thread; what is queued goes back to the decoder. When the
    // thread waits inside GetNextFrame (a stalled network), the decoder is
    // deleted from here to cut the wait short, after everything it handed
    // out is back: the source's decoder is then null.
    ~SampleReader();
    SampleReader(const SampleReader&) = delete;
    SampleReader& operator=(const SampleReader&) = delete;

    // A seek to `position` from the start of the source. Returns the new
    // generation; what is queued of the old one is gone.
    uint64_t Seek(int64_t position);
    // The next audio track, after the last one the first.
    void NextAudioTrack();

    ReaderState State();
    // The oldest picture of the current generation.
    std::optional<QueuedPicture> TakePicture();
    // The text of the subtitle cues of the first subtitle stream showing at
    // `position`.
    std::string SubtitleTextAt(int64_t position);
    std::vector<ReaderNotice> TakeNotices();
    uint64_t generation();
    int32_t audio_track();

private:
    struct HeldSample {
        SamplePtr sample;
        bool video;
    };

    void Run();
    bool QueuesFull();
    void DoSeek(uint64_t generation, int64_t position);
    void DoNextAudioTrack();
    void ReadOne(uint64_t generation);
    void DrainSubtitles(uint64_t generation);
    void EndPhase(uint64_t generation);
    void Deliver(uint64_t generation, SamplePtr sample, bool video);
    void MarkPhaseReady(uint64_t generation);
    void MarkEnded(uint64_t generation);
    // The decoder failed part-way: `what`, after the counts of samples read.
    void DecodeFailed(const std::string& what);
    // A failure whose message stands alone, as a network that sends nothing.
    void FailWith(const std::string& message);
    void Notice(bool problem, const std::string& text);

    const Options& options_;
    Source& source_;
    SubtitleWindow* subtitles_;
    AudioOutput* audio_;
    std::function<void()> wake_;

    // Reader thread only.
    SamplePositioner positioner_;
    std::vector<HeldSample> held_;  // samples of a sync phase, not yet placed
    PcmFormat pcm_format_;
    size_t picture_bytes_ = 0;
    size_t most_pictures_ = 0;    // read ahead at most
    int64_t start_position_ = 0;  // GetStartPos
    int64_t video_samples_ = 0;
    int64_t audio_samples_ = 0;

    std::mutex mutex_;  // everything below
    std::condition_variable wakeup_;
    uint64_t generation_ = 0;  // the window's current one
    std::optional<int64_t> seek_request_;
    bool audio_track_request_ = false;
    bool quit_ = false;
    bool reading_ = false;          // the thread is inside GetNextFrame
    bool decoder_deleted_ = false;  // by the destructor, during that call
    bool stopped_ = false;          // at the end of the source, until a seek
    bool failed_ = false;
    bool phase_ready_ = true;
    bool ended_ = false;
    std::string failure_;
    int32_t audio_track_ = 0;
    std::deque<QueuedPicture> pictures_;
    SubtitleCues cues_;
    std::vector<ReaderNotice> notices_;

    std::thread thread_;  // last: started when all above is ready
};
