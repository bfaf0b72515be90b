// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <cstdint>

// Turns the decode timestamps of the packets that produced samples into
// sample start times and durations, in 100-ns units, relative to the
// smallest timestamp seen since the last sync reset. One per decoder,
// rebuilt by every GetStreamCount; used under the decoder lock only.
class CDTSProcess {
public:
    // A sample's start and duration, 100 ns.
    struct Times {
        int64_t start;
        int64_t duration;
    };

    // start_time: the container start time, 100 ns (0: no rebasing).
    // duration_time: the container duration, 100 ns (0 when unknown; stored only).
    // video_tick_factor: 100 ns per video tick; frame_duration: 100 ns.
    CDTSProcess(bool live_source, bool has_video, bool has_audio, bool is_flv, int64_t start_time,
                int64_t duration_time, double video_tick_factor, double frame_duration);

    // dts in stream ticks, or AV_NOPTS_VALUE (INT64_MIN) when the packet has
    // none; duration in stream ticks. Returns the sample's times. The audio
    // side takes the current track's 100 ns per tick, which the audio path
    // keeps.
    Times ProcessVideoTimestamp(int64_t dts, int64_t duration);
    Times ProcessAudioTimestamp(int64_t dts, int64_t duration, double audio_tick_factor);

    // Moves both last output times down by the smaller of them and forgets
    // the sync timestamp.
    void RebaseOutputTimes();
    // A seek was asked for: the next samples count from 0 again.
    void ResetOutputTimes();
    // A seek to seek_position (100 ns) was performed: a new sync phase.
    void StartSeekSync(int64_t seek_position);
    // STREAM_CMD_RESYNC: a new sync phase unless one is running.
    void Resync();
    // STREAM_CMD_STOP: ends a sync phase without completing it.
    void Stop();

    static constexpr int64_t kUnset = -1;

    bool Live() const { return live_; }
    bool HasVideo() const { return has_video_; }
    bool HasAudio() const { return has_audio_; }
    bool IsFlv() const { return is_flv_; }
    int64_t Start() const { return start_; }
    int64_t Duration() const { return duration_; }
    bool Syncing() const { return syncing_; }
    bool VideoSynced() const { return video_synced_; }
    bool AudioSynced() const { return audio_synced_; }
    int64_t SyncTimestamp() const { return sync_timestamp_; }
    int64_t LastVideoTime() const { return last_video_time_; }
    int64_t LastVideoDuration() const { return last_video_duration_; }
    int64_t LastAudioTime() const { return last_audio_time_; }
    int64_t LastAudioDuration() const { return last_audio_duration_; }
    int64_t SeekTarget() const { return seek_target_; }
    // The distance of the sync timestamp from the last seek's target.
    int64_t SyncOffset() const { return sync_offset_; }

    // For the tests: the state a sync phase or a rebase starts from.
    void SetLastVideoTime(int64_t time) { last_video_time_ = time; }
    void SetLastAudioTime(int64_t time) { last_audio_time_ = time; }
    void SetSyncTimestamp(int64_t timestamp) { sync_timestamp_ = timestamp; }
    void SetVideoSynced(bool synced) { video_synced_ = synced; }

private:
    // Once per object: absorbs the start jump of a live FLV source.
    void CheckFlvStartJump(int64_t t);
    // Steps 3 to 5 of both sides: the FLV start-jump check, the rebase of t
    // against the start and the lowering of the sync timestamp; `side`
    // ("Video", "Audio") names the side in the log line. Returns rebased t.
    int64_t Rebase(int64_t t, const char* side);
    // The sync step of one side (does nothing while no sync phase runs).
    void SyncStep(bool video_side);

    bool live_;
    bool has_video_;
    bool has_audio_;
    bool is_flv_;  // cleared after the one start-jump rebase
    int64_t start_;
    int64_t duration_;
    bool syncing_ = false;
    bool video_synced_ = false;
    bool audio_synced_ = false;
    int64_t sync_timestamp_ = kUnset;  // or the smallest rebased time since the reset
    double video_factor_;
    double frame_duration_;
    int64_t last_video_time_ = 0;
    int64_t last_video_duration_ = 0;
    int64_t last_audio_time_ = 0;
    int64_t last_audio_duration_ = 0;
    int64_t seek_target_ = kUnset;  // until the first performed seek
    int64_t sync_offset_ = 0;
};
