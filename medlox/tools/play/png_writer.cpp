// SPDX-License-Identifier: LGPL-2.1-or-later
#include "png_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "output_file.h"
#include "play_error.h"

namespace {

// Turns decoded RGB pictures into numbered PNG files, one at a time. The constructor makes the
// folder and sets up one encoder, one RGB24 frame and one packet, which each Write uses again:
// ConvertToRgb24 repacks the picture into the frame, the encoder fills the packet, and the
// packet's bytes become the file. A negative FFmpeg status is thrown as a PlayError through
// EncoderFailed.
[[noreturn]] void EncoderFailed(const std::string& what, int status) {
    throw PlayError(kExitOutputFailed, "PNG encoder: " + what + ": " + StatusText(status));
}

// 5 or 6 bits widened to 8 by repeating the top bits, so full scale stays full.
uint8_t Widen5(unsigned value) { return static_cast<uint8_t>((value << 3) | (value >> 2)); }
// 63 gives 252 | 3 = 255, and 32 gives 128 | 2 = 130.
uint8_t Widen6(unsigned value) { return static_cast<uint8_t>((value << 2) | (value >> 4)); }

}  // namespace

// FFmpeg's free functions take the pointer's address and null it; here that is only the parameter,
// which is enough for a deleter.
void PngWriter::CodecContextFree::operator()(AVCodecContext* context) const {
    avcodec_free_context(&context);
}
void PngWriter::FrameFree::operator()(AVFrame* frame) const { av_frame_free(&frame); }
void PngWriter::PacketFree::operator()(AVPacket* packet) const { av_packet_free(&packet); }

PngWriter::PngWriter(const std::string& folder, int width, int height, VideoOutputType type)
    : folder_(folder), width_(width), height_(height), type_(type) {
    std::error_code error;
    // A folder that already exists is no error.
    std::filesystem::create_directories(folder, error);
    if (error) {
        throw PlayError(kExitOutputFailed, "cannot create " + folder + ": " + error.message());
    }

    // The encoder takes RGB24 only; each picture is repacked into frame_.
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (codec == nullptr) {
        throw PlayError(kExitOutputFailed, "FFmpeg has no PNG encoder");
    }
    encoder_.reset(avcodec_alloc_context3(codec));
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    // Whichever of the three was allocated is freed by its unique_ptr when this throws.
    if (!encoder_ || !frame_ || !packet_) {
        EncoderFailed("setting up", AVERROR(ENOMEM));
    }
    encoder_->width = width;
    encoder_->height = height;
    encoder_->pix_fmt = AV_PIX_FMT_RGB24;
    // FFmpeg wants a time base before it opens a video encoder; the frames get no times, so the
    // rate does not matter to the pictures.
    encoder_->time_base = AVRational{1, 25};
    if (int status = avcodec_open2(encoder_.get(), codec, nullptr); status < 0) {
        EncoderFailed("opening", status);
    }
    frame_->width = width;
    frame_->height = height;
    frame_->format = AV_PIX_FMT_RGB24;
    // Needs the size and format set above. With 0 FFmpeg chooses the alignment, so a row may be
    // longer than width * 3.
    if (int status = av_frame_get_buffer(frame_.get(), 0); status < 0) {
        EncoderFailed("allocating a picture", status);
    }
}

void PngWriter::Write(const uint8_t* picture) {
    // The encoder may still refer to the last picture's buffer; in that case the frame gets a new
    // one instead of overwriting it.
    if (int status = av_frame_make_writable(frame_.get()); status < 0) {
        EncoderFailed("allocating a picture", status);
    }
    ConvertToRgb24(picture);
    if (int status = avcodec_send_frame(encoder_.get(), frame_.get()); status < 0) {
        EncoderFailed("encoding", status);
    }
    // PNG codes each picture by itself, so one frame in gives one packet out, and a request for
    // more input counts as a failure too.
    if (int status = avcodec_receive_packet(encoder_.get(), packet_.get()); status < 0) {
        EncoderFailed("encoding", status);
    }

    char name[32];
    // Six digits keep the names in order when sorted. A 19-digit number would still fit: 29
    // characters and the terminator.
    std::snprintf(name, sizeof name, "frame-%06lld.png",
                  static_cast<long long>(files_written_ + 1));
    OutputFile file(folder_ + "/" + name);
    file.Write(packet_->data, static_cast<size_t>(packet_->size));
    file.Close();
    av_packet_unref(packet_.get());
    // Raised only after Close, so the count covers finished files.
    ++files_written_;
}

// The sample layouts: RGB32 is B, G, R, 0 per pixel (FFmpeg's BGR0),
// RGB24 is B, G, R (BGR24), RGB565 and RGB555 are little-endian 16-bit
// words (RGB565LE, RGB555LE). Rows are packed, top row first.
void PngWriter::ConvertToRgb24(const uint8_t* picture) {
    for (int row = 0; row < height_; ++row) {
        // The frame's rows may be padded, so they are stepped by linesize, while the input rows
        // are packed.
        uint8_t* out = frame_->data[0] + static_cast<ptrdiff_t>(row) * frame_->linesize[0];
        switch (type_) {
            case VIDEO_OUTPUT_RGB32:
            case VIDEO_OUTPUT_RGB24: {
                int step = type_ == VIDEO_OUTPUT_RGB32 ? 4 : 3;
                const uint8_t* in = picture + static_cast<size_t>(row) * width_ * step;
                for (int x = 0; x < width_; ++x, in += step, out += 3) {
                    out[0] = in[2];
                    out[1] = in[1];
                    out[2] = in[0];
                }
                break;
            }
            case VIDEO_OUTPUT_RGB565:
            case VIDEO_OUTPUT_RGB555: {
                const uint8_t* in = picture + static_cast<size_t>(row) * width_ * 2;
                for (int x = 0; x < width_; ++x, in += 2, out += 3) {
                    // Low byte first: in RGB565 the bytes 00 F8 make 0xF800, which is red 31,
                    // widened to 255, with green and blue 0.
                    unsigned word = in[0] | (in[1] << 8);
                    if (type_ == VIDEO_OUTPUT_RGB565) {
                        out[0] = Widen5(word >> 11);
                        out[1] = Widen6((word >> 5) & 0x3F);
                    } else {
                        // The mask drops the unused top bit, so 0x7FFF and 0xFFFF both give white.
                        out[0] = Widen5((word >> 10) & 0x1F);
                        out[1] = Widen5((word >> 5) & 0x1F);
                    }
                    out[2] = Widen5(word & 0x1F);
                }
                break;
            }
            default:
                throw PlayError(kExitBadArgument, "PNG output needs an RGB output type");
        }
    }
}
