// SPDX-License-Identifier: LGPL-2.1-or-later
#include "core/media_source.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstring>

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
}

#include "access/ffmpeg_wrapper.h"
#include "access/strv_protocol.h"
#include "core/time_units.h"
#include "log/log_writer.h"
#include "medlox/decoder.h"

namespace {

// Index entries a seek index needs before it is trusted.
constexpr int kMinIndexEntries = 10;
// A seek must land at least this long before the end, in microseconds.
constexpr int64_t kSeekEndMargin = 2000;
constexpr int64_t kNoEstimate = -1;

bool IsHttpUrl(const char* url) {
    return strncasecmp(url, "http://", 7) == 0 || strncasecmp(url, "https://", 8) == 0;
}

// Inputs that wait on their sockets themselves and take the bound as their
// own "timeout" option (in microseconds, as rw_timeout). Other protocols use
// that name for other things (RTMP: a listen time in seconds).
bool TakesSocketTimeout(const char* url) {
    for (const char* scheme : {"rtsp://", "rtsps://", "udp://", "rtp://", "srt://"}) {
        if (strncasecmp(url, scheme, strlen(scheme)) == 0) return true;
    }
    return false;
}

// What FFmpeg's protocols get at the open. Every socket wait is bounded; HTTP
// resumes a file with a known length where its connection dropped, with
// back-off delays that stay inside the bound (0 s, 1 s, 3 s while they fit
// a third of it).
AVDictionary* NetworkOptions(const char* url, const NetworkWatch& network) {
    AVDictionary* options = nullptr;
    av_dict_set_int(&options, "rw_timeout", network.TimeoutUs(), 0);
    if (TakesSocketTimeout(url)) {
        av_dict_set_int(&options, "timeout", network.TimeoutUs(), 0);
    }
    if (IsHttpUrl(url)) {
        av_dict_set_int(&options, "reconnect", 1, 0);
        const int delay_max = std::min(3, network.TimeoutSeconds() / 3);
        av_dict_set_int(&options, "reconnect_delay_max", delay_max, 0);
    }
    return options;
}

int64_t ContainerTime(int64_t microseconds) {
    return microseconds == AV_NOPTS_VALUE ? 0 : MicrosecondsTo100ns(microseconds);
}

// a + b held at the int64 limits: containers declare any start and duration.
int64_t SaturatedSum(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? INT64_MAX : INT64_MIN;
}

// The smaller of two estimates that exist, or kNoEstimate.
int64_t ChooseEstimate(int64_t a, int64_t b) {
    if (a == kNoEstimate) return b;
    if (b == kNoEstimate) return a;
    return a < b ? a : b;
}

// 0 when the stream's seek index is usable, else MEDLOX_E_NO_SEEK_INDEX.
int32_t CheckIndexEntries(AVStream* stream) {
    const int entries = avformat_index_get_entries_count(stream);
    if (entries > kMinIndexEntries) {
        return MEDLOX_OK;
    }
    if (entries > 0) {
        g_LogWriter.Log(LOG_TRACE, "Index Entry Too Small: %d\r\n", entries);
    }
    return MEDLOX_E_NO_SEEK_INDEX;
}

}  // namespace

MediaSource::MediaSource(int* fault_slot) : fault_slot_(fault_slot) {}

int32_t MediaSource::Open(const char* url, bool live_source) {
    live_ = live_source;
    http_ = IsHttpUrl(url);
    // The interrupt callback must be in place before the open starts.
    AVFormatContext* ctx = avformat_alloc_context();
    if (ctx == nullptr) {
        return AVERROR(ENOMEM);
    }
    ctx->interrupt_callback = network_.InterruptCallback();
    // A strv stream is read through the stream library, which FFmpeg's
    // options and byte counts do not reach.
    const bool strv = IsStrvUrl(url);
    AVDictionary* options = strv ? nullptr : NetworkOptions(url, network_);
    network_.WatchProgressOf(http_ ? ctx : nullptr);
    int ret = 0;
    {
        NetworkWatch::Call call(network_);
        // After a fault whatever the open built is abandoned with it.
        ret = CFFMPEGWrapper::TRY_av_open_input_file(&ctx, url, nullptr, &options, fault_slot_);
        // What comes back are the options no protocol took.
        if (ret != MEDLOX_E_FAULT_OPEN_INPUT) av_dict_free(&options);
        if (ret != 0) {
            network_.WatchProgressOf(nullptr);  // freed by the failed open
            return network_.Result(ret);
        }
    }
    format_context_.reset(ctx);
    if (http_) {
        SetUpHttp(ctx);
    }
    start_time_ = ContainerTime(ctx->start_time);
    return MEDLOX_OK;
}

