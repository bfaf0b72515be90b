// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <cstdint>

#include "access/network_watch.h"
#include "core/ffmpeg_objects.h"

// The source: FFmpeg's format context of one URL, opened and probed once
// for the decoder's life, the packets read from it, the deferred seek and
// the mapping between play time and byte offset through the seek indexes.
// Times are in 100 ns unless named Us. Used under the decoder lock; IsLive,
// BitRate and CanRandomSeek only read; Network().RequestExit() may come from
// any thread.
class MediaSource {
public:
    // The guarded calls store their fault code in *fault_slot.
    explicit MediaSource(int* fault_slot);
    MediaSource(const MediaSource&) = delete;
    MediaSource& operator=(const MediaSource&) = delete;

    // Keeps the live flag whatever happens. 0, or the open's failure
    // (MEDLOX_E_NETWORK_TIMEOUT for a network that sent nothing).
    int32_t Open(const char* url, bool live_source);
    // Negative: the probe failed (a faulted one abandons the source). From
    // the first probe that succeeds on the source is never opened or
    // probed again.
    int32_t FindStreamInfo();
    // FFmpeg reads a Matroska index at the first seek only: has it read
    // after the probe. 0, or the fault code of a seek that faulted.
    int32_t ReadMatroskaIndex();
    void Close();

    bool IsOpen() const { return format_context_ != nullptr; }
    bool IsProbed() const { return probed_; }
    bool IsLive() const { return live_; }
    uint32_t IOID() const { return io_id_; }
    // The input format's name, compared whole, case-insensitively.
    bool FormatIs(const char* name) const;
    // Read again after each stream: FFmpeg may add streams while probing.
    unsigned StreamCount() const;
    // The stream at an index, or null.
    AVStream* Stream(int index) const;
    // The format context, or null; for the tests.
    AVFormatContext* Context() const { return format_context_.get(); }

    // The container start as OpenUrl found it.
    int64_t StartTime() const { return start_time_; }
    // The container's values now, 0 when unknown.
    int64_t StartUs() const;
    int64_t DurationUs() const;
    // Bits per second, 0 when unknown.
    int32_t BitRate() const;

    // 0, or the read's failure (the end of the source among them). A read
    // that ends because the I/O failed reports that failure, never the end.
    int32_t ReadPacket(AVPacket* packet);

    // False for a position later than 2 ms before the end; else it
    // replaces any pending one.
    bool RequestSeek(int64_t position);
    // Clears the pending flag; true when a seek was pending.
    bool TakeSeekRequest();
    bool SeekPending() const { return seek_pending_; }
    // The last requested position, -1 before the first.
    int64_t SeekPosition() const { return seek_position_; }
    // Seeks to SeekPosition(): 0, or MEDLOX_E_SEEK_FAILED. An HTTP source
    // whose server did not honour the range request is not touched: it
    // reads on where it was.
    int32_t Seek();

    // A stream that was set up: its seek index, when usable, serves
    // CanRandomSeek and the mapping from offset to time.
    void NoteSeekIndex(AVStream* stream);
    // After the streams are set up: whether StreamSeek will work, by a
    // seek index or by the format's own search in a file that can go back.
    // Never for a source the host opened as live, index or not.
    void NoteSeekable();
    bool CanRandomSeek() const {
        return !live_ && (video_indexed_ || audio_indexed_ || seekable_) && !range_ignored_;
    }
    bool VideoIndexed() const { return video_indexed_; }
    // Through the seek indexes of the video stream and the current audio
    // stream (either may be null).
    int32_t ConvertTimeToOffset(int64_t time, AVStream* video, AVStream* audio,
                                int64_t* offset_out);
    int32_t ConvertOffsetToTime(int64_t offset, AVStream* video, AVStream* audio,
                                int64_t* time_out);

    // The bound on network waits and the way out of them.
    NetworkWatch& Network() { return network_; }

private:
    int64_t EndUs() const;
    // Gives up a format context that faulted inside FFmpeg.
    void AbandonContext();
    // The HTTP settings that need the input format: reconnects for a live
    // stream, and whether the server honours ranges.
    void SetUpHttp(AVFormatContext* ctx);
    // Asks the server for a range once; true when it honoured it (or no
    // request was needed).
    bool ServerHonoursRange();
    int32_t TimeToOffsetByIndex(AVStream* stream, int64_t time, int64_t* offset_out);
    int32_t OffsetToTimeByIndex(AVStream* stream, int64_t offset, int64_t* time_out);

    int* fault_slot_;
    bool live_ = false;
    FormatContextPtr format_context_;
    bool probed_ = false;
    uint32_t io_id_ = 0;
    int64_t start_time_ = 0;
    bool seek_pending_ = false;
    int64_t seek_position_ = -1;
    bool video_indexed_ = false;
    bool audio_indexed_ = false;
    bool seekable_ = false;
    NetworkWatch network_;
    bool http_ = false;           // an http: or https: URL
    bool range_ignored_ = false;  // its server answered a range request without the range
    bool range_checked_ = false;  // a range request was tried at the first seek
};
