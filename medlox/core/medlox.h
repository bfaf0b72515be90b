#pragma once

#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "core/audio_format.h"
#include "core/dts_process.h"
#include "core/ffmpeg_objects.h"
#include "convert/picture_adjust.h"
#include "convert/vd_convert.h"
#include "medlox/decoder.h"
#include "platform/recursive_lock.h"

// The decoder behind IStrovaDecoder. Its operations live in one file per
// stage: medlox.cpp (object and exports), open.cpp, frame_loop.cpp,
// audio_decode.cpp, video_decode.cpp, seek.cpp, stream_controls.cpp.
// Fields are public for the tests; hosts only ever see the interface.
class CMedlox final : public IStrovaDecoder {
public:
    CMedlox();
    ~CMedlox() override;
    CMedlox(const CMedlox&) = delete;
    CMedlox& operator=(const CMedlox&) = delete;

    int32_t OpenUrl(const char* pszUrl, bool bLive) noexcept override;
    int32_t GetStreamCount(int32_t* pnCount) noexcept override;
    int32_t GetStreamInfo(int32_t nStreamNum, StreamInfo* pInfo) noexcept override;
    int32_t StreamIoctl(int32_t nCommand, int32_t nArg1, int32_t nArg2) noexcept override;
    int32_t StreamReserved(int32_t a, int32_t b) noexcept override;
    int32_t GetNextFrame(MediaSample** ppSample) noexcept override;
    void ReleaseFrame(MediaSample* pSample) noexcept override;
    int32_t GetDuration(int64_t* pnDuration) noexcept override;
    int32_t GetStartPos(int64_t* pnStartPos) noexcept override;
    bool IsLive() noexcept override;
    int32_t StreamSeek(int32_t nIgnored, int64_t nPosition) noexcept override;
    int32_t GetBitRate(int32_t* pnBitRate) noexcept override;
    int32_t ConvertTimeToOffset(int64_t nTime, int64_t* pnOffset) noexcept override;
    int32_t ConvertOffsetToTime(int64_t nOffset, int64_t* pnTime) noexcept override;
    int32_t CanRandomSeek() noexcept override;
    void SetPictureAdjust(int32_t nType, int32_t nValue) noexcept override;
    int32_t GetAudioCount(int32_t* pnCount) noexcept override;
    int32_t SetAudioIndex(int32_t nIndex) noexcept override;
    int32_t GetAudioName(int32_t nIndex, char* pszName, int32_t nSize) noexcept override;
    int32_t GetSubtitleCount(int32_t* pnCount) noexcept override;
    int32_t EnableSubtitle(int32_t bEnable, StrovaWindow hNotifyWnd) noexcept override;
    int32_t GetSyncOffset(int64_t* pnSyncOffset) noexcept override;

    // ---- Internal steps ----
    int32_t OpenStreamComponent(AVFormatContext* pFormatCtx, int nStreamIndex);
    int32_t SetUpVideoStream(const AVFormatContext* pFormatCtx, AVStream* pStream, const AVCodecContext* pCodec);
    int32_t SetUpAudioStream(AVStream* pStream, const AVCodecContext* pCodec);
    void CloseStreamComponents(AVFormatContext* pFormatCtx);
    // 0 when the stream's seek index is usable, else MEDLOX_E_NO_SEEK_INDEX.
    static int32_t CheckIndexEntries(AVStream* pStream);
    // The codec context of an opened stream, or null.
    AVCodecContext* CodecOf(int nStreamIndex) const;
    int GetStreamNumber(int nStreamIndex) const;
    int FindSubtitleStream(int nStreamIndex) const;
    // Bytes ahead of a subtitle packet's text that its payload leaves out.
    int SubtitleSkippedBytes(int nStreamIndex) const;
    void PostSubtitle(const AVPacket* pPacket, int nSubtitleNumber, int nSkipped);

    // The frame loop: one sample into *sample, or the read's failure.
    int32_t ReadSample(MediaSample* sample, int* pbKey);
    // True when the packet gave a sample.
    bool DispatchPacket(const AVPacket* pPacket, MediaSample* sample, int* pbKey);
    void FillVideoSample(MediaSample* sample, int bKey) const;

    // Each delivers at most one sample: 0 with the outputs written (audio:
    // or nothing written), 1 when there is nothing to deliver, or a failure.
    int32_t DecodeAudioFrame(const AVPacket* pPacket, uint32_t* pdwLength, int64_t* pStime, int64_t* pDuration,
                             uint8_t** ppData);
    int32_t DecodeVideoFrame(const AVPacket* pPacket, uint32_t* pdwLength, int64_t* pStime, int64_t* pDuration,
                             uint8_t** ppData, int* pbKey);
    // A picture that waits in the video decoder (a second picture of one
    // packet, a packet kept after EAGAIN, the drain at the end).
    int32_t TakeWaitingVideoFrame(uint32_t* pdwLength, int64_t* pStime, int64_t* pDuration, uint8_t** ppData,
                                  int* pbKey);
    // Key-frame start, height follow-up, adjustment, conversion and time of
    // the picture in pFrame.
    int32_t DeliverPicture(int64_t dts, int64_t duration, uint32_t* pdwLength, int64_t* pStime, int64_t* pDuration,
                           uint8_t** ppData, int* pbKey);
    // The frame's planes as 8-bit 4:2:0, converted first when they are not.
    bool AsI420(const AVFrame* frame, I420Picture* picture);
    void UpdateActualHeight(int nCodedHeight);
    bool CopyPictureForAdjust(const I420Picture& picture, int nPictureHeight);

