// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <cstdint>

// Turns the decode timestamps of the packets that produced samples into
// sample start times and durations, in 100-ns units, relative to the
// smallest timestamp seen since the last sync reset. One per decoder,
// rebuilt by every GetStreamCount; used under the decoder lock only.
class CDTSProcess {
public:
    // nStartTime: the container start time, 100 ns (0: no rebasing).
    // nDurationTime: the container duration, 100 ns (0 when unknown; stored only).
    // Tick factors: 100 ns per stream tick. dFrameDuration: 100 ns.
    CDTSProcess(bool bLiveSource, bool bVideo, bool bAudio, bool bFlv, int64_t nStartTime,
                int64_t nDurationTime, double dVideoTickFactor, double dAudioTickFactor,
                double dFrameDuration);

    // dts in stream ticks, or AV_NOPTS_VALUE (INT64_MIN) when the packet has
    // none; duration in stream ticks. The results are left in
    // nLastVideoTime / nLastVideoDuration (and the audio pair).
    void ProcessVideoTimestamp(int64_t dts, int64_t duration);
    void ProcessAudioTimestamp(int64_t dts, int64_t duration);

    // Moves both last output times down by the smaller of them and forgets
    // the sync timestamp.
    void RebaseOutputTimes();
    // A seek to nSeekPosition (100 ns) was performed: a new sync phase.
    void StartSeekSync(int64_t nSeekPosition);
    // STREAM_CMD_RESYNC: a new sync phase unless one is running.
    void Resync();
    // STREAM_CMD_STOP: ends a sync phase without completing it.
    void Stop();

    static constexpr int64_t kUnset = -1;

    int bLive;
    int bHasVideo;
    int bHasAudio;
    int bIsFlv;  // cleared after the one start-jump rebase
    int64_t nStart;
    int64_t nDuration;
    int bSyncing;
    int bVideoSynced;
    int bAudioSynced;
    int64_t nSyncTimestamp;  // kUnset, or the smallest rebased time since the reset
    double dVideoFactor;
    double dAudioFactor;
    double dVideoFrameDuration;
    int64_t nLastVideoTime;
    int64_t nLastVideoDuration;
    int64_t nLastAudioTime;
    int64_t nLastAudioDuration;
    int64_t nSeekTarget;  // kUnset until the first performed seek
    int64_t nSyncOffset;

private:
    // Once per object: absorbs the start jump of a live FLV source.
    void CheckFlvStartJump(int64_t t);
    // Steps 3 to 5 of both sides: the FLV start-jump check, the rebase of t
    // against the start and the lowering of the sync timestamp; `side`
    // ("Video", "Audio") names the side in the log line. Returns rebased t.
    int64_t Rebase(int64_t t, const char* side);
    // The sync step of one side (does nothing while no sync phase runs).
    void SyncStep(bool bVideoSide);
};