void MediaSource::SetUpHttp(AVFormatContext* ctx) {
    if (ReadsMediaThroughOwnIo(ctx->iformat)) {
        // A playlist is reloaded by its demuxer; reconnecting its I/O at the
        // end of every load would reload it in a loop.
        network_.WatchProgressOf(nullptr);
        return;
    }
    range_ignored_ = ctx->pb == nullptr || (ctx->pb->seekable & AVIO_SEEKABLE_NORMAL) == 0;
    if (!live_) {
        // A stream without a length that is not live is never read again from
        // its start.
        return;
    }
    // A live stream goes on over a new connection when the server closes or
    // resets the old one, between chunks too.
    const int streamed = av_opt_set_int(ctx->pb, "reconnect_streamed", 1, AV_OPT_SEARCH_CHILDREN);
    const int at_eof = av_opt_set_int(ctx->pb, "reconnect_at_eof", 1, AV_OPT_SEARCH_CHILDREN);
    g_LogWriter.Log(streamed < 0 || at_eof < 0 ? LOG_ERROR : LOG_TRACE,
                    "Network: Live Reconnect nRet = %d,%d, Timeout = %d s\r\n", streamed, at_eof,
                    network_.TimeoutSeconds());
}

int32_t MediaSource::FindStreamInfo() {
    int ret = 0;
    {
        NetworkWatch::Call call(network_);
        ret = CFFMPEGWrapper::TRY_av_find_stream_info(format_context_.get(), nullptr, fault_slot_);
    }
    // A probe cut short keeps what it found so far: too little to set up.
    // So does one whose socket wait ran out, when nothing resumed the read.
    const AVIOContext* pb = format_context_->pb;
    const bool io_timed_out = pb != nullptr && pb->error == AVERROR(ETIMEDOUT);
    if (ret >= 0 && (network_.GaveUp() || io_timed_out)) {
        ret = network_.ExitRequested() ? AVERROR_EXIT : AVERROR(ETIMEDOUT);
    }
    if (ret < 0) {
        if (ret == MEDLOX_E_FAULT_FIND_STREAM_INFO) AbandonContext();
        return network_.Result(ret);
    }
    probed_ = true;
    return ret;
}

int32_t MediaSource::ReadMatroskaIndex() {
    AVFormatContext* ctx = format_context_.get();
    // Only a source that can go back is read at its index; a live one has none yet.
    if (ctx == nullptr || live_ || !FormatIs("matroska,webm") || ctx->pb == nullptr ||
        (ctx->pb->seekable & AVIO_SEEKABLE_NORMAL) == 0) {
        return MEDLOX_OK;
    }
    // The seek drops what the probe read and the demuxer then skips every
    // packet earlier than the index entry it went to. Going to the earliest
    // entry the probe made, on its own stream, brings all of them back.
    int stream_index = -1;
    int64_t timestamp = 0;
    int64_t earliest_us = INT64_MAX;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        AVStream* stream = ctx->streams[i];
        const AVIndexEntry* entry = avformat_index_get_entries_count(stream) > 0
                                        ? avformat_index_get_entry(stream, 0)
                                        : nullptr;
        if (entry == nullptr || stream->time_base.num <= 0 || stream->time_base.den <= 0) continue;
        const int64_t us =
            av_rescale_q(entry->timestamp, stream->time_base, AVRational{1, AV_TIME_BASE});
        if (us < earliest_us) {
            earliest_us = us;
            stream_index = static_cast<int>(i);
            timestamp = entry->timestamp;
        }
    }
    if (stream_index < 0) return MEDLOX_OK;
    NetworkWatch::Call call(network_);
    const int ret = CFFMPEGWrapper::TRY_av_seek_frame(ctx, timestamp, fault_slot_,
                                                      AVSEEK_FLAG_BACKWARD, stream_index);
    if (ret == MEDLOX_E_FAULT_SEEK_FRAME) {
        AbandonContext();
        return ret;
    }
    g_LogWriter.Log(ret < 0 ? LOG_ERROR : LOG_TRACE, "ReadMatroskaIndex: Stream[%d] nRet = %d\r\n",
                    stream_index, ret);
    return MEDLOX_OK;
}

