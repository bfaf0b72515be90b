// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// Every FFmpeg call of the decode path, each under a fault guard. Without a
// fault a call returns exactly what FFmpeg returned and leaves *err alone.
// On a fault it writes an exception report under its own name, stores its
// fault code in *err (when err is not null) and returns its fault result.
// Nothing is cleaned up after a fault: what the call was working on is left
// as it was and must not be used again. Calls are named after the FFmpeg
// calls they stood for; the work is done by their current replacements.
class CFFMPEGWrapper {
public:
    // avformat_open_input; strv URLs are read through the strv protocol.
    // Fault: returns -9189, stores -9192.
    static int TRY_av_open_input_file(AVFormatContext** ctx, const char* url,
                                      const AVInputFormat* format, AVDictionary** options,
                                      int* err);
    // avformat_find_stream_info. Fault: returns -9190, stores -9192.
    static int TRY_av_find_stream_info(AVFormatContext* ctx, AVDictionary** options, int* err);
    // avcodec_find_decoder. Fault: returns null, stores -9186.
    static const AVCodec* TRY_avcodec_find_decoder(AVCodecID codec_id, int* err);
    // avcodec_open2. Fault: returns and stores -9187.
    static int TRY_avcodec_open(AVCodecContext* codec_ctx, const AVCodec* codec,
                                AVDictionary** options, int* err);
    // avcodec_free_context; returns 0. Fault: returns and stores -9200.
    static int TRY_avcodec_close(AVCodecContext** codec_ctx, int* err);
    // Decodes through avcodec_send_packet and avcodec_receive_frame: sends
    // `packet` unless it is null (a packet without data drains the decoder),
    // then takes one frame if the decoder has one ready, with *got_frame set
    // to 1 (else 0). Returns the packet size (0 for null), or FFmpeg's error:
    // AVERROR(EAGAIN) from the send means frames must be taken first (call
    // with a null packet), AVERROR_EOF that a drained decoder has nothing
    // left. Fault: returns and stores -9188.
    static int TRY_avcodec_decode_audio2(AVCodecContext* codec_ctx, AVFrame* frame, int* got_frame,
                                         const AVPacket* packet, int* err);
    // The same for video. Fault: returns and stores -9198.
    static int TRY_avcodec_decode_video(AVCodecContext* codec_ctx, AVFrame* picture,
                                        int* got_picture, const AVPacket* packet, int* err);
    // av_read_frame. Fault: returns -9191, stores -9192.
    static int TRY_av_read_frame(AVFormatContext* ctx, AVPacket* packet, int* err);
    // av_seek_frame(ctx, stream_index, timestamp, flags): the timestamp is in
    // microseconds for stream -1, else in the stream's time base. Fault:
    // returns -9185, stores -9192.
    static int TRY_av_seek_frame(AVFormatContext* ctx, int64_t timestamp, int* err, int flags = 0,
                                 int stream_index = -1);
    // avformat_close_input, which also closes a strv stream. Fault: stores -9192.
    static void TRY_av_close_input_file(AVFormatContext** ctx, int* err);
};

// av_packet_unref, reported as "CMedlox::GetNextFrame" with the caller's
// line. Fault: stores -9192.
void TRY_av_free_packet(AVPacket* packet, int line, int* err);

// avcodec_flush_buffers, reported as "CMedlox::ProcessSeekReq" with the
// caller's line. Fault: stores -9183.
void TRY_avcodec_flush_buffers(AVCodecContext* codec_ctx, int line, int* err);
