// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

// FFmpeg's decoder by itself, with nothing of Medlox around it: the floor the
// benchmarks measure Medlox against. It opens a source, probes it, opens the
// decoder of its first video stream (of its first audio stream when it has
// no video) with one thread, and hands out one decoded frame per Next(),
// converting nothing and writing nothing.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <memory>
#include <string>

namespace bare {

struct FormatContextClose {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecContextFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

class BareDecoder {
public:
    // Opens `url`. When `io` is given the source is read through it; it
    // must outlive the decoder. Null with *error set on failure.
    static std::unique_ptr<BareDecoder> Open(const std::string& url, AVIOContext* io,
                                             std::string* error);

    // avformat_find_stream_info, then the decoder of the stream to decode.
    bool Probe(std::string* error);

    // One decoded frame: true; false at the end of the source.
    bool Next();
    // The same, handing the frame to `use` before it is released.
    template <class Use>
    bool Next(Use use) {
        return NextFrame(
            [](void* context, const AVFrame& frame) { (*static_cast<Use*>(context))(frame); },
            &use);
    }

    bool is_video() const { return is_video_; }
    int64_t frames() const { return frames_; }

private:
    BareDecoder() = default;
    // Hands the decoder its next packet, or the end of the source.
    void SendNextPacket();
    bool NextFrame(void (*use)(void* context, const AVFrame& frame), void* context);

    std::unique_ptr<AVFormatContext, FormatContextClose> format_;
    std::unique_ptr<AVCodecContext, CodecContextFree> codec_;
    std::unique_ptr<AVPacket, PacketFree> packet_;
    std::unique_ptr<AVFrame, FrameFree> frame_;
    int stream_index_ = -1;
    bool is_video_ = false;
    bool draining_ = false;
    int64_t frames_ = 0;
};

// Reads a source through a callback that cannot seek, as a live stream is
// read. Owns the I/O context and its buffer.
class ReadOnlyIo {
public:
    using ReadFunction = int (*)(void* opaque, uint8_t* buffer, int size);
    static std::unique_ptr<ReadOnlyIo> Make(void* opaque, ReadFunction read);
    ~ReadOnlyIo();
    ReadOnlyIo(const ReadOnlyIo&) = delete;
    ReadOnlyIo& operator=(const ReadOnlyIo&) = delete;

    AVIOContext* context() const { return context_; }

private:
    ReadOnlyIo() = default;
    AVIOContext* context_ = nullptr;
};

}  // namespace bare