void MediaSource::AbandonContext() {
    // A context that faulted inside FFmpeg may hold locks or half-built
    // state: never touched again, never freed, and no longer watched.
    network_.WatchProgressOf(nullptr);
    (void)format_context_.release();
}

void MediaSource::Close() { format_context_.reset(); }

bool MediaSource::FormatIs(const char* name) const {
    const AVFormatContext* ctx = format_context_.get();
    return ctx != nullptr && ctx->iformat != nullptr && ctx->iformat->name != nullptr &&
           strcasecmp(ctx->iformat->name, name) == 0;
}

unsigned MediaSource::StreamCount() const {
    return format_context_ ? format_context_->nb_streams : 0;
}

AVStream* MediaSource::Stream(int index) const {
    if (index < 0 || static_cast<unsigned>(index) >= StreamCount()) return nullptr;
    return format_context_->streams[index];
}

int64_t MediaSource::StartUs() const {
    return format_context_ && format_context_->start_time != AV_NOPTS_VALUE
               ? format_context_->start_time
               : 0;
}

int64_t MediaSource::DurationUs() const {
    return format_context_ && format_context_->duration != AV_NOPTS_VALUE
               ? format_context_->duration
               : 0;
}

// Where the container's clock ends, in microseconds. Positions and times
// are in that clock, which starts anywhere (a broadcast recording hours in).
int64_t MediaSource::EndUs() const { return SaturatedSum(StartUs(), DurationUs()); }

int32_t MediaSource::BitRate() const {
    const int64_t bit_rate = format_context_ ? format_context_->bit_rate : 0;
    return bit_rate > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bit_rate < 0 ? 0 : bit_rate);
}

int32_t MediaSource::ReadPacket(AVPacket* packet) {
    NetworkWatch::Call call(network_);
    int ret = CFFMPEGWrapper::TRY_av_read_frame(format_context_.get(), packet, fault_slot_);
    // Demuxers take a failed read for the end or for damaged data; the I/O
    // knows what really happened.
    const AVIOContext* pb = format_context_->pb;
    if (ret < 0 && pb != nullptr && pb->error < 0 && pb->error != AVERROR_EOF &&
        ret != MEDLOX_E_FAULT_READ_FRAME) {
        ret = pb->error;
    }
    return network_.ReadResult(ret);
}

bool MediaSource::RequestSeek(int64_t position) {
    // With an unknown duration every position passes.
    if (format_context_->duration != AV_NOPTS_VALUE &&
        position / 10 > SaturatedSum(EndUs(), -kSeekEndMargin)) {
        return false;
    }
    seek_position_ = position;
    seek_pending_ = true;
    return true;
}

bool MediaSource::TakeSeekRequest() {
    const bool pending = seek_pending_;
    seek_pending_ = false;
    return pending;
}

bool MediaSource::ServerHonoursRange() {
    // A connection of its own asks for the source from byte 1: FFmpeg's HTTP
    // refuses an answer that starts anywhere else (with AVERROR(EPERM)).
    AVDictionary* options = nullptr;
    av_dict_set_int(&options, "offset", 1, 0);
    av_dict_set_int(&options, "rw_timeout", network_.TimeoutUs(), 0);
    AVIOContext* probe = nullptr;
    const int ret = avio_open2(&probe, format_context_->url, AVIO_FLAG_READ,
                               &format_context_->interrupt_callback, &options);
    av_dict_free(&options);
    avio_closep(&probe);
    g_LogWriter.Log(LOG_TRACE, "ProcessSeekReq: Range Request nRet = %d\r\n", ret);
    // Any other failure says nothing about ranges.
    return ret != AVERROR(EPERM);
}

