// Duration and start, the deferred seek, and mapping between play time and
// byte offset through the streams' seek indexes.

#include <mutex>

extern "C" {
#include <libavutil/mathematics.h>
}

#include "access/ffmpeg_wrapper.h"
#include "core/medlox.h"
#include "core/time_units.h"
#include "log/log_writer.h"

namespace {

// A seek must land at least this long before the end, in microseconds.
constexpr int64_t kSeekEndMargin = 2000;
constexpr int64_t kNoEstimate = -1;

// The container duration in microseconds; 0 when unknown.
int64_t DurationUs(const AVFormatContext* ctx) { return ctx->duration == AV_NOPTS_VALUE ? 0 : ctx->duration; }

// The container start in microseconds; 0 when unknown.
int64_t StartUs(const AVFormatContext* ctx) { return ctx->start_time == AV_NOPTS_VALUE ? 0 : ctx->start_time; }

// a + b held at the int64 limits: containers declare any start and duration.
int64_t SaturatedSum(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? INT64_MAX : INT64_MIN;
}

// Where the container's clock ends, in microseconds. Positions and times
// are in that clock, which starts anywhere (a broadcast recording hours in).
int64_t EndUs(const AVFormatContext* ctx) { return SaturatedSum(StartUs(ctx), DurationUs(ctx)); }

// The smaller of two estimates that exist, or kNoEstimate.
int64_t ChooseEstimate(int64_t a, int64_t b) {
    if (a == kNoEstimate) return b;
    if (b == kNoEstimate) return a;
    return a < b ? a : b;
}

}  // namespace

int32_t CMedlox::GetDuration(int64_t* pnDuration) noexcept {
    std::lock_guard<platform::RecursiveLock> guard(Lock);
    if (pnDuration == nullptr || !pFormatCtx) return MEDLOX_E_INVALID_ARGUMENT;
    const int64_t us = DurationUs(pFormatCtx.get());
    *pnDuration = MicrosecondsTo100ns(us);
    g_LogWriter.Log(LOG_TRACE, "GetDuration:Duration = %u (ms)\r\n", static_cast<unsigned>(us / 1000));
    return MEDLOX_OK;
}

int32_t CMedlox::GetStartPos(int64_t* pnStartPos) noexcept {
    std::lock_guard<platform::RecursiveLock> guard(Lock);
    if (pnStartPos == nullptr || !pFormatCtx) return MEDLOX_E_INVALID_ARGUMENT;
    const int64_t us = StartUs(pFormatCtx.get());
    *pnStartPos = MicrosecondsTo100ns(us);
    g_LogWriter.Log(LOG_TRACE, "GetStartPos:StartPos = %u (ms)\r\n", static_cast<unsigned>(us / 1000));
    return MEDLOX_OK;
}

int32_t CMedlox::StreamSeek(int32_t, int64_t nPosition) noexcept {
    std::lock_guard<platform::RecursiveLock> guard(Lock);
    if (!pFormatCtx) return MEDLOX_E_INVALID_ARGUMENT;
    const int64_t q = nPosition / 10;
    // With an unknown duration every position passes.
    if (pFormatCtx->duration != AV_NOPTS_VALUE && q > SaturatedSum(EndUs(pFormatCtx.get()), -kSeekEndMargin)) {
        g_LogWriter.Log(LOG_ERROR, "StreamSeek: nPos >= duration.\r\n");
        return MEDLOX_E_SEEK_PAST_END;
    }
    nSeekPos = nPosition;
    bSeekPending = 1;
    if (pDTS) {
        pDTS->nLastVideoTime = 0;
        pDTS->nLastAudioTime = 0;
    }
    g_LogWriter.Log(LOG_TRACE, "StreamSeek: nPos = %u(ms) OK.\r\n", static_cast<unsigned>(q / 1000));
    return MEDLOX_OK;
}

