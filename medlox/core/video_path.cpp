// SPDX-License-Identifier: LGPL-2.1-or-later
// Video packets to converted pictures: key-frame start, height follow-up,
// picture adjustment on private copies, conversion, and the sample time.

#include "core/video_path.h"

#include <algorithm>
#include <new>

#include "core/attached_picture.h"
#include "core/codec_open.h"
#include "core/converter_colour.h"
#include "core/dts_process.h"
#include "core/plain_code.h"
#include "core/time_units.h"
#include "log/log_writer.h"

namespace {

// Differs from MEDLOX_OK, so TakeWaitingFrame goes on to the next picture when DeliverPicture
// returns it.
constexpr int kNoPicture = 1;

// 8-bit 4:2:0 planes the blitters can read as they are: they take one pitch
// and read the chroma planes at half of it.
bool IsBlitterI420(const AVFrame* frame) {
    // Line sizes of 128, 64 and 64 pass; 96, 64 and 64 do not, since 96 / 2 is 48, and such a
    // frame goes through the scaler although its pixel format already fits.
    return (frame->format == AV_PIX_FMT_YUV420P || frame->format == AV_PIX_FMT_YUVJ420P) &&
           frame->linesize[1] == frame->linesize[0] / 2 &&
           frame->linesize[2] == frame->linesize[1] && frame->linesize[0] % 2 == 0;
}

// An I420 frame whose chroma pitch is exactly half its luma pitch.
FramePtr AllocateI420(int width, int height) {
    FramePtr i420(av_frame_alloc());
    if (!i420) return nullptr;
    // Rounding up to a multiple of 64 keeps the luma pitch even, so the halved chroma pitch is
    // exact: a width of 100 gives 128 and 64.
    const int luma_pitch = FFALIGN(width, 64);
    const int chroma_pitch = luma_pitch / 2;
    const size_t luma_size = static_cast<size_t>(luma_pitch) * height;
    // An odd height gets one more chroma row: height 5 with a chroma pitch of 64 takes 3 rows, 192
    // bytes for each chroma plane.
    const size_t chroma_size = static_cast<size_t>(chroma_pitch) * ((height + 1) / 2);
    // One buffer holds all three planes and belongs to buf[0], so freeing the frame frees them
    // together; data[1] and data[2] only point into it.
    i420->buf[0] = av_buffer_alloc(luma_size + 2 * chroma_size + AV_INPUT_BUFFER_PADDING_SIZE);
    if (i420->buf[0] == nullptr) return nullptr;
    i420->format = AV_PIX_FMT_YUV420P;
    i420->width = width;
    i420->height = height;
    i420->data[0] = i420->buf[0]->data;
    i420->data[1] = i420->data[0] + luma_size;
    i420->data[2] = i420->data[1] + chroma_size;
    i420->linesize[0] = luma_pitch;
    i420->linesize[1] = i420->linesize[2] = chroma_pitch;
    return i420;
}

// The recorded adjustment value of a type, or null for an unknown type.
int32_t* AdjustSlot(int32_t (&values)[4], int32_t type) {
    switch (type) {
        case ADJUST_BRIGHTNESS:
            return &values[0];
        case ADJUST_CONTRAST:
            return &values[1];
        case ADJUST_SATURATION:
            return &values[2];
        case ADJUST_HUE:
            return &values[3];
        default:
            return nullptr;
    }
}

}  // namespace

VideoPath::VideoPath(int* fault_slot)
    : fault_slot_(fault_slot), loop_(DecodeLoop::Medium::kVideo, fault_slot) {}

