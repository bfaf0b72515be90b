// SPDX-License-Identifier: LGPL-2.1-or-later
#include "access/ffmpeg_wrapper.h"

#include "medlox/decoder.h"
#include "access/guarded_call.h"
#include "access/media_input.h"

using fault_injection::Kind;

namespace {

// Runs the FFmpeg calls of the decode path under fault guards. Each wrapper passes its kind,
// report name, fault code and fault result to GuardedCallAs or GuardedVoidCallAs, with a lambda
// that does the FFmpeg work. Both decode wrappers share DecodeOne, which puts the send and receive
// calls behind one call that takes a packet and gives at most one frame. A caller tells a fault
// from an ordinary FFmpeg error by the fault result or by *err, which it must set beforehand
// because a call without a fault does not write it.
int DecodeOne(AVCodecContext* codec_ctx, AVFrame* frame, int* got_frame, const AVPacket* packet) {
    *got_frame = 0;
    if (packet != nullptr) {
        int sent = avcodec_send_packet(codec_ctx, packet);
        // A refused packet was not taken in: on AVERROR(EAGAIN) the caller must keep it, take
        // frames with a null packet, then send it again.
        if (sent < 0) {
            return sent;
        }
    }
    int received = avcodec_receive_frame(codec_ctx, frame);
    // EAGAIN here only means the decoder wants more input, so it counts as success with *got_frame
    // left 0.
    if (received == 0) {
        *got_frame = 1;
    } else if (received != AVERROR(EAGAIN)) {
        return received;  // AVERROR_EOF once a drained decoder has given everything
    }
    // A 1200-byte packet gives 1200 whether or not a frame came out, so *got_frame must be
    // checked, not the return value. More frames may still be waiting; null packets fetch them one
    // at a time.
    return packet != nullptr ? packet->size : 0;
}

}  // namespace

int CFFMPEGWrapper::TRY_av_open_input_file(AVFormatContext** ctx, const char* url,
                                           const AVInputFormat* format, AVDictionary** options,
                                           int* err) {
    // The two codes differ: *err gets the general MEDLOX_E_FAULT, while the return value says
    // which call faulted. __LINE__ reports a line of this wrapper, not of its caller.
    return GuardedCallAs<int>(Kind::kOpenInput, "CFFMPEGWrapper::TRY_av_open_input_file", __LINE__,
                              err, MEDLOX_E_FAULT, MEDLOX_E_FAULT_OPEN_INPUT,
                              [&] { return OpenMediaInput(ctx, url, format, options); });
}

int CFFMPEGWrapper::TRY_av_find_stream_info(AVFormatContext* ctx, AVDictionary** options,
                                            int* err) {
    return GuardedCallAs<int>(Kind::kFindStreamInfo, "CFFMPEGWrapper::TRY_av_find_stream_info",
                              __LINE__, err, MEDLOX_E_FAULT, MEDLOX_E_FAULT_FIND_STREAM_INFO,
                              [&] { return avformat_find_stream_info(ctx, options); });
}

const AVCodec* CFFMPEGWrapper::TRY_avcodec_find_decoder(AVCodecID codec_id, int* err) {
    // Null means either that no decoder exists for the id or that the call faulted; only *err
    // separates the two.
    return GuardedCallAs<const AVCodec*>(
        Kind::kFindDecoder, "CFFMPEGWrapper::TRY_avcodec_find_decoder", __LINE__, err,
        MEDLOX_E_FAULT_FIND_DECODER, nullptr, [&] { return avcodec_find_decoder(codec_id); });
}

int CFFMPEGWrapper::TRY_avcodec_open(AVCodecContext* codec_ctx, const AVCodec* codec,
                                     AVDictionary** options, int* err) {
    return GuardedCallAs<int>(Kind::kCodecOpen, "CFFMPEGWrapper::TRY_avcodec_open", __LINE__, err,
                              MEDLOX_E_FAULT_CODEC_OPEN, MEDLOX_E_FAULT_CODEC_OPEN,
                              [&] { return avcodec_open2(codec_ctx, codec, options); });
}