int32_t CMedlox::ProcessSeekReq() {
    const unsigned nPosMs = static_cast<unsigned>(nSeekPos / 10 / 1000);
    int nRet = CFFMPEGWrapper::TRY_av_seek_frame(pFormatCtx.get(), nSeekPos / 10, &nFaultSlot);
    if (nRet != 0) {
        g_LogWriter.Log(LOG_ERROR, "ProcessSeekReq:(0) nPos = %u(ms),nRet = %d\r\n", nPosMs, nRet);
        // A source that faulted is not asked again.
        if (nRet == MEDLOX_E_FAULT_SEEK_FRAME) return MEDLOX_E_SEEK_FAILED;
        // No key frame at or after the position (the last picture group, or
        // a file with one key frame): the one before it.
        nRet = CFFMPEGWrapper::TRY_av_seek_frame(pFormatCtx.get(), nSeekPos / 10, &nFaultSlot, AVSEEK_FLAG_BACKWARD);
        g_LogWriter.Log(nRet != 0 ? LOG_ERROR : LOG_TRACE, "ProcessSeekReq:(1) nPos = %u(ms),nRet = %d\r\n", nPosMs,
                        nRet);
        if (nRet != 0) return MEDLOX_E_SEEK_FAILED;
    }
    // What waited in the decoders belongs to the old position.
    FlushDecoders();
    ResetDecodeState();
    if (pDTS) {
        pDTS->StartSeekSync(nSeekPos);
    }
    g_LogWriter.Log(LOG_TRACE, "AV Seek Frame OK.\r\n");
    return MEDLOX_OK;
}

int32_t CMedlox::ConvertTimeToOffset(int64_t nTime, int64_t* pnOffset) noexcept {
    std::lock_guard<platform::RecursiveLock> guard(Lock);
    if (pnOffset == nullptr) return MEDLOX_E_INVALID_ARGUMENT;
    if (!pFormatCtx) {
        g_LogWriter.Log(LOG_ERROR, "ConvertTimeToOffset: Invalid AVFC!\r\n");
        return MEDLOX_E_INVALID_ARGUMENT;
    }
    if (pFormatCtx->duration == AV_NOPTS_VALUE || nTime / 10 >= EndUs(pFormatCtx.get())) {
        g_LogWriter.Log(LOG_ERROR, "ConvertTimeToOffset: Invalid Time!\r\n");
        return MEDLOX_E_TIME_PAST_END;
    }
    int64_t nVideoOffset = kNoEstimate;
    int64_t nAudioOffset = kNoEstimate;
    if (pVideoStream != nullptr && TimeToOffsetByIndex(pVideoStream, nTime, &nVideoOffset) != MEDLOX_OK) {
        nVideoOffset = kNoEstimate;
    }
    if (nAudioIndex >= 0 &&
        TimeToOffsetByIndex(pFormatCtx->streams[nAudioIndex], nTime, &nAudioOffset) != MEDLOX_OK) {
        nAudioOffset = kNoEstimate;
    }
    const int64_t nOffset = ChooseEstimate(nVideoOffset, nAudioOffset);
    if (nOffset == kNoEstimate) {
        g_LogWriter.Log(LOG_ERROR, "ConvertTimeToOffset: Invalid Offset!\r\n");
        return MEDLOX_E_NO_OFFSET_FOR_TIME;
    }
    *pnOffset = nOffset;
    g_LogWriter.Log(LOG_TRACE, "ConvertTimeToOffset: Time[%u]ms -> Offset[%u]\r\n",
                    static_cast<unsigned>(nTime / 10 / 1000), static_cast<unsigned>(nOffset));
    return MEDLOX_OK;
}

int32_t CMedlox::TimeToOffsetByIndex(AVStream* pStream, int64_t nTime, int64_t* pnOffset) {
    if (pStream == nullptr) return MEDLOX_E_INVALID_ARGUMENT;
    const int nEntries = avformat_index_get_entries_count(pStream);
    if (nEntries <= 0) return MEDLOX_E_NO_SEEK_INDEX;
    const int64_t us = nTime / 10;
    if (us >= EndUs(pFormatCtx.get())) return MEDLOX_E_TIME_PAST_END;
    const AVRational time_base = pStream->time_base;
    const int64_t nTicks =
        av_rescale_rnd(us, time_base.den, static_cast<int64_t>(time_base.num) * 1000000, AV_ROUND_NEAR_INF);
    // Forward to the first key frame at or after the time.
    for (int i = 0; i < nEntries; ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(pStream, i);
        if (entry == nullptr || entry->timestamp < nTicks || (entry->flags & AVINDEX_KEYFRAME) == 0) continue;
        g_LogWriter.Log(LOG_TRACE, "ConvertTimeToOffset: Stream nIndex[%u]{Time:%u ms,Offset:%u  }.\r\n",
                        static_cast<unsigned>(i), static_cast<unsigned>(us / 1000), static_cast<unsigned>(entry->pos));
        *pnOffset = entry->pos;
        return MEDLOX_OK;
    }
    return MEDLOX_E_NO_SEEK_INDEX;
}