int32_t VideoPath::Open(AVStream* stream, bool wait_for_key_frame) {
    int32_t ret = MEDLOX_E_OUT_OF_MEMORY;
    frame_.reset(av_frame_alloc());
    CodecContextPtr codec;
    if (frame_) ret = OpenStreamCodec(stream, fault_slot_, &codec, decode_threads_);
    if (ret == MEDLOX_OK) {
        const AVCodecContext* opened = codec.get();
        // FFmpeg's frame threads, and decoders with threads of their own
        // (libdav1d), give pictures out later than one thread does.
        const bool frame_threads = (opened->active_thread_type & FF_THREAD_FRAME) != 0;
        const bool own_threads = (opened->codec->capabilities & AV_CODEC_CAP_OTHER_THREADS) != 0;
        pictures_come_late_ = opened->thread_count > 1 && (frame_threads || own_threads);
        if (opened->thread_count > 1) {
            g_LogWriter.Log(LOG_TRACE, "Video Decode Threads = %d, %s\r\n", opened->thread_count,
                            frame_threads ? "Frame Threads"
                            : own_threads ? "Threads Of The Decoder"
                                          : "Slice Threads");
        }
        codec_ = std::move(codec);
        ret = SetUpStream(stream, opened, wait_for_key_frame);
    }
    if (ret != MEDLOX_OK) index_ = -1;
    return ret;
}

int32_t VideoPath::SetUpStream(AVStream* stream, const AVCodecContext* codec,
                               bool wait_for_key_frame) {
    g_LogWriter.Log(LOG_TRACE, "ColorSpace:       %d.\r\n", PlainCode(codec->colorspace));
    g_LogWriter.Log(LOG_TRACE, "ColorPrimaries:   %d.\r\n", PlainCode(codec->color_primaries));
    g_LogWriter.Log(LOG_TRACE, "ColorRange:       %d.\r\n", PlainCode(codec->color_range));
    stream_ = stream;
    if (codec->width == 0 || codec->height == 0) {
        g_LogWriter.Log(LOG_ERROR, "Invalid Video WxH,All Is Zero.\r\n");
        return MEDLOX_E_VIDEO_SIZE_ZERO;
    }
    g_LogWriter.Log(LOG_TRACE, "WxH{%u x %u}\r\n", static_cast<unsigned>(codec->width),
                    static_cast<unsigned>(codec->height));
    if (stream->time_base.den == 0) {
        g_LogWriter.Log(LOG_ERROR, "Invalid Video time_base == 0.\r\n");
        return MEDLOX_E_VIDEO_TIME_BASE;
    }
    factor_ = TicksTo100ns(stream->time_base.num, stream->time_base.den);
    if (stream->r_frame_rate.num == 0 || stream->r_frame_rate.den == 0) {
        g_LogWriter.Log(LOG_ERROR, "Invalid Video Frame Rate == 0.\r\n");
        return MEDLOX_E_VIDEO_FRAME_RATE;
    }
    frame_duration_ = 1e7 / av_q2d(stream->r_frame_rate);
    wait_key_frame_ = wait_for_key_frame;
    return MEDLOX_OK;
}

void VideoPath::Drop() {
    codec_.reset();
    stream_ = nullptr;
    index_ = -1;
}

bool VideoPath::IsCover() const { return IsAttachedPicture(stream_); }

bool VideoPath::CloseCodec(int stream_index) {
    if (!codec_ || stream_ == nullptr || stream_->index != stream_index) return false;
    codec_.reset();  // under the codec open lock, through the guarded close
    return true;
}

bool VideoPath::StartConverter() {
    converter_.reset();
    const AVCodecContext* video = Codec();
    if (video == nullptr) return true;
    converter_.reset(new (std::nothrow) CVDConvert);
    if (!converter_) return false;
    converter_->Init(video->width, video->height);
    g_LogWriter.Log(LOG_TRACE, "Video Ori Width : %d\n", video->width);
    g_LogWriter.Log(LOG_TRACE, "Video Ori Height: %d\n", video->height);
    return true;
}

int32_t VideoPath::Describe(StreamInfo* info) {
    const AVCodecContext* video = Codec();
    if (video == nullptr) return MEDLOX_E_INVALID_ARGUMENT;
    info->nType = 0;
    info->nWidth = video->width;
    info->nHeight = height_ = video->height;
    return MEDLOX_OK;
}

void VideoPath::SetPictureAdjust(int32_t type, int32_t value) {
    if (!adjust_) {
        adjust_.reset(new (std::nothrow) CPictureAdjust);  // without memory, no adjustment
    }
    if (int32_t* recorded = AdjustSlot(adjust_values_, type)) {
        *recorded = value;
    }
    if (adjust_) {
        adjust_->SetValue(type, value);
    }
}