int CFFMPEGWrapper::TRY_avcodec_close(AVCodecContext** codec_ctx, int* err) {
    return GuardedCallAs<int>(Kind::kCodecClose, "CFFMPEGWrapper::TRY_avcodec_close", __LINE__, err,
                              MEDLOX_E_FAULT_CODEC_CLOSE, MEDLOX_E_FAULT_CODEC_CLOSE, [&] {
                                  // FFmpeg frees the context and sets the caller's pointer to
                                  // null, but returns nothing, so the 0 is supplied here.
                                  avcodec_free_context(codec_ctx);
                                  return 0;
                              });
}

int CFFMPEGWrapper::TRY_avcodec_decode_audio2(AVCodecContext* codec_ctx, AVFrame* frame,
                                              int* got_frame, const AVPacket* packet, int* err) {
    // A fault can come before DecodeOne clears *got_frame, so after one that flag may hold its old
    // value.
    return GuardedCallAs<int>(Kind::kDecodeAudio, "CFFMPEGWrapper::TRY_avcodec_decode_audio2",
                              __LINE__, err, MEDLOX_E_FAULT_DECODE_AUDIO,
                              MEDLOX_E_FAULT_DECODE_AUDIO,
                              [&] { return DecodeOne(codec_ctx, frame, got_frame, packet); });
}

int CFFMPEGWrapper::TRY_avcodec_decode_video(AVCodecContext* codec_ctx, AVFrame* picture,
                                             int* got_picture, const AVPacket* packet, int* err) {
    return GuardedCallAs<int>(Kind::kDecodeVideo, "CFFMPEGWrapper::TRY_avcodec_decode_video",
                              __LINE__, err, MEDLOX_E_FAULT_DECODE_VIDEO,
                              MEDLOX_E_FAULT_DECODE_VIDEO,
                              [&] { return DecodeOne(codec_ctx, picture, got_picture, packet); });
}

int CFFMPEGWrapper::TRY_av_read_frame(AVFormatContext* ctx, AVPacket* packet, int* err) {
    return GuardedCallAs<int>(Kind::kReadFrame, "CFFMPEGWrapper::TRY_av_read_frame", __LINE__, err,
                              MEDLOX_E_FAULT, MEDLOX_E_FAULT_READ_FRAME,
                              [&] { return av_read_frame(ctx, packet); });
}

int CFFMPEGWrapper::TRY_av_seek_frame(AVFormatContext* ctx, int64_t timestamp, int* err, int flags,
                                      int stream_index) {
    // The parameters are put back in FFmpeg's order here. With the default stream -1, a seek to 5
    // seconds takes a timestamp of 5000000.
    return GuardedCallAs<int>(Kind::kSeekFrame, "CFFMPEGWrapper::TRY_av_seek_frame", __LINE__, err,
                              MEDLOX_E_FAULT, MEDLOX_E_FAULT_SEEK_FRAME,
                              [&] { return av_seek_frame(ctx, stream_index, timestamp, flags); });
}

void CFFMPEGWrapper::TRY_av_close_input_file(AVFormatContext** ctx, int* err) {
    // There is no return value, so a fault shows only in *err and goes unnoticed by a caller that
    // passes null.
    GuardedVoidCallAs(Kind::kCloseInput, "CFFMPEGWrapper::TRY_av_close_input_file", __LINE__, err,
                      MEDLOX_E_FAULT, [&] { CloseMediaInput(ctx); });
}

// These two report under the name of their one caller.
void TRY_av_free_packet(AVPacket* packet, int line, int* err) {
    GuardedVoidCallAs(Kind::kFreePacket, "CMedlox::GetNextFrame", line, err, MEDLOX_E_FAULT,
                      [&] { av_packet_unref(packet); });
}

void TRY_avcodec_flush_buffers(AVCodecContext* codec_ctx, int line, int* err) {
    // Flushing drops the frames and state the decoder holds from the old position, and lets a
    // drained decoder take packets again.
    GuardedVoidCallAs(Kind::kFlushBuffers, "CMedlox::ProcessSeekReq", line, err,
                      MEDLOX_E_FAULT_FLUSH_BUFFERS, [&] { avcodec_flush_buffers(codec_ctx); });
}
