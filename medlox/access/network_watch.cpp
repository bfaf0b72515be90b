// SPDX-License-Identifier: LGPL-2.1-or-later
#include "access/network_watch.h"

#include <cstring>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/time.h>
}

#include "log/log_writer.h"
#include "medlox/decoder.h"

namespace {

// The watch of the call running on this thread, for the reconnect messages.
thread_local NetworkWatch* t_current_watch = nullptr;

// What FFmpeg's HTTP protocol logs before each reconnect.
constexpr const char kReconnectMessage[] = "Will reconnect at";
// What the playlist demuxers log when a segment or the playlist cannot be
// fetched (they then skip it, and after the last one report the end), and
// what every open of a segment or playlist logs first, a retry too.
constexpr const char* kLostMediaMessages[] = {"Failed to open segment",
                                              "Failed to reload playlist"};
constexpr const char kOpeningMessage[] = "Opening '";

bool StartsWith(const char* text, const char* prefix) {
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

}  // namespace

bool ReadsMediaThroughOwnIo(const AVInputFormat* format) {
    if (format == nullptr || format->name == nullptr) return false;
    return strstr(format->name, "hls") != nullptr || strstr(format->name, "dash") != nullptr;
}

bool NetworkWatch::SetTimeoutSeconds(int seconds) {
    if (seconds < 0 || seconds > kMaxTimeoutSeconds) return false;
    timeout_seconds_ = seconds == 0 ? kDefaultTimeoutSeconds : seconds;
    return true;
}

AVIOInterruptCB NetworkWatch::InterruptCallback() { return AVIOInterruptCB{Interrupt, this}; }

NetworkWatch::Call::Call(NetworkWatch& watch) : watch_(watch), outer_(t_current_watch) {
    watch_.in_call_ = true;
    watch_.last_bytes_ = watch_.BytesSeen();
    watch_.last_progress_us_ = av_gettime_relative();
    t_current_watch = &watch_;
}

NetworkWatch::Call::~Call() {
    watch_.in_call_ = false;
    t_current_watch = outer_;
}

int32_t NetworkWatch::Result(int32_t ffmpeg_result) const {
    if (ffmpeg_result >= 0) return ffmpeg_result;
    if (ran_out_ || ffmpeg_result == AVERROR(ETIMEDOUT)) {
        g_LogWriter.Log(LOG_ERROR, "Network: No Data For %d s! nRet = %d\r\n", timeout_seconds_,
                        ffmpeg_result);
        return MEDLOX_E_NETWORK_TIMEOUT;
    }
    return ffmpeg_result;
}

int32_t NetworkWatch::ReadResult(int32_t ffmpeg_result) {
    if (ffmpeg_result == AVERROR_EOF && media_lost_) {
        g_LogWriter.Log(LOG_ERROR, "Network: Media Lost Before The End! nRet = %d\r\n",
                        ffmpeg_result);
        return AVERROR(EIO);
    }
    return Result(ffmpeg_result);
}

bool NetworkWatch::Watching() const {
    return watched_ != nullptr && !ReadsMediaThroughOwnIo(watched_->iformat);
}

int64_t NetworkWatch::BytesSeen() const {
    if (!Watching() || watched_->pb == nullptr) return -1;
    return watched_->pb->bytes_read;
}

int NetworkWatch::Interrupt(void* opaque) {
    auto* watch = static_cast<NetworkWatch*>(opaque);
    // A source whose network went silent for the bound is given up.
    if (watch->ExitRequested() || watch->ran_out_) return 1;
    if (!watch->in_call_ || !watch->Watching()) return 0;
    const int64_t now = av_gettime_relative();
    const int64_t bytes = watch->BytesSeen();
    if (bytes != watch->last_bytes_) {
        watch->last_bytes_ = bytes;
        watch->last_progress_us_ = now;
        return 0;
    }
    // A quarter more than one socket wait: a stall ends by the socket's own
    // timeout first, and a reconnect after it gets that long to bring data.
    const int64_t limit = watch->TimeoutUs() + watch->TimeoutUs() / 4;
    if (now - watch->last_progress_us_ > limit) {
        watch->ran_out_ = true;
        return 1;
    }
    return 0;
}

void NetworkWatch::LogFilter(void* avcl, int level, const char* format, va_list arguments) {
    NetworkWatch* watch = t_current_watch;
    if (watch != nullptr && format != nullptr) {
        if (StartsWith(format, kReconnectMessage)) {
            ++watch->reconnects_;
            g_LogWriter.Log(LOG_TRACE, "Network: Reconnect %d\r\n", watch->reconnects_);
        }
        // Only the last fetch counts: a segment skipped in the middle is
        // followed by the open of the next one.
        if (StartsWith(format, kOpeningMessage)) watch->media_lost_ = false;
        for (const char* message : kLostMediaMessages) {
            if (StartsWith(format, message)) watch->media_lost_ = true;
        }
    }
    av_log_default_callback(avcl, level, format, arguments);
}

void NetworkWatch::InstallReconnectLog() { av_log_set_callback(LogFilter); }