bool VideoPath::AdjustActive() const {
    return std::any_of(std::begin(adjust_values_), std::end(adjust_values_),
                       [](int32_t value) { return value != 0; });
}

int32_t VideoPath::Decode(const AVPacket* packet, CDTSProcess* dts, SampleRecord* record) {
    if (!converter_ || dts == nullptr) return MEDLOX_E_INVALID_ARGUMENT;
    AVCodecContext* codec = Codec();
    if (codec == nullptr || !frame_) return kNoPicture;  // its codec faulted once and was given up
    const DecodeLoop::Step step = loop_.Send(codec, frame_.get(), packet);
    if (step.faulted) {
        AbandonCodec();
        return kNoPicture;
    }
    if (step.result == AVERROR(EAGAIN)) {
        // The decoder holds pictures it has not handed out yet: keep the
        // packet and send it once they are out.
        if (!loop_.Keep(*packet)) return kNoPicture;
        loop_.ExpectFrames();
        return TakeWaitingFrame(dts, record);
    }
    NoteSent(packet->dts, packet->duration);
    if (!step.got) return kNoPicture;
    // More pictures of this packet may be ready: the next call asks first.
    loop_.ExpectFrames();
    return DeliverPicture(packet->dts, packet->duration, dts, record);
}

int32_t VideoPath::TakeWaitingFrame(CDTSProcess* dts, SampleRecord* record) {
    while (loop_.FramesWaiting()) {
        AVCodecContext* codec = Codec();
        if (codec == nullptr || !frame_ || !converter_ || dts == nullptr) {
            loop_.StopWaiting();
            return kNoPicture;
        }
        const DecodeLoop::Step step = loop_.Next(codec, frame_.get());
        if (step.sent_kept && !step.faulted && step.result != AVERROR(EAGAIN)) {
            NoteSent(step.kept_dts, step.kept_duration);
        }
        if (step.faulted) {
            AbandonCodec();
            return kNoPicture;
        }
        if (!step.got) return kNoPicture;
        // A picture that was ready before any new packet went in carries its
        // own time; one the kept packet completes takes the packet's.
        int64_t dts_ticks = step.kept_dts;
        int64_t duration_ticks = step.kept_duration;
        if (!step.sent_kept) FrameTime(frame_.get(), &dts_ticks, &duration_ticks);
        const int32_t result = DeliverPicture(dts_ticks, duration_ticks, dts, record);
        if (result == MEDLOX_OK) return result;
    }
    return kNoPicture;
}

int32_t VideoPath::Drain(CDTSProcess* dts, SampleRecord* record) {
    AVCodecContext* codec = Codec();
    DecodeLoop::Step step;
    if (codec != nullptr && frame_ && converter_ && dts != nullptr &&
        loop_.SendDrain(codec, frame_.get(), &step)) {
        loop_.ExpectFrames();
        if (step.faulted) {
            AbandonCodec();
        } else if (step.got) {
            int64_t dts_ticks = AV_NOPTS_VALUE;
            int64_t duration_ticks = 0;
            FrameTime(frame_.get(), &dts_ticks, &duration_ticks);
            if (DeliverPicture(dts_ticks, duration_ticks, dts, record) == MEDLOX_OK)
                return MEDLOX_OK;
        }
    }
    return TakeWaitingFrame(dts, record);
}

void VideoPath::Flush() {
    loop_.Flush(Codec(), __LINE__);
    if (frame_) av_frame_unref(frame_.get());
    frame_thread_times_.Clear();
}

void VideoPath::NoteSent(int64_t dts_ticks, int64_t duration_ticks) {
    if (pictures_come_late_) frame_thread_times_.Sent(dts_ticks, duration_ticks);
}