    // Appends a decoded audio frame to AudioBuffer as interleaved S16 in the
    // current stream's delivered format.
    bool AppendAudioFrame(const AVFrame* frame, size_t* pnBytes);
    SwrContext* ResamplerFor(const AVFrame* frame, const AudioFormat& target);
    bool ResamplerMatches(const AVFrame* frame, const AudioFormat& target) const;
    // Appends what the resampler still holds (a rate change keeps a few
    // samples back) and forgets it.
    bool DrainResampler(size_t* pnBytes);
    // Logs once when the frames of the current stream change layout or rate.
    void NoteAudioInput(const AVFrame* frame);
    // What the current audio stream is delivered as; unset without one.
    const AudioFormat& CurrentAudioFormat() const;
    // Takes every ready audio frame; returns the bytes now in AudioBuffer.
    size_t ReceiveAudioFrames(AVCodecContext* codec, size_t nBytes);
    // The first nBytes of AudioBuffer as a sample, downmixed when asked.
    int32_t DeliverAudio(size_t nBytes, uint32_t* pdwLength, int64_t* pStime, int64_t* pDuration, uint8_t** ppData);

    // After the source ends: asks the decoders for what they still hold.
    void StartDrain();
    // The next sample the draining decoders give: 0, or 1 when none is left.
    int32_t DrainDecoders(MediaSample* sample, int* pbKey);
    // Forgets pictures that wait and a packet kept for sending.
    void ResetDecodeState();
    void FlushDecoders();
    void AbandonCodec(int nStreamIndex);
    int32_t ProcessSeekReq();
    int32_t TimeToOffsetByIndex(AVStream* pStream, int64_t nTime, int64_t* pnOffset);
    int32_t OffsetToTimeByIndex(AVStream* pStream, int64_t nOffset, int64_t* pnTime);
    // FFmpeg reads a Matroska index at the first seek only: has it read
    // after the probe. 0, or the fault code of a seek that faulted.
    int32_t ReadMatroskaIndex();

    // ---- Source ----
    bool bLive;
    FormatContextPtr pFormatCtx;
    // Set once GetStreamCount has probed the source: from then on neither
    // OpenUrl nor GetStreamCount runs again.
    bool bProbed;
    uint32_t dwIOID;
    int64_t nStartTime;  // 100 ns

    // ---- Components ----
    int32_t nComponentCount;
    AVStream* pVideoStream;
    int nVideoIndex;
    int nAudioIndex;  // the current audio stream
    std::vector<int> AudioList;
    std::vector<int> SubtitleList;
    std::vector<CodecContextPtr> Codecs;  // by stream index; null for streams not opened

    // ---- Video ----
    int32_t nWidth;
    int32_t nHeight;
    double dVideoFactor;
    double dAudioFactor;
    double dSubtitleFactor;
    double dVideoFrameDuration;
    int bWaitKeyFrame;
    int bKeyFrameFound;
    int bVideoIndexed;
    int bAudioIndexed;

    // ---- Audio ----
    int32_t nBytesPerSample;
    std::vector<AudioFormat> AudioFormats;  // by stream index: what each audio stream is delivered as
    bool bResampleStereo;
    AlignedBuffer AudioBuffer;  // interleaved S16 of one packet; grows past its first 192,000 bytes

    // ---- Seeking ----
    int bSeekPending;
    int64_t nSeekPos;

    // ---- Subtitles ----
    int bSubtitleEnabled;
    StrovaWindow hNotifyWnd;

    // ---- Owned objects ----
    std::unique_ptr<CDTSProcess> pDTS;
    std::unique_ptr<CVDConvert> pConvert;
    std::unique_ptr<CPictureAdjust> pAdjust;
    int32_t nAdjustValues[4];  // brightness, contrast, saturation, hue
    int bAdjustActive;
    struct PlaneCopy {
        std::vector<uint8_t> buffer;
        int pitch = 0;
        int height = 0;
        int length = 0;
    };
    PlaneCopy PlaneCopies[3];  // Y, U, V
    I420Picture AdjustedPicture;

    // ---- Send/receive decoding ----
    FramePtr pFrame;               // the last picture or audio frame received
    PacketPtr pReadPacket;         // the packet being dispatched
    PacketPtr pPendingVideo;       // a video packet the decoder could not take yet
    bool bVideoFramesWaiting;      // the video decoder may hold more ready pictures
    enum class DrainState { kNone, kDraining, kDone };
    DrainState eDrain;
    bool bVideoDrainSent;
    bool bAudioDrainSent;
    SwrPtr pResampler;             // to interleaved S16 in the delivered format
    struct AudioInput {
        int format = -1;
        int sample_rate = 0;
        AVChannelLayout ch_layout = {};
        AudioInput() = default;
        AudioInput(const AudioInput&) = delete;
        AudioInput& operator=(const AudioInput&) = delete;
        ~AudioInput() { Reset(); }
        void Reset() {
            format = -1;
            sample_rate = 0;
            av_channel_layout_uninit(&ch_layout);
        }
    };
    AudioInput ResamplerInput;     // what pResampler was made for
    AudioFormat ResamplerTarget;
    AudioInput SeenAudioInput;     // the layout and rate of the current stream's last frame
    int nSeenAudioStream;
    SwsPtr pScaler;                // pictures that are not 8-bit 4:2:0 planar, to I420
    FramePtr pI420Frame;           // what the scaler writes

    // The guarded calls write their fault code here; never read.
    int nFaultSlot;

    platform::RecursiveLock Lock;
};
