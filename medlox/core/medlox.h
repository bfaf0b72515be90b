// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <cstdint>
#include <memory>

#include "core/audio_path.h"
#include "core/dts_process.h"
#include "core/ffmpeg_objects.h"
#include "core/media_source.h"
#include "core/sample_record.h"
#include "core/subtitle_poster.h"
#include "core/video_path.h"
#include "medlox/decoder.h"
#include "medlox/stream_details.h"
#include "platform/recursive_lock.h"

// The decoder behind IStrovaDecoder: the lock, the fault slot and the frame
// loop that passes packets from the source to the audio path, the video
// path and the subtitle poster. Its operations live in medlox.cpp (object
// and exports), open.cpp, frame_loop.cpp, seek.cpp and stream_controls.cpp.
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

    // The export GetStreamDetails, for this decoder.
    int32_t GetStreamDetails(int32_t nStreamNum, StreamDetails* pDetails) noexcept;

    // The stages, for the tests, which reach each through its own
    // interface; hosts only ever see IStrovaDecoder.
    MediaSource& Source() { return source_; }
    AudioPath& Audio() { return audio_; }
    VideoPath& Video() { return video_; }
    SubtitlePoster& Subtitles() { return subtitles_; }
    CDTSProcess* Timestamps() const { return timestamps_.get(); }
    const AVPacket* Packet() const { return packet_.get(); }
    int FaultSlot() const { return fault_slot_; }

private:
    void CloseStreamComponents();
    // Makes a stream the video stream, while the streams are gone through.
    void SelectVideo(int stream_index);
    // The audio track flagged default becomes current; else the first stays.
    void SelectDefaultAudioTrack();
    // 0 for the component with the lower stream index, or for the only one.
    int GetStreamNumber(int stream_index) const;
    // Whether a component number (0 .. count - 1) is the audio component.
    bool IsAudioComponent(int32_t stream_number) const;

    // The frame loop: one sample into *sample, or the read's failure. The
    // paths fill *record; FillSample alone turns it into the sample.
    int32_t ReadSample(SampleRecord* record, MediaSample* sample);
    // True when the packet gave a sample.
    bool DispatchPacket(const AVPacket* packet, SampleRecord* record, MediaSample* sample);
    // The sample from the record of the stream that gave it.
    void FillSample(SampleRecord* record, int stream_index, MediaSample* sample) const;
    // After the source ends: the next sample the paths still hold; 0, or 1
    // when none is left.
    int32_t DrainDecoders(SampleRecord* record, MediaSample* sample);
    // Forgets what waits in the paths: it belongs to another position.
    void FlushPaths();
    int32_t ProcessSeekReq();

    // The guarded calls write their fault code here; never read.
    int fault_slot_ = 0;
    MediaSource source_;
    AudioPath audio_;
    VideoPath video_;
    SubtitlePoster subtitles_;
    // Made by GetStreamCount; both paths give it their packets' times, and
    // seeks and the stream commands move its sync phase.
    std::unique_ptr<CDTSProcess> timestamps_;
    int32_t component_count_ = 0;
    PacketPtr packet_;  // the packet being dispatched
    // The end of the source was read and the paths are asked for what they
    // still hold, until none is left.
    enum class DrainState { kNone, kDraining, kDone };
    DrainState drain_ = DrainState::kNone;

    platform::RecursiveLock lock_;
};
