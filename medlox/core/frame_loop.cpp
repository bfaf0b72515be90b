// SPDX-License-Identifier: LGPL-2.1-or-later
// GetNextFrame: reads packets from the source, dispatches each to the stage
// of its stream and delivers the first sample one of them yields, posting
// subtitle packets on the way; ReleaseFrame gives a sample back.

#include <cstring>
#include <mutex>

#include "access/ffmpeg_wrapper.h"
#include "access/guarded_heap.h"
#include "core/medlox.h"
#include "log/log_writer.h"

namespace {

const char kGetNextFrame[] = "CMedlox::GetNextFrame";
const char kReleaseFrame[] = "CMedlox::ReleaseFrame";

}  // namespace

int32_t CMedlox::GetNextFrame(MediaSample** ppSample) noexcept {
    if (ppSample == nullptr) {
        return MEDLOX_E_INVALID_ARGUMENT;
    }
    std::lock_guard<platform::RecursiveLock> guard(lock_);
    if (!source_.IsOpen()) {
        return MEDLOX_E_INVALID_ARGUMENT;
    }
    if (source_.TakeSeekRequest() && ProcessSeekReq() != MEDLOX_OK) {
        g_LogWriter.Log(LOG_TRACE, "ProcessSeekReq Failed!\r\n");
        return MEDLOX_E_SEEK_FAILED;
    }
    if (!packet_) packet_.reset(av_packet_alloc());
    auto* sample = static_cast<MediaSample*>(
        TRY_malloc(sizeof(MediaSample), kGetNextFrame, __LINE__, &fault_slot_));
    if (sample == nullptr || !packet_) {
        TRY_free(sample, kGetNextFrame, __LINE__, &fault_slot_);
        return MEDLOX_E_OUT_OF_MEMORY;
    }
    memset(sample, 0, sizeof *sample);
    SampleRecord record;
    const int32_t status = ReadSample(&record, sample);
    if (source_.Network().ExitRequested()) {
        // Cut short by a delete: the decoder that would take the record (and
        // a picture it may already hold) back is going.
        ReleaseFrame(sample);
        *ppSample = nullptr;
        g_LogWriter.Log(LOG_TRACE, "GetNextSample: Exit Requested, nRet = %d\n", status);
        return AVERROR_EXIT;
    }

    sample->nResult = status;
    *ppSample = sample;
    g_LogWriter.Log(
        LOG_TRACE,
        record.key ? "GetNextSample: wStreamNum = %d,dwLength=%u,stime=%u,duration=%u,VideoKey.\n"
                   : "GetNextSample: wStreamNum = %d,dwLength=%u,stime=%u,duration=%u,\n",
        sample->wStreamNum, sample->dwLength, static_cast<unsigned>(sample->stime / 10000),
        static_cast<unsigned>(sample->duration / 10000));
    return status;
}

int32_t CMedlox::ReadSample(SampleRecord* record, MediaSample* sample) {
    // Pictures that already wait in the video decoder go out before another
    // packet is read.
    if (video_.TakeWaitingFrame(timestamps_.get(), record) == MEDLOX_OK) {
        FillSample(record, video_.Index(), sample);
        return MEDLOX_OK;
    }
    if (drain_ == DrainState::kDraining && DrainDecoders(record, sample) == MEDLOX_OK) {
        return MEDLOX_OK;
    }
    AVPacket* packet = packet_.get();
    for (;;) {
        *record = SampleRecord();
        const int32_t ret = source_.ReadPacket(packet);
        if (ret != 0) {
            // At the end, the paths give up the pictures and sound they still
            // hold before the end is reported, and logged, once.
            if (ret == AVERROR_EOF && drain_ == DrainState::kNone) {
                drain_ = DrainState::kDraining;
                if (DrainDecoders(record, sample) == MEDLOX_OK) return MEDLOX_OK;
            }
            g_LogWriter.Log(LOG_ERROR, "Read Frame Failed! nRet: %d\r\n", ret);
            return ret;
        }
        if (drain_ != DrainState::kNone) {
            // The source goes on after its end (a live stream): the drained
            // decoders must be reopened for more packets.
            FlushPaths();
        }
        const bool got_sample = DispatchPacket(packet, record, sample);
        TRY_av_free_packet(packet, __LINE__, &fault_slot_);
        if (got_sample) return MEDLOX_OK;
    }
}

bool CMedlox::DispatchPacket(const AVPacket* packet, SampleRecord* record, MediaSample* sample) {
    const int index = packet->stream_index;
    if (index == audio_.Index()) {
        if (audio_.Decode(packet, timestamps_.get(), record) != MEDLOX_OK || !record->HasData())
            return false;
        FillSample(record, index, sample);
        return true;
    }
    if (index == video_.Index()) {
        if (video_.Decode(packet, timestamps_.get(), record) != MEDLOX_OK || !record->HasData())
            return false;
        FillSample(record, index, sample);
        return true;
    }
    if (!subtitles_.Take(packet, source_.Stream(index))) {
        g_LogWriter.Log(LOG_TRACE, "Igore Not Audio or Video Stream[%d] Packet.\r\n", index);
    }
    return false;
}

void CMedlox::FillSample(SampleRecord* record, int stream_index, MediaSample* sample) const {
    const bool video_key = stream_index == video_.Index() && record->key;
    sample->wStreamNum = static_cast<uint16_t>(GetStreamNumber(stream_index));
    sample->dwFlags = SAMPLE_FLAGS_BASE | (video_key ? SAMPLE_FLAG_VIDEO_KEY : 0u);
    sample->dwLength = record->length;
    sample->pData = record->data.release();  // freed by ReleaseFrame
    sample->stime = record->start;
    sample->duration = record->duration;
}

int32_t CMedlox::DrainDecoders(SampleRecord* record, MediaSample* sample) {
    if (video_.Drain(timestamps_.get(), record) == MEDLOX_OK) {
        FillSample(record, video_.Index(), sample);
        return MEDLOX_OK;
    }
    // A picture the video drain took out but did not deliver leaves its key
    // flag in the record, which the sample's log line shows: kept so that the
    // log stays the one stored logs of this decoder have.
    if (audio_.Drain(timestamps_.get(), record) == MEDLOX_OK) {
        FillSample(record, audio_.Index(), sample);
        return MEDLOX_OK;
    }
    drain_ = DrainState::kDone;
    return 1;
}

void CMedlox::FlushPaths() {
    video_.Flush();
    audio_.Flush();
    drain_ = DrainState::kNone;
}

void CMedlox::ReleaseFrame(MediaSample* pSample) noexcept {
    if (pSample == nullptr) {
        return;
    }
    if (pSample->pData != nullptr) {
        // The payload goes first because its pointer lives in the sample. No lock is taken and no
        // fault slot is passed, so decoder state stays untouched.
        TRY_free(pSample->pData, kReleaseFrame, __LINE__, nullptr);
        pSample->pData = nullptr;
    }
    TRY_free(pSample, kReleaseFrame, __LINE__, nullptr);
}
