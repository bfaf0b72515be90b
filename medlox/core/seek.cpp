// SPDX-License-Identifier: LGPL-2.1-or-later
// Duration and start, the deferred seek, and the mapping between play time
// and byte offset.

#include <mutex>

#include "core/medlox.h"
#include "core/time_units.h"
#include "log/log_writer.h"

// Answers questions of time and position, and carries out seeks in two steps. StreamSeek only
// files the target with the source and resets the output times; ProcessSeekReq later moves the
// source, empties the paths and restarts the sync phase at the new position. The host's methods
// take the lock themselves, while ProcessSeekReq takes none of its own. Times given to the host
// are in 100 ns units, converted from the source's microseconds.
int32_t CMedlox::GetDuration(int64_t* pnDuration) noexcept {
    std::lock_guard<platform::RecursiveLock> guard(lock_);
    if (pnDuration == nullptr || !source_.IsOpen()) return MEDLOX_E_INVALID_ARGUMENT;
    const int64_t us = source_.DurationUs();
    *pnDuration = MicrosecondsTo100ns(us);
    g_LogWriter.Log(LOG_TRACE, "GetDuration:Duration = %u (ms)\r\n",
                    static_cast<unsigned>(us / 1000));
    return MEDLOX_OK;
}

int32_t CMedlox::GetStartPos(int64_t* pnStartPos) noexcept {
    std::lock_guard<platform::RecursiveLock> guard(lock_);
    if (pnStartPos == nullptr || !source_.IsOpen()) return MEDLOX_E_INVALID_ARGUMENT;
    const int64_t us = source_.StartUs();
    *pnStartPos = MicrosecondsTo100ns(us);
    g_LogWriter.Log(LOG_TRACE, "GetStartPos:StartPos = %u (ms)\r\n",
                    static_cast<unsigned>(us / 1000));
    return MEDLOX_OK;
}

int32_t CMedlox::StreamSeek(int32_t, int64_t nPosition) noexcept {
    std::lock_guard<platform::RecursiveLock> guard(lock_);
    if (!source_.IsOpen()) return MEDLOX_E_INVALID_ARGUMENT;
    // A refused target returns before the output times are touched, so playback carries on as it
    // was.
    if (!source_.RequestSeek(nPosition)) {
        g_LogWriter.Log(LOG_ERROR, "StreamSeek: nPos >= duration.\r\n");
        return MEDLOX_E_SEEK_PAST_END;
    }
    if (timestamps_) timestamps_->ResetOutputTimes();
    // From 100 ns units to microseconds, then to milliseconds: 50,000,000 is logged as 5000.
    g_LogWriter.Log(LOG_TRACE, "StreamSeek: nPos = %u(ms) OK.\r\n",
                    static_cast<unsigned>(nPosition / 10 / 1000));
    return MEDLOX_OK;
}

int32_t CMedlox::ProcessSeekReq() {
    // On failure nothing is flushed and the sync phase is not restarted, so the paths keep what
    // they hold.
    if (source_.Seek() != MEDLOX_OK) return MEDLOX_E_SEEK_FAILED;
    // What waited in the decoders belongs to the old position.
    FlushPaths();
    if (timestamps_) {
        timestamps_->StartSeekSync(source_.SeekPosition());
    }
    g_LogWriter.Log(LOG_TRACE, "AV Seek Frame OK.\r\n");
    return MEDLOX_OK;
}

int32_t CMedlox::ConvertTimeToOffset(int64_t nTime, int64_t* pnOffset) noexcept {
    std::lock_guard<platform::RecursiveLock> guard(lock_);
    if (pnOffset == nullptr) return MEDLOX_E_INVALID_ARGUMENT;
    return source_.ConvertTimeToOffset(nTime, video_.Stream(), source_.Stream(audio_.Index()),
                                       pnOffset);
}

int32_t CMedlox::ConvertOffsetToTime(int64_t nOffset, int64_t* pnTime) noexcept {
    std::lock_guard<platform::RecursiveLock> guard(lock_);
    if (pnTime == nullptr) return MEDLOX_E_INVALID_ARGUMENT;
    return source_.ConvertOffsetToTime(nOffset, video_.Stream(), source_.Stream(audio_.Index()),
                                       pnTime);
}