int32_t MediaSource::Seek() {
    const unsigned pos_ms = static_cast<unsigned>(seek_position_ / 10 / 1000);
    NetworkWatch::Call call(network_);
    // A server can announce ranges and still answer each request from byte
    // 0; the first seek tries one before the demuxer relies on it.
    if (http_ && !range_checked_ && !range_ignored_ &&
        !ReadsMediaThroughOwnIo(format_context_->iformat)) {
        range_checked_ = true;
        range_ignored_ = !ServerHonoursRange();
    }
    if (range_ignored_) {
        // The demuxer would move to the position and then read garbage.
        g_LogWriter.Log(LOG_ERROR, "ProcessSeekReq: nPos = %u(ms), Server Ignores Range!\r\n",
                        pos_ms);
        return MEDLOX_E_SEEK_FAILED;
    }
    int ret =
        CFFMPEGWrapper::TRY_av_seek_frame(format_context_.get(), seek_position_ / 10, fault_slot_);
    if (ret != 0) {
        g_LogWriter.Log(LOG_ERROR, "ProcessSeekReq:(0) nPos = %u(ms),nRet = %d\r\n", pos_ms, ret);
        // A source that faulted is not asked again.
        if (ret == MEDLOX_E_FAULT_SEEK_FRAME) return MEDLOX_E_SEEK_FAILED;
        // No key frame at or after the position (the last picture group, or
        // a file with one key frame): the one before it.
        ret = CFFMPEGWrapper::TRY_av_seek_frame(format_context_.get(), seek_position_ / 10,
                                                fault_slot_, AVSEEK_FLAG_BACKWARD);
        g_LogWriter.Log(ret != 0 ? LOG_ERROR : LOG_TRACE,
                        "ProcessSeekReq:(1) nPos = %u(ms),nRet = %d\r\n", pos_ms, ret);
        if (ret != 0) return MEDLOX_E_SEEK_FAILED;
    }
    return MEDLOX_OK;
}

void MediaSource::NoteSeekIndex(AVStream* stream) {
    if (CheckIndexEntries(stream) != MEDLOX_OK) return;
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
        video_indexed_ = true;
    } else {
        audio_indexed_ = true;
    }
}

void MediaSource::NoteSeekable() {
    const AVFormatContext* ctx = format_context_.get();
    // A live source has nowhere to go back to, and a pipe or a streamed strv
    // source cannot go back. In a file every format FFmpeg reads seeks, by
    // its own index, a search by time stamps or by reading on (ASF, TS, MP3
    // and FLAC keep no index the decoder could check). A playlist's media
    // come through I/O of their own: one that ends (it has a duration) is
    // sought by its segments' times; one that does not is a live window.
    if (ctx == nullptr || live_) {
        seekable_ = false;
    } else if (ReadsMediaThroughOwnIo(ctx->iformat)) {
        seekable_ = ctx->duration != AV_NOPTS_VALUE;
    } else {
        seekable_ = ctx->pb != nullptr && (ctx->pb->seekable & AVIO_SEEKABLE_NORMAL) != 0;
    }
}

int32_t MediaSource::ConvertTimeToOffset(int64_t time, AVStream* video, AVStream* audio,
                                         int64_t* offset_out) {
    if (!format_context_) {
        g_LogWriter.Log(LOG_ERROR, "ConvertTimeToOffset: Invalid AVFC!\r\n");
        return MEDLOX_E_INVALID_ARGUMENT;
    }
    if (format_context_->duration == AV_NOPTS_VALUE || time / 10 >= EndUs()) {
        g_LogWriter.Log(LOG_ERROR, "ConvertTimeToOffset: Invalid Time!\r\n");
        return MEDLOX_E_TIME_PAST_END;
    }
    int64_t video_offset = kNoEstimate;
    int64_t audio_offset = kNoEstimate;
    if (video != nullptr && TimeToOffsetByIndex(video, time, &video_offset) != MEDLOX_OK) {
        video_offset = kNoEstimate;
    }
    if (audio != nullptr && TimeToOffsetByIndex(audio, time, &audio_offset) != MEDLOX_OK) {
        audio_offset = kNoEstimate;
    }
    const int64_t offset = ChooseEstimate(video_offset, audio_offset);
    if (offset == kNoEstimate) {
        g_LogWriter.Log(LOG_ERROR, "ConvertTimeToOffset: Invalid Offset!\r\n");
        return MEDLOX_E_NO_OFFSET_FOR_TIME;
    }
    *offset_out = offset;
    g_LogWriter.Log(LOG_TRACE, "ConvertTimeToOffset: Time[%u]ms -> Offset[%u]\r\n",
                    static_cast<unsigned>(time / 10 / 1000), static_cast<unsigned>(offset));
    return MEDLOX_OK;
}

