// SPDX-License-Identifier: LGPL-2.1-or-later
// The stream commands and the small queries and settings of the interface.

#include <cinttypes>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/medlox.h"
#include "core/video_output_name.h"
#include "log/log_writer.h"

namespace {

// The audio track's name: its "title", else its "language", else "".
const char* AudioStreamName(const AVStream* stream) {
    // The title wins when both are present: "Commentary" with language "eng" gives "Commentary".
    // The pointer returned belongs to the stream's metadata, so it must not be freed or kept
    // beyond the stream.
    for (const char* key : {"title", "language"}) {
        const AVDictionaryEntry* entry = av_dict_get(stream->metadata, key, nullptr, 0);
        if (entry != nullptr && entry->value != nullptr) return entry->value;
    }
    // An empty string instead of null lets GetAudioName measure and copy the result without a
    // check.
    return "";
}

}  // namespace

// Returns MEDLOX_OK whatever happens: an unknown command, a rejected value or an object that does
// not exist yet leaves no trace in the result. Width and height are read from nArg2; the type,
// stereo, timeout and thread commands read nArg1.
int32_t CMedlox::StreamIoctl(int32_t nCommand, int32_t nArg1, int32_t nArg2) noexcept {
    std::lock_guard<platform::RecursiveLock> guard(lock_);
    switch (nCommand) {
        case STREAM_CMD_STOP:
            // The timestamp object is made by GetStreamCount, so before that both this command and
            // the resync do nothing beyond the log line.
            if (timestamps_) timestamps_->Stop();
            g_LogWriter.Log(LOG_TRACE, "STREAM_CMD_STOP: Set Sync Pos To UnSynced.\n");
            break;
        case STREAM_CMD_RESYNC:
            if (timestamps_) timestamps_->Resync();
            g_LogWriter.Log(LOG_TRACE, "StreamIoctl: STREAM_CMD_RESYNC.\n");
            break;
        case STREAM_CMD_SET_OUTPUT_WIDTH:
            // Without a converter the size is dropped, not remembered, so a host has to send the
            // output commands after GetStreamCount has started one.
            if (CVDConvert* convert = video_.Converter()) {
                convert->SetOutputWidth(nArg2);
                // Logs the converter's own field rather than the argument, so the line shows the
                // value it holds after the call.
                g_LogWriter.Log(LOG_TRACE, "Video Output Width : %d\n", convert->nOutputWidth);
            }
            break;
        case STREAM_CMD_SET_OUTPUT_HEIGHT:
            if (CVDConvert* convert = video_.Converter()) {
                convert->SetOutputHeight(nArg2);
                g_LogWriter.Log(LOG_TRACE, "Video Output Height: %d\n", convert->nOutputHeight);
            }
            break;
        case STREAM_CMD_SET_OUTPUT_TYPE:
            if (CVDConvert* convert = video_.Converter()) {
                convert->SetOutputType(static_cast<VideoOutputType>(nArg1));
                g_LogWriter.Log(LOG_TRACE, "Video Output Type  : %s\n",
                                VideoOutputTypeName(static_cast<VideoOutputType>(nArg1)));
            }
            break;
        case STREAM_CMD_RESAMPLE_STEREO_AUDIO: {
            int channels = 0;
            if (audio_.SetStereoMix(nArg1, &channels)) {
                g_LogWriter.Log(LOG_TRACE,
                                "STREAM_CMD_RESAMPLE_STEREO_AUDIO: bNeedResample[%d],Source Audio "
                                "Channles[%d]\n",
                                nArg1, channels);
            }
            break;
        }
        case STREAM_CMD_SET_NETWORK_TIMEOUT:
            if (source_.Network().SetTimeoutSeconds(nArg1)) {
                g_LogWriter.Log(LOG_TRACE, "STREAM_CMD_SET_NETWORK_TIMEOUT: %d s\n",
                                source_.Network().TimeoutSeconds());
            }
            break;
        case STREAM_CMD_SET_DECODE_THREADS:
            // GetStreamCount opens the codec with it; once probed, the
            // streams are never opened again.
            if (nArg1 >= 0 && !source_.IsProbed()) {
                video_.SetDecodeThreads(nArg1);
                g_LogWriter.Log(LOG_TRACE, "Video Decode Threads: %d\n", nArg1);
            }
            break;
        default:
            break;
    }
    return MEDLOX_OK;
}

// Both arguments are ignored, but the lock still makes the call wait for one in progress on
// another thread.
int32_t CMedlox::StreamReserved(int32_t, int32_t) noexcept {
    std::lock_guard<platform::RecursiveLock> guard(lock_);
    return MEDLOX_OK;
}

bool CMedlox::IsLive() noexcept { return source_.IsLive(); }

// A null pointer and a source that is not open both give MEDLOX_E_FAILED here, whereas GetDuration
// and GetStartPos answer the same cases with MEDLOX_E_INVALID_ARGUMENT.
int32_t CMedlox::GetBitRate(int32_t* pnBitRate) noexcept {
    if (!source_.IsOpen() || pnBitRate == nullptr) {
        return MEDLOX_E_FAILED;
    }
    *pnBitRate = source_.BitRate();
    return MEDLOX_OK;
}

