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

CDTSProcess::CDTSProcess(bool live_source, bool has_video, bool has_audio, bool is_flv,
                         int64_t start_time, int64_t duration_time, double video_tick_factor,
                         double frame_duration)
    : live_(live_source),
      has_video_(has_video),
      has_audio_(has_audio),
      is_flv_(is_flv),
      start_(start_time),
      duration_(duration_time),
      video_factor_(video_tick_factor),
      frame_duration_(frame_duration) {}

CDTSProcess::Times CDTSProcess::ProcessVideoTimestamp(int64_t dts, int64_t duration) {
    if (dts == AV_NOPTS_VALUE) {
        g_LogWriter.Log(LOG_WARNING, "Video dts Is Invalid!\r\n");
        SyncStep(true);
        last_video_time_ = TruncateToInt64(static_cast<double>(last_video_time_) + frame_duration_);
        last_video_duration_ = kMissingVideoDuration;
        return {last_video_time_, last_video_duration_};
    }
    int64_t t = TruncateToInt64(static_cast<double>(dts) * video_factor_);
    const int64_t d = TruncateToInt64(static_cast<double>(duration) * video_factor_);
    t = Rebase(t, "Video");
    SyncStep(true);
    last_video_time_ = WrapSub(t, sync_timestamp_);
    last_video_duration_ = d;
    return {last_video_time_, last_video_duration_};
}

CDTSProcess::Times CDTSProcess::ProcessAudioTimestamp(int64_t dts, int64_t duration,
                                                      double audio_tick_factor) {
    if (dts == AV_NOPTS_VALUE) {
        g_LogWriter.Log(LOG_WARNING, "Audio dts Is Invalid!\r\n");
        SyncStep(false);
        // The sample keeps the start of the one before it.
        last_audio_duration_ = 0;
        return {last_audio_time_, last_audio_duration_};
    }
    int64_t t = TruncateToInt64(static_cast<double>(dts) * audio_tick_factor);
    const int64_t d = TruncateToInt64(static_cast<double>(duration) * audio_tick_factor);
    t = Rebase(t, "Audio");
    SyncStep(false);
    last_audio_time_ = WrapSub(t, sync_timestamp_);
    last_audio_duration_ = d;
    return {last_audio_time_, last_audio_duration_};
}

int64_t CDTSProcess::Rebase(int64_t t, const char* side) {
    if (live_ && is_flv_) {
        CheckFlvStartJump(t);
    }
    if (start_ != 0) {
        if (t < start_) {
            start_ = t;
        }
        t = WrapSub(t, start_);
    }
    if (sync_timestamp_ == kUnset || t < sync_timestamp_) {
        // Milliseconds, cut to 32 bits as the line prints them.
        g_LogWriter.Log(LOG_TRACE, "[%s]Set Sync TS: %u ms\r\n", side,
                        static_cast<unsigned>(t / 10 / 1000));
        sync_timestamp_ = t;
    }
    return t;
}

void CDTSProcess::SyncStep(bool video_side) {
    if (!syncing_) {
        return;
    }
    bool& synced = video_side ? video_synced_ : audio_synced_;
    if (!synced) {
        g_LogWriter.Log(LOG_TRACE, video_side ? "Video Sync OK.\r\n" : "Audio Sync OK.\r\n");
        synced = true;
    }
    const bool other_done =
        video_side ? (!has_audio_ || audio_synced_) : (!has_video_ || video_synced_);
    if (other_done) {
        g_LogWriter.Log(LOG_TRACE, "Stream Sync OK.\r\n");
        Stop();
    }
    // Measured at every step of the phase, the one that ends it included, so
    // that GetSyncOffset after the phase gives the offset at its end.
    if (seek_target_ != kUnset) {
        sync_offset_ = WrapSub(sync_timestamp_, seek_target_);
    }
}

void CDTSProcess::CheckFlvStartJump(int64_t t) {
    // The quotient, not t, is compared with the start; the distance uses t.
    // Kept as the decoder has always computed it, so that live FLV samples
    // keep the times hosts have always seen.
    const int64_t q = t / 10;
    if (q > start_ && WrapSub(t, start_) > kFlvStartJump) {
        is_flv_ = false;
        start_ = q * 10;
    }
}

void CDTSProcess::RebaseOutputTimes() {
    const int64_t m = last_video_time_ < last_audio_time_ ? last_video_time_ : last_audio_time_;
    last_video_time_ = WrapSub(last_video_time_, m);
    last_audio_time_ = WrapSub(last_audio_time_, m);
    sync_timestamp_ = kUnset;
}

void CDTSProcess::ResetOutputTimes() {
    last_video_time_ = 0;
    last_audio_time_ = 0;
}

void CDTSProcess::StartSeekSync(int64_t seek_position) {
    syncing_ = true;
    video_synced_ = false;
    audio_synced_ = false;
    RebaseOutputTimes();
    // Seek positions are in the container's clock and sample times count
    // from its start: the offset compares the two in one clock.
    seek_target_ = WrapSub(seek_position, start_);
}

void CDTSProcess::Resync() {
    if (syncing_) {
        return;
    }
    syncing_ = true;
    video_synced_ = false;
    audio_synced_ = false;
    RebaseOutputTimes();
}

void CDTSProcess::Stop() {
    syncing_ = false;
    video_synced_ = false;
    audio_synced_ = false;
}
