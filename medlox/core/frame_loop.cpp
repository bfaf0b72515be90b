// GetNextFrame: reads packets until one yields an audio or video sample,
// posting subtitle packets on the way; ReleaseFrame gives a sample back.

#include <algorithm>
#include <cstring>
#include <mutex>

#include "access/ffmpeg_wrapper.h"
#include "access/guarded_heap.h"
#include "core/medlox.h"
#include "core/time_units.h"
#include "log/log_writer.h"
#include "medlox/host_string.h"

namespace {

const char kGetNextFrame[] = "CMedlox::GetNextFrame";
const char kReleaseFrame[] = "CMedlox::ReleaseFrame";

// Bytes of a subtitle payload ahead of the packet's text.
constexpr int kSubtitleHeader = 16;
// The payload has this many more 16-bit units than the packet has bytes.
constexpr int kSubtitleExtraUnits = 20;
constexpr int kMovTextLengthBytes = 2;

void PutInt32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

int32_t CMedlox::GetNextFrame(MediaSample** ppSample) noexcept {
    if (ppSample == nullptr) {
        return MEDLOX_E_INVALID_ARGUMENT;
    }
    std::lock_guard<platform::RecursiveLock> guard(Lock);
    if (!pFormatCtx) {
        return MEDLOX_E_INVALID_ARGUMENT;
    }
    if (bSeekPending) {
        bSeekPending = 0;
        if (ProcessSeekReq() != MEDLOX_OK) {
            g_LogWriter.Log(LOG_TRACE, "ProcessSeekReq Failed!\r\n");
            return MEDLOX_E_SEEK_FAILED;
        }
    }
    if (!pReadPacket) pReadPacket.reset(av_packet_alloc());
    if (!pFrame) pFrame.reset(av_frame_alloc());
    auto* sample = static_cast<MediaSample*>(TRY_malloc(sizeof(MediaSample), kGetNextFrame, __LINE__, &nFaultSlot));
    if (sample == nullptr || !pReadPacket || !pFrame) {
        TRY_free(sample, kGetNextFrame, __LINE__, &nFaultSlot);
        return MEDLOX_E_OUT_OF_MEMORY;
    }
    memset(sample, 0, sizeof *sample);
    int bKey = 0;
    const int32_t nStatus = ReadSample(sample, &bKey);

    sample->nResult = nStatus;
    *ppSample = sample;
    g_LogWriter.Log(LOG_TRACE,
                    bKey ? "GetNextSample: wStreamNum = %d,dwLength=%u,stime=%u,duration=%u,VideoKey.\n"
                         : "GetNextSample: wStreamNum = %d,dwLength=%u,stime=%u,duration=%u,\n",
                    sample->wStreamNum, sample->dwLength, static_cast<unsigned>(sample->stime / 10000),
                    static_cast<unsigned>(sample->duration / 10000));
    return nStatus;
}

int32_t CMedlox::ReadSample(MediaSample* sample, int* pbKey) {
    // Pictures that already wait in the video decoder go out before another
    // packet is read.
    if (bVideoFramesWaiting &&
        TakeWaitingVideoFrame(&sample->dwLength, &sample->stime, &sample->duration, &sample->pData, pbKey) == 0) {
        FillVideoSample(sample, *pbKey);
        return MEDLOX_OK;
    }
    if (eDrain == DrainState::kDraining && DrainDecoders(sample, pbKey) == MEDLOX_OK) {
        return MEDLOX_OK;
    }
    AVPacket* packet = pReadPacket.get();
    for (;;) {
        memset(sample, 0, sizeof *sample);
        *pbKey = 0;
        const int nRet = CFFMPEGWrapper::TRY_av_read_frame(pFormatCtx.get(), packet, &nFaultSlot);
        if (nRet != 0) {
            // At the end, the decoders give up the pictures and sound they
            // still hold before the end is reported, and logged, once.
            if (nRet == AVERROR_EOF && eDrain == DrainState::kNone) {
                StartDrain();
                if (DrainDecoders(sample, pbKey) == MEDLOX_OK) return MEDLOX_OK;
            }
            g_LogWriter.Log(LOG_ERROR, "Read Frame Failed! nRet: %d\r\n", nRet);
            return nRet;
        }
        if (eDrain != DrainState::kNone) {
            // The source goes on after its end (a live stream): the drained
            // decoders must be reopened for more packets.
            ResetDecodeState();
            FlushDecoders();
        }
        if (DispatchPacket(packet, sample, pbKey)) {
            TRY_av_free_packet(packet, __LINE__, &nFaultSlot);
            return MEDLOX_OK;
        }
        TRY_av_free_packet(packet, __LINE__, &nFaultSlot);
    }
}

bool CMedlox::DispatchPacket(const AVPacket* packet, MediaSample* sample, int* pbKey) {
    const int nIndex = packet->stream_index;
    if (nIndex == nAudioIndex) {
        const int32_t nRet =
            DecodeAudioFrame(packet, &sample->dwLength, &sample->stime, &sample->duration, &sample->pData);
        if (nRet == MEDLOX_OK && sample->dwLength != 0 && sample->pData != nullptr) {
            sample->wStreamNum = static_cast<uint16_t>(GetStreamNumber(nIndex));
            sample->dwFlags = SAMPLE_FLAGS_BASE;
            return true;
        }
        return false;
    }
    if (nIndex == nVideoIndex) {
        const int32_t nRet =
            DecodeVideoFrame(packet, &sample->dwLength, &sample->stime, &sample->duration, &sample->pData, pbKey);
        if (nRet == MEDLOX_OK && sample->dwLength != 0 && sample->pData != nullptr) {
            FillVideoSample(sample, *pbKey);
            return true;
        }
        return false;
    }
    const int nSubtitle = FindSubtitleStream(nIndex);
    if (nSubtitle < 0) {
        g_LogWriter.Log(LOG_TRACE, "Igore Not Audio or Video Stream[%d] Packet.\r\n", nIndex);
    } else if (bSubtitleEnabled) {
        const int nSkipped = SubtitleSkippedBytes(nIndex);
        if (packet->size > nSkipped) PostSubtitle(packet, nSubtitle, nSkipped);
    }
    return false;
}

void CMedlox::FillVideoSample(MediaSample* sample, int bKey) const {
    sample->wStreamNum = static_cast<uint16_t>(GetStreamNumber(nVideoIndex));
    sample->dwFlags = SAMPLE_FLAGS_BASE | (bKey ? SAMPLE_FLAG_VIDEO_KEY : 0u);
}

void CMedlox::StartDrain() {
    eDrain = DrainState::kDraining;
    bVideoDrainSent = false;
    bAudioDrainSent = false;
}

int32_t CMedlox::DrainDecoders(MediaSample* sample, int* pbKey) {
    // A packet without data asks a decoder for everything it still holds.
    PacketPtr drain(av_packet_alloc());
    AVCodecContext* video = CodecOf(nVideoIndex);
    if (video != nullptr && !bVideoDrainSent && drain && pFrame && pConvert && pDTS) {
        bVideoDrainSent = true;
        bVideoFramesWaiting = true;
        int got = 0;
        const int nRet = CFFMPEGWrapper::TRY_avcodec_decode_video(video, pFrame.get(), &got, drain.get(), &nFaultSlot);
        if (nRet == MEDLOX_E_FAULT_DECODE_VIDEO) {
            AbandonCodec(nVideoIndex);
        } else if (got && DeliverPicture(AV_NOPTS_VALUE, 0, &sample->dwLength, &sample->stime, &sample->duration,
                                         &sample->pData, pbKey) == MEDLOX_OK) {
            FillVideoSample(sample, *pbKey);
            return MEDLOX_OK;
        }
    }
    if (bVideoFramesWaiting &&
        TakeWaitingVideoFrame(&sample->dwLength, &sample->stime, &sample->duration, &sample->pData, pbKey) ==
            MEDLOX_OK) {
        FillVideoSample(sample, *pbKey);
        return MEDLOX_OK;
    }
    AVCodecContext* audio = CodecOf(nAudioIndex);
    if (audio != nullptr && !bAudioDrainSent && drain && pFrame && pDTS) {
        bAudioDrainSent = true;
        size_t nBytes = 0;
        int got = 0;
        const int nRet = CFFMPEGWrapper::TRY_avcodec_decode_audio2(audio, pFrame.get(), &got, drain.get(), &nFaultSlot);
        if (nRet == MEDLOX_E_FAULT_DECODE_AUDIO) {
            AbandonCodec(nAudioIndex);
        } else {
            if (got) {
                AppendAudioFrame(pFrame.get(), &nBytes);
                av_frame_unref(pFrame.get());
            }
            nBytes = ReceiveAudioFrames(audio, nBytes);
            DrainResampler(&nBytes);
        }
        if (nBytes > 0) {
            pDTS->ProcessAudioTimestamp(AV_NOPTS_VALUE, 0);
            if (DeliverAudio(nBytes, &sample->dwLength, &sample->stime, &sample->duration, &sample->pData) ==
                    MEDLOX_OK &&
                sample->pData != nullptr) {
                sample->wStreamNum = static_cast<uint16_t>(GetStreamNumber(nAudioIndex));
                sample->dwFlags = SAMPLE_FLAGS_BASE;
                return MEDLOX_OK;
            }
        }
    }
    eDrain = DrainState::kDone;
    return 1;
}

void CMedlox::ReleaseFrame(MediaSample* pSample) noexcept {
    if (pSample == nullptr) {
        return;
    }
    if (pSample->pData != nullptr) {
        TRY_free(pSample->pData, kReleaseFrame, __LINE__, nullptr);
        pSample->pData = nullptr;
    }
    TRY_free(pSample, kReleaseFrame, __LINE__, nullptr);
}

int CMedlox::GetStreamNumber(int nStreamIndex) const {
    if (nAudioIndex == -1 || nVideoIndex == -1) return 0;
    return nStreamIndex == std::min(nAudioIndex, nVideoIndex) ? 0 : 1;
}

int CMedlox::FindSubtitleStream(int nStreamIndex) const {
    for (size_t i = 0; i < SubtitleList.size(); ++i) {
        if (SubtitleList[i] == nStreamIndex) return static_cast<int>(i);
    }
    return -1;
}

int CMedlox::SubtitleSkippedBytes(int nStreamIndex) const {
    const AVCodecID id = pFormatCtx->streams[nStreamIndex]->codecpar->codec_id;
    // MP4 timed text starts with its 16-bit length, and bitmap subtitles go
    // out as they always have; other text formats carry text from the first
    // byte.
    if (id == AV_CODEC_ID_MOV_TEXT) return kMovTextLengthBytes;
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(id);
    const bool bText = descriptor != nullptr && (descriptor->props & AV_CODEC_PROP_TEXT_SUB) != 0;
    return bText ? 0 : kMovTextLengthBytes;
}

void CMedlox::PostSubtitle(const AVPacket* packet, int nSubtitleNumber, int nSkipped) {
    const int nSize = packet->size;
    StrovaString payload = StrovaStringAllocLen(nullptr, static_cast<uint32_t>(nSize) + kSubtitleExtraUnits);
    if (payload == nullptr) {
        return;
    }
    // A packet without a decode time uses its presentation time; one with
    // neither starts at 0.
    const int64_t nTicks = packet->dts != AV_NOPTS_VALUE ? packet->dts
                           : packet->pts != AV_NOPTS_VALUE ? packet->pts
                                                           : 0;
    // Any time a container declares must convert without overflowing.
    const double dStartMs = static_cast<double>(nTicks) * dSubtitleFactor / 10000;
    const uint32_t dwStart = static_cast<uint32_t>(SaturatedTime(dStartMs));
    const double dEndMs = static_cast<double>(dwStart) + static_cast<double>(packet->duration) * dSubtitleFactor / 10000;
    const uint32_t dwEnd = static_cast<uint32_t>(SaturatedTime(dEndMs));

    auto* bytes = reinterpret_cast<uint8_t*>(payload);  // zeroed by the allocation
    PutInt32(bytes, static_cast<uint32_t>(nSubtitleNumber));
    PutInt32(bytes + 4, dwStart);
    PutInt32(bytes + 8, dwEnd);
    PutInt32(bytes + 12, static_cast<uint32_t>(nSize));
    memcpy(bytes + kSubtitleHeader, packet->data + nSkipped, static_cast<size_t>(nSize - nSkipped));
    if (!StrovaWindowPost(hNotifyWnd, WM_DECODER_SUBTITLE, reinterpret_cast<uintptr_t>(payload), 0)) {
        // Nobody received it, so nobody else will free it.
        StrovaStringFree(payload);
    }
}

void CMedlox::AbandonCodec(int nStreamIndex) {
    if (nStreamIndex < 0 || static_cast<size_t>(nStreamIndex) >= Codecs.size()) return;
    // A codec that faulted may hold locks or half-built state: never touched
    // again, never freed. The frame it was writing goes with it.
    (void)Codecs[static_cast<size_t>(nStreamIndex)].release();
    (void)pFrame.release();
    pFrame.reset(av_frame_alloc());
}

void CMedlox::ResetDecodeState() {
    pPendingVideo.reset();
    bVideoFramesWaiting = false;
    eDrain = DrainState::kNone;
    if (pFrame) av_frame_unref(pFrame.get());
    // Sound a resampler kept back belongs to the old position.
    pResampler.reset();
    ResamplerInput.Reset();
}

void CMedlox::FlushDecoders() {
    if (AVCodecContext* video = CodecOf(nVideoIndex)) TRY_avcodec_flush_buffers(video, __LINE__, &nFaultSlot);
    if (AVCodecContext* audio = CodecOf(nAudioIndex)) TRY_avcodec_flush_buffers(audio, __LINE__, &nFaultSlot);
}