int32_t CMedlox::ConvertOffsetToTime(int64_t nOffset, int64_t* pnTime) noexcept {
    std::lock_guard<platform::RecursiveLock> guard(Lock);
    if (pnTime == nullptr) return MEDLOX_E_INVALID_ARGUMENT;
    if (!pFormatCtx) {
        g_LogWriter.Log(LOG_ERROR, "ConvertOffsetToTime: Invalid AVFC!\r\n");
        return MEDLOX_E_INVALID_ARGUMENT;
    }
    int64_t nVideoTime = kNoEstimate;
    int64_t nAudioTime = kNoEstimate;
    if (bVideoIndexed && pVideoStream != nullptr) {
        if (OffsetToTimeByIndex(pVideoStream, nOffset, &nVideoTime) != MEDLOX_OK) nVideoTime = kNoEstimate;
    } else {
        const int64_t nFileSize = pFormatCtx->pb != nullptr ? avio_size(pFormatCtx->pb) : 0;
        if (nFileSize > 0) {
            nVideoTime = SaturatedTime(static_cast<double>(nOffset) / static_cast<double>(nFileSize) *
                                       static_cast<double>(DurationUs(pFormatCtx.get())) * 10);
        }
    }
    if (bAudioIndexed && nAudioIndex >= 0) {
        AVStream* audio = pFormatCtx->streams[nAudioIndex];
        if (CheckIndexEntries(audio) != MEDLOX_OK || OffsetToTimeByIndex(audio, nOffset, &nAudioTime) != MEDLOX_OK) {
            nAudioTime = kNoEstimate;
        }
    }
    const int64_t nShare = ChooseEstimate(nVideoTime, nAudioTime);
    if (nShare == kNoEstimate) {
        g_LogWriter.Log(LOG_ERROR, "ConvertOffsetToTime: Invalid Time!\r\n");
        return MEDLOX_E_NO_TIME_FOR_OFFSET;
    }
    // The estimates count from the start; the time is a StreamSeek position.
    const int64_t nTime = SaturatedSum(nShare, MicrosecondsTo100ns(StartUs(pFormatCtx.get())));
    *pnTime = nTime;
    g_LogWriter.Log(LOG_TRACE, "ConvertOffsetToTime: Offset[%u] -> Time[%u]ms\r\n", static_cast<unsigned>(nOffset),
                    static_cast<unsigned>(nTime / 10 / 1000));
    return MEDLOX_OK;
}

int32_t CMedlox::OffsetToTimeByIndex(AVStream* pStream, int64_t nOffset, int64_t* pnTime) {
    const int nEntries = avformat_index_get_entries_count(pStream);
    if (nEntries <= 0) return MEDLOX_E_NO_TIME_FOR_OFFSET;
    const int64_t nDuration = DurationUs(pFormatCtx.get());
    // Entry pointers last only until the next index call: read positions one at a time.
    auto position = [pStream](int i) {
        const AVIndexEntry* entry = avformat_index_get_entry(pStream, i);
        return entry != nullptr ? entry->pos : INT64_MAX;
    };
    if (nOffset <= position(0)) {
        *pnTime = 0;
        return MEDLOX_OK;
    }
    if (nOffset >= position(nEntries - 1)) {
        *pnTime = MicrosecondsTo100ns(nDuration);
        return MEDLOX_OK;
    }
    // Time is proportional to the entry number, not the entry's timestamp.
    for (int i = 0; i + 1 < nEntries; ++i) {
        if (position(i) <= nOffset && nOffset <= position(i + 1)) {
            *pnTime = MicrosecondsTo100ns(av_rescale_rnd(nDuration, i, nEntries, AV_ROUND_ZERO));
            return MEDLOX_OK;
        }
    }
    return MEDLOX_E_NO_TIME_FOR_OFFSET;
}
