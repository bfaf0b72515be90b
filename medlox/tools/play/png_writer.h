// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

// RGB pictures as numbered PNG files, made with FFmpeg's PNG encoder.

#include <cstdint>
#include <memory>
#include <string>

#include <medlox/decoder.h>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

class PngWriter {
public:
    // Creates the folder when it is missing. type is one of the RGB outputs.
    PngWriter(const std::string& folder, int width, int height, VideoOutputType type);

    // Writes the next file: frame-000001.png, frame-000002.png, ...
    void Write(const uint8_t* picture);

    int64_t files_written() const { return files_written_; }

private:
    struct CodecContextFree {
        void operator()(AVCodecContext* context) const;
    };
    struct FrameFree {
        void operator()(AVFrame* frame) const;
    };
    struct PacketFree {
        void operator()(AVPacket* packet) const;
    };

    void ConvertToRgb24(const uint8_t* picture);

    std::string folder_;
    int width_;
    int height_;
    VideoOutputType type_;
    std::unique_ptr<AVCodecContext, CodecContextFree> encoder_;
    std::unique_ptr<AVFrame, FrameFree> frame_;
    std::unique_ptr<AVPacket, PacketFree> packet_;
    int64_t files_written_ = 0;
};
