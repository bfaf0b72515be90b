// SPDX-License-Identifier: LGPL-2.1-or-later
#include "access/media_input.h"

#include <memory>
#include <new>

#include "access/strv_protocol.h"

namespace {

// FFmpeg's own default for protocol reads.
constexpr int kIoBufferSize = 32768;

// One open strv source with the I/O context FFmpeg reads it through. The
// I/O context's opaque is this input's StrvContext, so the input can be
// found again from a format context's pb at close.
class StrvInput : private StrvContext {
public:
    // Null with *result set when strv_open or an allocation fails. Reads ask
    // `interrupt` first.
    static std::unique_ptr<StrvInput> Open(const char* url, const AVIOInterruptCB& interrupt,
                                           int* result) {
        std::unique_ptr<StrvInput> input(new (std::nothrow) StrvInput);
        if (!input) {
            *result = AVERROR(ENOMEM);
            return nullptr;
        }
        input->interrupt = interrupt;
        try {
            *result = strv_open(input->context(), url, 0);
        } catch (const std::bad_alloc&) {
            *result = AVERROR(ENOMEM);
        }
        if (*result != 0) {
            return nullptr;
        }
        input->opened_ = true;
        auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
        if (buffer == nullptr) {
            *result = AVERROR(ENOMEM);
            return nullptr;
        }
        // A stream that cannot seek gets no seek callback: FFmpeg then marks it
        // not seekable.
        input->io_ =
            avio_alloc_context(buffer, kIoBufferSize, 0, input->context(), strv_read, nullptr,
                               input->context()->is_streamed ? nullptr : strv_seek);
        if (input->io_ == nullptr) {
            av_free(buffer);
            *result = AVERROR(ENOMEM);
            return nullptr;
        }
        return input;
    }

    // The input behind a format context's I/O, or null when it is not ours.
    static std::unique_ptr<StrvInput> Adopt(AVIOContext* io) {
        if (io == nullptr || io->read_packet != strv_read) {
            return nullptr;
        }
        return std::unique_ptr<StrvInput>(
            static_cast<StrvInput*>(static_cast<StrvContext*>(io->opaque)));
    }

    ~StrvInput() {
        if (io_ != nullptr) {
            // FFmpeg may have replaced the buffer it was given.
            av_freep(&io_->buffer);
            avio_context_free(&io_);
        }
        if (opened_) {
            strv_close(context());
        }
    }
    StrvInput(const StrvInput&) = delete;
    StrvInput& operator=(const StrvInput&) = delete;

    AVIOContext* io() const { return io_; }

private:
    StrvInput() = default;
    StrvContext* context() { return this; }

    bool opened_ = false;
    AVIOContext* io_ = nullptr;
};

}  // namespace

int OpenMediaInput(AVFormatContext** ctx, const char* url, const AVInputFormat* format,
                   AVDictionary** options) {
    if (!StrvProtocolEnabled() || !IsStrvUrl(url)) {
        return avformat_open_input(ctx, url, format, options);
    }
    int result = 0;
    const AVIOInterruptCB interrupt =
        *ctx != nullptr ? (*ctx)->interrupt_callback : AVIOInterruptCB{nullptr, nullptr};
    std::unique_ptr<StrvInput> input = StrvInput::Open(url, interrupt, &result);
    if (!input) {
        // Like a failed avformat_open_input, free a context the caller gave.
        avformat_free_context(*ctx);
        *ctx = nullptr;
        return result;
    }
    if (*ctx == nullptr) {
        *ctx = avformat_alloc_context();
        if (*ctx == nullptr) {
            return AVERROR(ENOMEM);
        }
    }
    (*ctx)->pb = input->io();
    // A failed open frees the format context but leaves the I/O to us.
    result = avformat_open_input(ctx, url, format, options);
    if (result == 0) {
        input.release();  // owned by the format context's pb until CloseMediaInput
    }
    return result;
}

void CloseMediaInput(AVFormatContext** ctx) {
    if (ctx == nullptr || *ctx == nullptr) {
        return;
    }
    std::unique_ptr<StrvInput> input = StrvInput::Adopt((*ctx)->pb);
    avformat_close_input(ctx);
}
