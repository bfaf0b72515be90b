// SPDX-License-Identifier: LGPL-2.1-or-later
#include "core/dts_process.h"

extern "C" {
#include <libavutil/avutil.h>
}

#include "log/log_writer.h"

namespace {

// More than one second between the start and a live FLV packet is a jump.
constexpr int64_t kFlvStartJump = 10000000;
// The duration given to a video sample whose packet has no timestamp (1 ms).
constexpr int64_t kMissingVideoDuration = 10000;

// Truncates toward zero like the x86 conversion does: NaN and values outside
// the int64 range give INT64_MIN instead of undefined behaviour.
int64_t TruncateToInt64(double value) {
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) {
        return INT64_MIN;
    }
    return static_cast<int64_t>(value);
}

// Two's-complement subtraction: garbage timestamps wrap instead of overflowing.
int64_t WrapSub(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

}  // namespace

CDTSProcess::CDTSProcess(bool bLiveSource, bool bVideo, bool bAudio, bool bFlv, int64_t nStartTime,
                         int64_t nDurationTime, double dVideoTickFactor, double dAudioTickFactor,
                         double dFrameDuration)
    : bLive(bLiveSource),
      bHasVideo(bVideo),
      bHasAudio(bAudio),
      bIsFlv(bFlv),
      nStart(nStartTime),
      nDuration(nDurationTime),
      bSyncing(0),
      bVideoSynced(0),
      bAudioSynced(0),
      nSyncTimestamp(kUnset),
      dVideoFactor(dVideoTickFactor),
      dAudioFactor(dAudioTickFactor),
      dVideoFrameDuration(dFrameDuration),
      nLastVideoTime(0),
      nLastVideoDuration(0),
      nLastAudioTime(0),
      nLastAudioDuration(0),
      nSeekTarget(kUnset),
      nSyncOffset(0) {}

void CDTSProcess::ProcessVideoTimestamp(int64_t dts, int64_t duration) {
    if (dts == AV_NOPTS_VALUE) {
        g_LogWriter.Log(LOG_WARNING, "Video dts Is Invalid!\r\n");
        SyncStep(true);
        nLastVideoTime = TruncateToInt64(static_cast<double>(nLastVideoTime) + dVideoFrameDuration);
        nLastVideoDuration = kMissingVideoDuration;
        return;
    }
    int64_t t = TruncateToInt64(static_cast<double>(dts) * dVideoFactor);
    int64_t d = TruncateToInt64(static_cast<double>(duration) * dVideoFactor);
    t = Rebase(t, "Video");
    SyncStep(true);
    nLastVideoTime = WrapSub(t, nSyncTimestamp);
    nLastVideoDuration = d;
}

void CDTSProcess::ProcessAudioTimestamp(int64_t dts, int64_t duration) {
    if (dts == AV_NOPTS_VALUE) {
        g_LogWriter.Log(LOG_WARNING, "Audio dts Is Invalid!\r\n");
        SyncStep(false);
        nLastAudioDuration = 0;
        return;
    }
    int64_t t = TruncateToInt64(static_cast<double>(dts) * dAudioFactor);
    int64_t d = TruncateToInt64(static_cast<double>(duration) * dAudioFactor);
    t = Rebase(t, "Audio");
    SyncStep(false);
    nLastAudioTime = WrapSub(t, nSyncTimestamp);
    nLastAudioDuration = d;
}

int64_t CDTSProcess::Rebase(int64_t t, const char* side) {
    if (bLive && bIsFlv) {
        CheckFlvStartJump(t);
    }
    if (nStart != 0) {
        if (t < nStart) {
            nStart = t;
        }
        t = WrapSub(t, nStart);
    }
    if (nSyncTimestamp == kUnset || t < nSyncTimestamp) {
        // Milliseconds, cut to 32 bits as the line prints them.
        g_LogWriter.Log(LOG_TRACE, "[%s]Set Sync TS: %u ms\r\n", side,
                        static_cast<unsigned>(t / 10 / 1000));
        nSyncTimestamp = t;
    }
    return t;
}

void CDTSProcess::SyncStep(bool bVideoSide) {
    if (!bSyncing) {
        return;
    }
    int& bSynced = bVideoSide ? bVideoSynced : bAudioSynced;
    if (!bSynced) {
        g_LogWriter.Log(LOG_TRACE, bVideoSide ? "Video Sync OK.\r\n" : "Audio Sync OK.\r\n");
        bSynced = 1;
    }
    const bool bOtherDone =
        bVideoSide ? (!bHasAudio || bAudioSynced) : (!bHasVideo || bVideoSynced);
    if (bOtherDone) {
        g_LogWriter.Log(LOG_TRACE, "Stream Sync OK.\r\n");
        Stop();
    }
    // Measured at every step of the phase, the one that ends it included.
    if (nSeekTarget != kUnset) {
        nSyncOffset = WrapSub(nSyncTimestamp, nSeekTarget);
    }
}

void CDTSProcess::CheckFlvStartJump(int64_t t) {
    // The quotient, not t, is compared with the start; the distance uses t.
    const int64_t q = t / 10;
    if (q > nStart && WrapSub(t, nStart) > kFlvStartJump) {
        bIsFlv = 0;
        nStart = q * 10;
    }
}

void CDTSProcess::RebaseOutputTimes() {
    const int64_t m = nLastVideoTime < nLastAudioTime ? nLastVideoTime : nLastAudioTime;
    nLastVideoTime = WrapSub(nLastVideoTime, m);
    nLastAudioTime = WrapSub(nLastAudioTime, m);
    nSyncTimestamp = kUnset;
}

void CDTSProcess::StartSeekSync(int64_t nSeekPosition) {
    bSyncing = 1;
    bVideoSynced = 0;
    bAudioSynced = 0;
    RebaseOutputTimes();
    // Seek positions are in the container's clock and sample times count
    // from its start: the offset compares the two in one clock.
    nSeekTarget = WrapSub(nSeekPosition, nStart);
}

void CDTSProcess::Resync() {
    if (bSyncing) {
        return;
    }
    bSyncing = 1;
    bVideoSynced = 0;
    bAudioSynced = 0;
    RebaseOutputTimes();
}

void CDTSProcess::Stop() {
    bSyncing = 0;
    bVideoSynced = 0;
    bAudioSynced = 0;
}