int32_t VideoPath::DeliverPicture(int64_t dts_ticks, int64_t duration_ticks, CDTSProcess* dts,
                                  SampleRecord* record) {
    const AVFrame* frame = frame_.get();
    if (pictures_come_late_) {
        // The packet just sent is not the one whose decode gave this picture.
        // A picture of no packet sent (drained at the end) carries its own
        // time, as it does on one thread.
        const FrameThreadTimes::Times times = frame_thread_times_.TakeFor(frame->pkt_dts);
        dts_ticks = times.dts;
        duration_ticks = times.duration;
        if (!times.from_packet) FrameTime(frame, &dts_ticks, &duration_ticks);
    }
    record->key = frame->key_frame != 0;
    if (wait_key_frame_ && !key_frame_found_) {
        if (!frame->key_frame) {
            g_LogWriter.Log(LOG_ERROR, "Key Frame Start Not Found,Igore.\r\n");
            av_frame_unref(frame_.get());
            return kNoPicture;
        }
        g_LogWriter.Log(LOG_ERROR, "Key Frame Start OK.\r\n");
        key_frame_found_ = true;
    }
    I420Picture picture;
    if (!AsI420(frame, &picture)) {
        av_frame_unref(frame_.get());
        return kNoPicture;
    }
    // The picture's own height is the codec's height for this picture.
    if (height_ != frame->height) {
        height_ = std::min(height_, frame->height);
        UpdateActualHeight(frame->height);
    }
    const I420Picture* source = &picture;
    // Without a known video height the copies would be empty: no adjustment then.
    if (AdjustActive() && adjust_ && height_ > 0 && CopyPictureForAdjust(picture, height_)) {
        adjust_->Apply(plane_copies_[0].buffer.data(), plane_copies_[0].length,
                       plane_copies_[2].buffer.data(), plane_copies_[2].length,
                       plane_copies_[1].buffer.data(), plane_copies_[1].length);
        adjusted_picture_.nWidth = picture.nWidth;
        adjusted_picture_.nHeight = height_;
        adjusted_picture_.colour = picture.colour;
        source = &adjusted_picture_;
    }
    uint8_t* data = nullptr;
    int32_t size = 0;
    const int32_t ret = converter_->DoConvert(*source, &data, &size);
    av_frame_unref(frame_.get());
    if (ret != 0) {
        g_LogWriter.Log(LOG_ERROR, "DoConvert Failed,ret = %d\r\n", ret);
        return ret;
    }
    record->data.reset(data);
    record->length = static_cast<uint32_t>(size);
    if (sound_times_) {
        // A still picture beside the sound: shown from where the sound is.
        record->start = dts->LastAudioTime();
        record->duration = 0;
        return MEDLOX_OK;
    }
    const CDTSProcess::Times times = dts->ProcessVideoTimestamp(dts_ticks, duration_ticks);
    record->start = times.start;
    record->duration = times.duration;
    return MEDLOX_OK;
}

void VideoPath::FrameTime(const AVFrame* frame, int64_t* dts_out, int64_t* duration_out) const {
    // The decoder's time stamps are in the stream's ticks (its packet time
    // base). Without one the time is extrapolated from the last picture.
    *dts_out = frame->best_effort_timestamp;
    *duration_out = frame->pkt_duration > 0 ? frame->pkt_duration : 0;
    if (*duration_out == 0 && factor_ > 0 && frame_duration_ > 0) {
        *duration_out = static_cast<int64_t>(frame_duration_ / factor_);
    }
}