int32_t MediaSource::TimeToOffsetByIndex(AVStream* stream, int64_t time, int64_t* offset_out) {
    const int entries = avformat_index_get_entries_count(stream);
    if (entries <= 0) return MEDLOX_E_NO_SEEK_INDEX;
    const int64_t us = time / 10;
    if (us >= EndUs()) return MEDLOX_E_TIME_PAST_END;
    const AVRational time_base = stream->time_base;
    const int64_t ticks = av_rescale_rnd(
        us, time_base.den, static_cast<int64_t>(time_base.num) * 1000000, AV_ROUND_NEAR_INF);
    // Forward to the first key frame at or after the time.
    for (int i = 0; i < entries; ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
        if (entry == nullptr || entry->timestamp < ticks || (entry->flags & AVINDEX_KEYFRAME) == 0)
            continue;
        g_LogWriter.Log(LOG_TRACE,
                        "ConvertTimeToOffset: Stream nIndex[%u]{Time:%u ms,Offset:%u  }.\r\n",
                        static_cast<unsigned>(i), static_cast<unsigned>(us / 1000),
                        static_cast<unsigned>(entry->pos));
        *offset_out = entry->pos;
        return MEDLOX_OK;
    }
    return MEDLOX_E_NO_SEEK_INDEX;
}

int32_t MediaSource::ConvertOffsetToTime(int64_t offset, AVStream* video, AVStream* audio,
                                         int64_t* time_out) {
    if (!format_context_) {
        g_LogWriter.Log(LOG_ERROR, "ConvertOffsetToTime: Invalid AVFC!\r\n");
        return MEDLOX_E_INVALID_ARGUMENT;
    }
    int64_t video_time = kNoEstimate;
    int64_t audio_time = kNoEstimate;
    if (video_indexed_ && video != nullptr) {
        if (OffsetToTimeByIndex(video, offset, &video_time) != MEDLOX_OK) video_time = kNoEstimate;
    } else {
        const int64_t file_size =
            format_context_->pb != nullptr ? avio_size(format_context_->pb) : 0;
        if (file_size > 0) {
            video_time =
                SaturatedTime(static_cast<double>(offset) / static_cast<double>(file_size) *
                              static_cast<double>(DurationUs()) * 10);
        }
    }
    if (audio_indexed_ && audio != nullptr) {
        if (CheckIndexEntries(audio) != MEDLOX_OK ||
            OffsetToTimeByIndex(audio, offset, &audio_time) != MEDLOX_OK) {
            audio_time = kNoEstimate;
        }
    }
    const int64_t share = ChooseEstimate(video_time, audio_time);
    if (share == kNoEstimate) {
        g_LogWriter.Log(LOG_ERROR, "ConvertOffsetToTime: Invalid Time!\r\n");
        return MEDLOX_E_NO_TIME_FOR_OFFSET;
    }
    // The estimates count from the start; the time is a StreamSeek position.
    const int64_t time = SaturatedSum(share, MicrosecondsTo100ns(StartUs()));
    *time_out = time;
    g_LogWriter.Log(LOG_TRACE, "ConvertOffsetToTime: Offset[%u] -> Time[%u]ms\r\n",
                    static_cast<unsigned>(offset), static_cast<unsigned>(time / 10 / 1000));
    return MEDLOX_OK;
}

int32_t MediaSource::OffsetToTimeByIndex(AVStream* stream, int64_t offset, int64_t* time_out) {
    const int entries = avformat_index_get_entries_count(stream);
    if (entries <= 0) return MEDLOX_E_NO_TIME_FOR_OFFSET;
    const int64_t duration_ticks = DurationUs();
    // Entry pointers last only until the next index call: read positions one at a time.
    auto position = [stream](int i) {
        const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
        return entry != nullptr ? entry->pos : INT64_MAX;
    };
    if (offset <= position(0)) {
        *time_out = 0;
        return MEDLOX_OK;
    }
    if (offset >= position(entries - 1)) {
        *time_out = MicrosecondsTo100ns(duration_ticks);
        return MEDLOX_OK;
    }
    // Time is proportional to the entry number, not the entry's timestamp:
    // the times hosts have always been given for an offset, which their
    // position bars and stored positions follow.
    for (int i = 0; i + 1 < entries; ++i) {
        if (position(i) <= offset && offset <= position(i + 1)) {
            *time_out =
                MicrosecondsTo100ns(av_rescale_rnd(duration_ticks, i, entries, AV_ROUND_ZERO));
            return MEDLOX_OK;
        }
    }
    return MEDLOX_E_NO_TIME_FOR_OFFSET;
}
