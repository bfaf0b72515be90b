// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

// Owners of the FFmpeg objects a decoder keeps.

// A format context is closed through the guarded close, which also closes a
// strv stream.
struct FormatContextCloser {
    void operator()(AVFormatContext* context) const;
};
using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextCloser>;

// A codec context is closed under the codec open lock through the guarded
// close. One that faulted is never closed: release() it instead.
struct CodecContextCloser {
    void operator()(AVCodecContext* context) const;
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextCloser>;

struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;

struct SwrFree {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
using SwrPtr = std::unique_ptr<SwrContext, SwrFree>;

struct SwsFree {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
using SwsPtr = std::unique_ptr<SwsContext, SwsFree>;

// A block from av_malloc (aligned for SIMD) that can grow, keeping its bytes.
class AlignedBuffer {
public:
    AlignedBuffer() = default;
    ~AlignedBuffer() { av_free(data_); }
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;

    // At least `size` bytes; false (and the old block kept) when memory runs out.
    bool Reserve(size_t size) {
        if (size <= size_) return true;
        auto* grown = static_cast<uint8_t*>(av_malloc(size));
        if (grown == nullptr) return false;
        if (size_ > 0) memcpy(grown, data_, size_);
        av_free(data_);
        data_ = grown;
        size_ = size;
        return true;
    }
    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};