bool VideoPath::AsI420(const AVFrame* frame, I420Picture* picture) {
    const AVFrame* planes = frame;
    const YuvColour colour =
        ConverterColour(frame->format, PlainCode(frame->colorspace), PlainCode(frame->color_range));
    if (TenBitFromFrame(frame, &ten_bit_picture_)) {
        if (!AdjustActive()) {
            // The converter narrows the 10-bit rows on the way into the sample.
            *picture = {
                {nullptr, nullptr, nullptr}, {0, 0, 0}, frame->width, frame->height, colour};
            picture->pTenBit = &ten_bit_picture_;
            return true;
        }
        // The adjustment works on 8-bit planes: the same narrowing, into
        // the picture the scaler would write.
        if (!KeepI420Frame(frame->width, frame->height)) return false;
        AVFrame* i420 = i420_frame_.get();
        const int chroma_width = (frame->width + 1) / 2;
        NarrowLumaRows(NarrowInto::kScratch, ten_bit_picture_, 0, frame->height, frame->width,
                       i420->data[0], i420->linesize[0]);
        NarrowChromaRows(NarrowInto::kScratch, ten_bit_picture_, 0, (frame->height + 1) / 2,
                         chroma_width, i420->data[1], i420->linesize[1], chroma_width,
                         i420->data[2], i420->linesize[2]);
        planes = i420;
    } else if (!IsBlitterI420(frame)) {
        // The converter reads 8-bit 4:2:0 planes with the chroma pitch half
        // the luma pitch; anything else is brought to that layout first.
        if (!KeepI420Frame(frame->width, frame->height)) return false;
        SwsContext* scaler = sws_getCachedContext(scaler_.release(), frame->width, frame->height,
                                                  static_cast<AVPixelFormat>(frame->format),
                                                  frame->width, frame->height, AV_PIX_FMT_YUV420P,
                                                  SWS_BICUBIC, nullptr, nullptr, nullptr);
        scaler_.reset(scaler);
        // swscale makes BT.601 limited-range YUV of RGB with its own settings.
        if (scaler != nullptr && !IsRgbFormat(frame->format)) {
            // YUV levels stay as they are (swscale would bring a "J" format
            // to limited range): the converter reads the range from the tags.
            const int full = colour.range == YuvRange::Full ? 1 : 0;
            const int* matrix = sws_getCoefficients(SWS_CS_DEFAULT);
            sws_setColorspaceDetails(scaler, matrix, full, matrix, full, 0, 1 << 16, 1 << 16);
        }
        if (scaler == nullptr || sws_scale(scaler, frame->data, frame->linesize, 0, frame->height,
                                           i420_frame_->data, i420_frame_->linesize) <= 0) {
            return false;
        }
        planes = i420_frame_.get();
    }
    *picture = {{planes->data[0], planes->data[1], planes->data[2]},
                {planes->linesize[0], planes->linesize[1], planes->linesize[2]},
                frame->width,
                frame->height,
                colour};
    return true;
}

bool VideoPath::KeepI420Frame(int width, int height) {
    if (!i420_frame_ || i420_frame_->width != width || i420_frame_->height != height) {
        i420_frame_ = AllocateI420(width, height);
    }
    return i420_frame_ != nullptr;
}

void VideoPath::UpdateActualHeight(int coded_height) {
    if (coded_height == converter_->nActualHeight) return;
    converter_->UpdateActualHeight(coded_height);
    g_LogWriter.Log(LOG_TRACE, "Video Actual Height: %d\n", coded_height);
}

bool VideoPath::CopyPictureForAdjust(const I420Picture& picture, int picture_height) {
    for (int plane = 0; plane < 3; ++plane) {
        PlaneCopy& copy = plane_copies_[plane];
        const int pitch = picture.linesize[plane];
        if (pitch != copy.pitch || picture_height != copy.height) {
            // Chroma planes of an odd height have one more half-filled row,
            // which the converter reads too.
            const int rows = plane == 0 ? picture_height : (picture_height + 1) / 2;
            const int64_t length = static_cast<int64_t>(pitch) * rows;
            try {
                copy.buffer.resize(static_cast<size_t>(length));
            } catch (const std::bad_alloc&) {
                copy = PlaneCopy();
                return false;
            }
            copy.pitch = pitch;
            copy.height = picture_height;
            copy.length = static_cast<int>(length);
            adjusted_picture_.data[plane] = copy.buffer.data();
            adjusted_picture_.linesize[plane] = pitch;
        }
        std::copy_n(picture.data[plane], copy.length, copy.buffer.data());
    }
    return true;
}

void VideoPath::AbandonCodec() {
    // A codec that faulted may hold locks or half-built state: never touched
    // again, never freed. The frame it was writing goes with it.
    (void)codec_.release();
    (void)frame_.release();
}