// The result is the answer itself, 1 or 0, and not a status code.
int32_t CMedlox::CanRandomSeek() noexcept {
    const int32_t can_random_seek = source_.CanRandomSeek() ? 1 : 0;
    g_LogWriter.Log(LOG_TRACE, "STREAM_CMD_CAN_RANDOM_SEEK: bCanRandomSeek = %d\n",
                    can_random_seek);
    return can_random_seek;
}

void CMedlox::SetPictureAdjust(int32_t nType, int32_t nValue) noexcept {
    std::lock_guard<platform::RecursiveLock> guard(lock_);
    video_.SetPictureAdjust(nType, nValue);
}

// Counts the tracks GetStreamCount could open, which may be fewer than the source's audio streams.
// A null pointer is accepted and still gives MEDLOX_OK.
int32_t CMedlox::GetAudioCount(int32_t* pnCount) noexcept {
    std::lock_guard<platform::RecursiveLock> guard(lock_);
    if (pnCount != nullptr) *pnCount = static_cast<int32_t>(audio_.Tracks().size());
    return MEDLOX_OK;
}

// nIndex is a place in the track list, not a stream index: with tracks at streams 1 and 3, index 1
// selects stream 3. The result is 1 on every path, an index out of range included, so it does not
// tell whether the track changed.
int32_t CMedlox::SetAudioIndex(int32_t nIndex) noexcept {
    std::lock_guard<platform::RecursiveLock> guard(lock_);
    g_LogWriter.Log(LOG_TRACE, "%s: nIndex = %d\n", "CMedlox::SetAudioIndex", nIndex);
    const std::vector<int>& tracks = audio_.Tracks();
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= tracks.size()) {
        return 1;
    }
    const int stream_index = tracks[static_cast<size_t>(nIndex)];
    const AVStream* stream = source_.Stream(stream_index);
    if (stream == nullptr) {
        return 1;
    }
    g_LogWriter.Log(LOG_TRACE, "%s: Set Audio Stream To: %d\n", "CMedlox::SetAudioIndex",
                    stream_index);
    audio_.SelectTrack(stream);
    return 1;
}

int32_t CMedlox::GetAudioName(int32_t nIndex, char* pszName, int32_t nSize) noexcept {
    std::lock_guard<platform::RecursiveLock> guard(lock_);
    if (pszName == nullptr) {
        return MEDLOX_E_INVALID_ARGUMENT;
    }
    const std::vector<int>& tracks = audio_.Tracks();
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= tracks.size()) {
        return MEDLOX_E_AUDIO_NUMBER;
    }
    const AVStream* stream = source_.Stream(tracks[static_cast<size_t>(nIndex)]);
    if (stream == nullptr) {
        return MEDLOX_OK;
    }
    const char* name = AudioStreamName(stream);
    const size_t length = strlen(name);
    // The name needs room for its terminator: "eng" has length 3, so a size of 3 is refused and 4
    // is enough. The sign is tested first because a negative size cast to size_t would look huge.
    // On refusal nothing is written, not even a shortened name.
    if (nSize <= 0 || static_cast<size_t>(nSize) <= length) {
        return MEDLOX_E_NAME_BUFFER_TOO_SMALL;
    }
    // The extra byte is the terminator.
    memcpy(pszName, name, length + 1);
    g_LogWriter.Log(LOG_TRACE, "%s: Audio Stream Name: %s\n", "CMedlox::GetAudioName", name);
    return MEDLOX_OK;
}

// Counts only the streams GetStreamCount accepted, so one with an invalid time base is missing
// from it.
int32_t CMedlox::GetSubtitleCount(int32_t* pnCount) noexcept {
    std::lock_guard<platform::RecursiveLock> guard(lock_);
    if (pnCount != nullptr) *pnCount = static_cast<int32_t>(subtitles_.Streams().size());
    return MEDLOX_OK;
}

int32_t CMedlox::EnableSubtitle(int32_t bEnable, StrovaWindow window) noexcept {
    std::lock_guard<platform::RecursiveLock> guard(lock_);
    // The handle is printed whole: it is 64 bits wide here.
    g_LogWriter.Log(LOG_TRACE, "%s: bEnable = %d,hNotifyWnd = 0x%" PRIXPTR "\n",
                    "CMedlox::EnableSubtitle", bEnable, window);
    subtitles_.Enable(bEnable, window);
    return MEDLOX_OK;
}

// Until GetStreamCount has made the timestamp object, this returns MEDLOX_OK and leaves
// *pnSyncOffset alone, so a caller needs a starting value of its own.
int32_t CMedlox::GetSyncOffset(int64_t* pnSyncOffset) noexcept {
    std::lock_guard<platform::RecursiveLock> guard(lock_);
    if (timestamps_ && pnSyncOffset != nullptr) *pnSyncOffset = timestamps_->SyncOffset();
    return MEDLOX_OK;
}
