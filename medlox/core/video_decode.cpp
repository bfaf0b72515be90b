// Video packets to converted pictures: key-frame start, height follow-up,
// picture adjustment on private copies, conversion, and the sample time.

#include <algorithm>
#include <new>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "access/ffmpeg_wrapper.h"
#include "core/medlox.h"
#include "log/log_writer.h"

namespace {

constexpr int kNoPicture = 1;

// 8-bit 4:2:0 planes the blitters can read as they are: they take one pitch
// and read the chroma planes at half of it.
bool IsBlitterI420(const AVFrame* frame) {
    return (frame->format == AV_PIX_FMT_YUV420P || frame->format == AV_PIX_FMT_YUVJ420P) &&
           frame->linesize[1] == frame->linesize[0] / 2 && frame->linesize[2] == frame->linesize[1] &&
           frame->linesize[0] % 2 == 0;
}

// An I420 frame whose chroma pitch is exactly half its luma pitch.
FramePtr AllocateI420(int width, int height) {
    FramePtr i420(av_frame_alloc());
    if (!i420) return nullptr;
    const int luma_pitch = FFALIGN(width, 64);
    const int chroma_pitch = luma_pitch / 2;
    const size_t luma_size = static_cast<size_t>(luma_pitch) * height;
    const size_t chroma_size = static_cast<size_t>(chroma_pitch) * ((height + 1) / 2);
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

}  // namespace

int32_t CMedlox::DecodeVideoFrame(const AVPacket* pPacket, uint32_t* pdwLength, int64_t* pStime, int64_t* pDuration,
                                  uint8_t** ppData, int* pbKey) {
    if (!pConvert || !pDTS) return MEDLOX_E_INVALID_ARGUMENT;
    AVCodecContext* codec = CodecOf(nVideoIndex);
    if (codec == nullptr || !pFrame) return kNoPicture;  // its codec faulted once and was given up
    int got = 0;
    const int nRet = CFFMPEGWrapper::TRY_avcodec_decode_video(codec, pFrame.get(), &got, pPacket, &nFaultSlot);
    if (nRet == MEDLOX_E_FAULT_DECODE_VIDEO) {
        AbandonCodec(nVideoIndex);
        return kNoPicture;
    }
    if (nRet == AVERROR(EAGAIN)) {
        // The decoder holds pictures it has not handed out yet: keep the
        // packet and send it once they are out.
        PacketPtr pending(av_packet_alloc());
        if (!pending || av_packet_ref(pending.get(), pPacket) < 0) return kNoPicture;
        pPendingVideo = std::move(pending);
        bVideoFramesWaiting = true;
        return TakeWaitingVideoFrame(pdwLength, pStime, pDuration, ppData, pbKey);
    }
    if (!got) return kNoPicture;
    // More pictures of this packet may be ready: the next call asks first.
    bVideoFramesWaiting = true;
    return DeliverPicture(pPacket->dts, pPacket->duration, pdwLength, pStime, pDuration, ppData, pbKey);
}

int32_t CMedlox::TakeWaitingVideoFrame(uint32_t* pdwLength, int64_t* pStime, int64_t* pDuration, uint8_t** ppData,
                                       int* pbKey) {
    for (;;) {
        AVCodecContext* codec = CodecOf(nVideoIndex);
        if (codec == nullptr || !pFrame || !pConvert || !pDTS) {
            bVideoFramesWaiting = false;
            return kNoPicture;
        }
        int got = 0;
        int64_t dts = AV_NOPTS_VALUE;
        int64_t duration = 0;
        int nRet = CFFMPEGWrapper::TRY_avcodec_decode_video(codec, pFrame.get(), &got, nullptr, &nFaultSlot);
        if (!got && nRet != MEDLOX_E_FAULT_DECODE_VIDEO && pPendingVideo) {
            // Everything ready is out: the kept packet goes in now, and a
            // picture it completes takes its time.
            PacketPtr pending = std::move(pPendingVideo);
            nRet = CFFMPEGWrapper::TRY_avcodec_decode_video(codec, pFrame.get(), &got, pending.get(), &nFaultSlot);
            dts = pending->dts;
            duration = pending->duration;
        }
        if (nRet == MEDLOX_E_FAULT_DECODE_VIDEO) {
            AbandonCodec(nVideoIndex);
            continue;
        }
        if (!got) {
            bVideoFramesWaiting = false;
            return kNoPicture;
        }
        const int32_t nResult = DeliverPicture(dts, duration, pdwLength, pStime, pDuration, ppData, pbKey);
        if (nResult == MEDLOX_OK) return nResult;
    }
}

int32_t CMedlox::DeliverPicture(int64_t dts, int64_t duration, uint32_t* pdwLength, int64_t* pStime,
                                int64_t* pDuration, uint8_t** ppData, int* pbKey) {
    const AVFrame* frame = pFrame.get();
    *pbKey = frame->key_frame;
    if (bWaitKeyFrame && !bKeyFrameFound) {
        if (!frame->key_frame) {
            g_LogWriter.Log(LOG_ERROR, "Key Frame Start Not Found,Igore.\r\n");
            av_frame_unref(pFrame.get());
            return kNoPicture;
        }
        g_LogWriter.Log(LOG_ERROR, "Key Frame Start OK.\r\n");
        bKeyFrameFound = 1;
    }
    I420Picture picture;
    if (!AsI420(frame, &picture)) {
        av_frame_unref(pFrame.get());
        return kNoPicture;
    }
    // The picture's own height is the codec's height for this picture.
    if (nHeight != frame->height) {
        nHeight = std::min(nHeight, frame->height);
        UpdateActualHeight(frame->height);
    }
    const I420Picture* source = &picture;
    // Without a known video height the copies would be empty: no adjustment then.
    if (bAdjustActive && pAdjust && nHeight > 0 && CopyPictureForAdjust(picture, nHeight)) {
        pAdjust->Apply(PlaneCopies[0].buffer.data(), PlaneCopies[0].length, PlaneCopies[2].buffer.data(),
                       PlaneCopies[2].length, PlaneCopies[1].buffer.data(), PlaneCopies[1].length);
        AdjustedPicture.nWidth = picture.nWidth;
        AdjustedPicture.nHeight = nHeight;
        source = &AdjustedPicture;
    }
    uint8_t* data = nullptr;
    int32_t nSize = 0;
    const int32_t nRet = pConvert->DoConvert(*source, &data, &nSize);
    av_frame_unref(pFrame.get());
    if (nRet != 0) {
        g_LogWriter.Log(LOG_ERROR, "DoConvert Failed,ret = %d\r\n", nRet);
        return nRet;
    }
    pDTS->ProcessVideoTimestamp(dts, duration);
    *pdwLength = static_cast<uint32_t>(nSize);
    *ppData = data;
    *pStime = pDTS->nLastVideoTime;
    *pDuration = pDTS->nLastVideoDuration;
    return MEDLOX_OK;
}

bool CMedlox::AsI420(const AVFrame* frame, I420Picture* picture) {
    const AVFrame* planes = frame;
    if (!IsBlitterI420(frame)) {
        // The converter reads 8-bit 4:2:0 planes with the chroma pitch half
        // the luma pitch; anything else is brought to that layout first.
        if (!pI420Frame || pI420Frame->width != frame->width || pI420Frame->height != frame->height) {
            pI420Frame = AllocateI420(frame->width, frame->height);
            if (!pI420Frame) return false;
        }
        SwsContext* scaler = sws_getCachedContext(pScaler.release(), frame->width, frame->height,
                                                  static_cast<AVPixelFormat>(frame->format), frame->width,
                                                  frame->height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr,
                                                  nullptr);
        pScaler.reset(scaler);
        if (scaler == nullptr || sws_scale(scaler, frame->data, frame->linesize, 0, frame->height,
                                           pI420Frame->data, pI420Frame->linesize) <= 0) {
            return false;
        }
        planes = pI420Frame.get();
    }
    *picture = {{planes->data[0], planes->data[1], planes->data[2]},
                {planes->linesize[0], planes->linesize[1], planes->linesize[2]},
                frame->width,
                frame->height};
    return true;
}

void CMedlox::UpdateActualHeight(int nCodedHeight) {
    if (nCodedHeight == pConvert->nActualHeight) return;
    pConvert->UpdateActualHeight(nCodedHeight);
    g_LogWriter.Log(LOG_TRACE, "Video Actual Height: %d\n", nCodedHeight);
}

bool CMedlox::CopyPictureForAdjust(const I420Picture& picture, int nPictureHeight) {
    for (int plane = 0; plane < 3; ++plane) {
        PlaneCopy& copy = PlaneCopies[plane];
        const int pitch = picture.linesize[plane];
        if (pitch != copy.pitch || nPictureHeight != copy.height) {
            // Chroma planes of an odd height have one more half-filled row,
            // which the converter reads too.
            const int rows = plane == 0 ? nPictureHeight : (nPictureHeight + 1) / 2;
            const int64_t length = static_cast<int64_t>(pitch) * rows;
            try {
                copy.buffer.resize(static_cast<size_t>(length));
            } catch (const std::bad_alloc&) {
                copy = PlaneCopy();
                return false;
            }
            copy.pitch = pitch;
            copy.height = nPictureHeight;
            copy.length = static_cast<int>(length);
            AdjustedPicture.data[plane] = copy.buffer.data();
            AdjustedPicture.linesize[plane] = pitch;
        }
        std::copy_n(picture.data[plane], copy.length, copy.buffer.data());
    }
    return true;
}
