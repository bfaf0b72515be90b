// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <atomic>
#include <cstdint>

extern "C" {
#include <libavformat/avformat.h>
}

// True for input formats that read their media through I/O of their own (HLS,
// DASH): the source's own I/O carries only the playlist or manifest.
bool ReadsMediaThroughOwnIo(const AVInputFormat* format);

// How long a source's network calls may wait, and the way out of them.
//
// Every wait on a socket ends when no byte has come for the timeout (FFmpeg's
// rw_timeout). Over HTTP a dropped connection is reconnected inside FFmpeg's
// read, so one read can chain several waits; the interrupt callback bounds
// the whole read: when the source's own I/O has read nothing for a quarter
// more than the timeout, the call ends. The same callback ends every wait
// within FFmpeg's polling time (0.1 s) once an exit is requested, from any
// thread.
//
// The decoder lock covers everything but RequestExit and ExitRequested; the
// callback runs on the thread of the FFmpeg call, which holds that lock.
class NetworkWatch {
public:
    static constexpr int kDefaultTimeoutSeconds = 10;
    static constexpr int kMaxTimeoutSeconds = 86400;

    NetworkWatch() = default;
    NetworkWatch(const NetworkWatch&) = delete;
    NetworkWatch& operator=(const NetworkWatch&) = delete;

    // 0 keeps the default. False, and nothing changes, outside 0..kMax.
    bool SetTimeoutSeconds(int seconds);
    int TimeoutSeconds() const { return timeout_seconds_; }
    int64_t TimeoutUs() const { return static_cast<int64_t>(timeout_seconds_) * 1000000; }

    // For AVFormatContext.interrupt_callback, set before the open.
    AVIOInterruptCB InterruptCallback();

    // The format context whose I/O counts as progress across reconnects;
    // null for a source read through other means (a strv stream, a playlist
    // whose segments come through I/O of their own).
    void WatchProgressOf(AVFormatContext* context) { watched_ = context; }

    // From any thread, without the decoder lock: makes every wait end, now
    // and from now on.
    void RequestExit() { exit_requested_.store(true, std::memory_order_release); }
    bool ExitRequested() const { return exit_requested_.load(std::memory_order_acquire); }
    // An exit was requested or the network went silent for the bound.
    bool GaveUp() const { return ExitRequested() || ran_out_; }

    // Around one blocking FFmpeg call: the bound counts from its start, and
    // FFmpeg's reconnect messages on this thread are logged as this source's.
    class Call {
    public:
        explicit Call(NetworkWatch& watch);
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        NetworkWatch& watch_;
        NetworkWatch* outer_;
    };

    // The call's result as the host sees it: MEDLOX_E_NETWORK_TIMEOUT when a
    // wait ran out (in this call or, for the whole bound, an earlier one: the
    // source is then given up), else unchanged.
    int32_t Result(int32_t ffmpeg_result) const;
    // The same for a packet read. A playlist source (HLS, DASH) whose
    // demuxer's last fetch of a segment or of the playlist failed has lost
    // its media, not reached its end: its AVERROR_EOF becomes AVERROR(EIO).
    // A segment skipped in the middle, with later ones fetched, still ends
    // as the stream does.
    int32_t ReadResult(int32_t ffmpeg_result);

    // Routes FFmpeg's log through a filter that notes reconnects and lost
    // segments, on to FFmpeg's default printer. Once per process.
    static void InstallReconnectLog();

private:
    static int Interrupt(void* opaque);
    static void LogFilter(void* avcl, int level, const char* format, va_list arguments);
    int64_t BytesSeen() const;
    bool Watching() const;

    std::atomic<bool> exit_requested_{false};
    int timeout_seconds_ = kDefaultTimeoutSeconds;
    AVFormatContext* watched_ = nullptr;
    int64_t last_bytes_ = -1;
    int64_t last_progress_us_ = 0;
    bool in_call_ = false;
    bool ran_out_ = false;
    int reconnects_ = 0;
    bool media_lost_ = false;  // the last segment or playlist fetch failed
};
