// SPDX-License-Identifier: LGPL-2.1-or-later
#include "bare_decoder.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace bare {

namespace {

// FFmpeg's own default for protocol reads, as the strv input uses.
constexpr int kIoBufferSize = 32768;

// av_strerror puts a generic message in the buffer for a code it does not know, so its return
// value is not needed.
std::string ErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace

// Nothing is decoded or probed here, and Probe must succeed before Next is called, because codec_
// stays null until then.
std::unique_ptr<BareDecoder> BareDecoder::Open(const std::string& url, AVIOContext* io,
                                               std::string* error) {
    std::unique_ptr<BareDecoder> decoder(new BareDecoder);
    decoder->packet_.reset(av_packet_alloc());
    decoder->frame_.reset(av_frame_alloc());
    AVFormatContext* format = avformat_alloc_context();
    if (!decoder->packet_ || !decoder->frame_ || format == nullptr) {
        // The context may be the allocation that failed; avformat_free_context accepts null.
        avformat_free_context(format);
        *error = "out of memory";
        return nullptr;
    }
    // Set before the open so that FFmpeg reads through the caller's context; null leaves it to
    // open the URL itself. FFmpeg does not close a context supplied this way, so it stays the
    // caller's.
    format->pb = io;
    // A failed open frees the context.
    int result = avformat_open_input(&format, url.c_str(), nullptr, nullptr);
    if (result != 0) {
        *error = "avformat_open_input " + url + ": " + ErrorText(result);
        return nullptr;
    }
    // The decoder takes ownership only now. Held any earlier, a context already freed by a failed
    // open would be closed a second time.
    decoder->format_.reset(format);
    return decoder;
}

bool BareDecoder::Probe(std::string* error) {
    int result = avformat_find_stream_info(format_.get(), nullptr);
    if (result < 0) {
        *error = "avformat_find_stream_info: " + ErrorText(result);
        return false;
    }
    // FFmpeg ranks the candidates itself, so with several video streams the choice need not be the
    // lowest index. A negative result means there is none.
    stream_index_ = av_find_best_stream(format_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    is_video_ = stream_index_ >= 0;
    if (!is_video_) {
        stream_index_ = av_find_best_stream(format_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    }
    if (stream_index_ < 0) {
        *error = "no video or audio stream";
        return false;
    }
    const AVStream* stream = format_->streams[stream_index_];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    // The codec may be null here, which avcodec_alloc_context3 accepts; the test below covers both
    // failures.
    codec_.reset(avcodec_alloc_context3(codec));
    if (codec == nullptr || !codec_) {
        *error = "no decoder";
        return false;
    }
    if (avcodec_parameters_to_context(codec_.get(), stream->codecpar) < 0) {
        *error = "avcodec_parameters_to_context failed";
        return false;
    }
    // Tells the decoder the unit of the packets' timestamps, which avcodec_parameters_to_context
    // does not carry over.
    codec_->pkt_timebase = stream->time_base;
    if (is_video_) {
        codec_->thread_count = 1;
    }
    result = avcodec_open2(codec_.get(), codec, nullptr);
    if (result < 0) {
        *error = "avcodec_open2: " + ErrorText(result);
        return false;
    }
    return true;
}

bool BareDecoder::Next() { return NextFrame(nullptr, nullptr); }

// Asks for a frame first and feeds a packet only when the decoder wants one, since one packet may
// yield no frame or several. The frame passed to use is valid only during that call, as its
// reference is dropped right after.
bool BareDecoder::NextFrame(void (*use)(void* context, const AVFrame& frame), void* context) {
    for (;;) {
        int result = avcodec_receive_frame(codec_.get(), frame_.get());
        if (result == 0) {
            if (use != nullptr) use(context, *frame_);
            av_frame_unref(frame_.get());
            ++frames_;
            return true;
        }
        // EAGAIN means that more input is needed. Any other code, the end of the stream or an
        // error, stops decoding, and so does EAGAIN once the end has been sent, because nothing is
        // left to feed.
        if (result != AVERROR(EAGAIN) || draining_) {
            return false;
        }
        SendNextPacket();
    }
}

// Called only after the decoder has answered EAGAIN, when it is ready to accept input. Packets of
// other streams are skipped until one of the chosen stream has been sent.
void BareDecoder::SendNextPacket() {
    for (;;) {
        if (av_read_frame(format_.get(), packet_.get()) < 0) {
            // A null packet starts draining, so frames the decoder still holds back come out of
            // later receive calls. A read error is treated like the end of the source.
            avcodec_send_packet(codec_.get(), nullptr);
            draining_ = true;
            return;
        }
        const bool ours = packet_->stream_index == stream_index_;
        if (ours) {
            // A packet the decoder refuses is dropped, as a player drops it.
            avcodec_send_packet(codec_.get(), packet_.get());
        }
        // av_read_frame hands over a reference each time, so packets of other streams must be
        // released too.
        av_packet_unref(packet_.get());
        if (ours) {
            return;
        }
    }
}

std::unique_ptr<ReadOnlyIo> ReadOnlyIo::Make(void* opaque, ReadFunction read) {
    std::unique_ptr<ReadOnlyIo> io(new ReadOnlyIo);
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    if (buffer == nullptr) {
        return nullptr;
    }
    // The 0 makes the context read-only, and the last null, the missing seek callback, makes the
    // source unseekable.
    io->context_ = avio_alloc_context(buffer, kIoBufferSize, 0, opaque, read, nullptr, nullptr);
    if (io->context_ == nullptr) {
        // The buffer belongs to the context only once that exists, so it is freed by hand here;
        // the destructor sees a null context_ and does nothing.
        av_free(buffer);
        return nullptr;
    }
    return io;
}

ReadOnlyIo::~ReadOnlyIo() {
    if (context_ != nullptr) {
        // FFmpeg may have replaced the buffer it was given.
        av_freep(&context_->buffer);
        // avio_context_free leaves the buffer alone, so the buffer has to go first, while the
        // context still points to it.
        avio_context_free(&context_);
    }
}

}  // namespace bare
