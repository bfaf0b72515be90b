// The stream commands and the small queries and settings of the interface.

#include <cinttypes>
#include <climits>
#include <cstring>
#include <mutex>
#include <new>

#include "core/medlox.h"
#include "core/video_output_name.h"
#include "log/log_writer.h"

namespace {

// The recorded adjustment value of a type, or null for an unknown type.
int32_t* AdjustSlot(int32_t (&values)[4], int32_t nType) {
    switch (nType) {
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

// The audio track's name: its "title", else its "language", else "".
const char* AudioStreamName(const AVStream* stream) {
    for (const char* key : {"title", "language"}) {
        const AVDictionaryEntry* entry = av_dict_get(stream->metadata, key, nullptr, 0);
        if (entry != nullptr && entry->value != nullptr) return entry->value;
    }
    return "";
}

}  // namespace

int32_t CMedlox::StreamIoctl(int32_t nCommand, int32_t nArg1, int32_t nArg2) noexcept {
    std::lock_guard<platform::RecursiveLock> guard(Lock);
    switch (nCommand) {
        case STREAM_CMD_STOP:
            if (pDTS) pDTS->Stop();
            g_LogWriter.Log(LOG_TRACE, "STREAM_CMD_STOP: Set Sync Pos To UnSynced.\n");
            break;
        case STREAM_CMD_RESYNC:
            if (pDTS) pDTS->Resync();
            g_LogWriter.Log(LOG_TRACE, "StreamIoctl: STREAM_CMD_RESYNC.\n");
            break;
        case STREAM_CMD_SET_OUTPUT_WIDTH:
            if (pConvert) {
                pConvert->SetOutputWidth(nArg2);
                g_LogWriter.Log(LOG_TRACE, "Video Output Width : %d\n", pConvert->nOutputWidth);
            }
            break;
        case STREAM_CMD_SET_OUTPUT_HEIGHT:
            if (pConvert) {
                pConvert->SetOutputHeight(nArg2);
                g_LogWriter.Log(LOG_TRACE, "Video Output Height: %d\n", pConvert->nOutputHeight);
            }
            break;
        case STREAM_CMD_SET_OUTPUT_TYPE:
            if (pConvert) {
                pConvert->SetOutputType(static_cast<VideoOutputType>(nArg1));
                g_LogWriter.Log(LOG_TRACE, "Video Output Type  : %s\n",
                                VideoOutputTypeName(static_cast<VideoOutputType>(nArg1)));
            }
            break;
        case STREAM_CMD_RESAMPLE_STEREO_AUDIO:
            if (const AVCodecContext* audio = CodecOf(nAudioIndex)) {
                const int nChannels = audio->ch_layout.nb_channels;
                if (nArg1 == 0) {
                    bResampleStereo = false;
                } else if (nChannels > 2) {
                    bResampleStereo = true;
                }
                g_LogWriter.Log(LOG_TRACE,
                                "STREAM_CMD_RESAMPLE_STEREO_AUDIO: bNeedResample[%d],Source Audio Channles[%d]\n",
                                nArg1, nChannels);
            }
            break;
        default:
            break;
    }
    return MEDLOX_OK;
}

int32_t CMedlox::StreamReserved(int32_t, int32_t) noexcept {
    std::lock_guard<platform::RecursiveLock> guard(Lock);
    return MEDLOX_OK;
}

bool CMedlox::IsLive() noexcept { return bLive; }

int32_t CMedlox::GetBitRate(int32_t* pnBitRate) noexcept {
    if (!pFormatCtx || pnBitRate == nullptr) {
        return MEDLOX_E_FAILED;
    }
    const int64_t nBitRate = pFormatCtx->bit_rate;
    *pnBitRate = nBitRate > INT32_MAX ? INT32_MAX : static_cast<int32_t>(nBitRate < 0 ? 0 : nBitRate);
    return MEDLOX_OK;
}

int32_t CMedlox::CanRandomSeek() noexcept {
    const int32_t bCanRandomSeek = (bVideoIndexed || bAudioIndexed) ? 1 : 0;
    g_LogWriter.Log(LOG_TRACE, "STREAM_CMD_CAN_RANDOM_SEEK: bCanRandomSeek = %d\n", bCanRandomSeek);
    return bCanRandomSeek;
}

void CMedlox::SetPictureAdjust(int32_t nType, int32_t nValue) noexcept {
    std::lock_guard<platform::RecursiveLock> guard(Lock);
    if (!pAdjust) {
        pAdjust.reset(new (std::nothrow) CPictureAdjust);  // without memory, no adjustment
    }
    if (int32_t* recorded = AdjustSlot(nAdjustValues, nType)) {
        *recorded = nValue;
    }
    if (pAdjust) {
        pAdjust->SetValue(nType, nValue);
    }
    bAdjustActive = 0;
    for (int32_t value : nAdjustValues) {
        if (value != 0) bAdjustActive = 1;
    }
}

int32_t CMedlox::GetAudioCount(int32_t* pnCount) noexcept {
    std::lock_guard<platform::RecursiveLock> guard(Lock);
    if (pnCount != nullptr) *pnCount = static_cast<int32_t>(AudioList.size());
    return MEDLOX_OK;
}

int32_t CMedlox::SetAudioIndex(int32_t nIndex) noexcept {
    std::lock_guard<platform::RecursiveLock> guard(Lock);
    g_LogWriter.Log(LOG_TRACE, "%s: nIndex = %d\n", "CMedlox::SetAudioIndex", nIndex);
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= AudioList.size()) {
        return 1;
    }
    const int nStream = AudioList[static_cast<size_t>(nIndex)];
    if (!pFormatCtx || static_cast<unsigned>(nStream) >= pFormatCtx->nb_streams) {
        return 1;
    }
    g_LogWriter.Log(LOG_TRACE, "%s: Set Audio Stream To: %d\n", "CMedlox::SetAudioIndex", nStream);
    nAudioIndex = nStream;
    const AVRational time_base = pFormatCtx->streams[nStream]->time_base;
    dAudioFactor = 1e7 * time_base.num / time_base.den;
    if (pDTS) pDTS->dAudioFactor = dAudioFactor;
    return 1;
}

int32_t CMedlox::GetAudioName(int32_t nIndex, char* pszName, int32_t nSize) noexcept {
    std::lock_guard<platform::RecursiveLock> guard(Lock);
    if (pszName == nullptr) {
        return MEDLOX_E_INVALID_ARGUMENT;
    }
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= AudioList.size()) {
        return MEDLOX_E_AUDIO_NUMBER;
    }
    const int nStream = AudioList[static_cast<size_t>(nIndex)];
    if (!pFormatCtx || static_cast<unsigned>(nStream) >= pFormatCtx->nb_streams) {
        return MEDLOX_OK;
    }
    const char* name = AudioStreamName(pFormatCtx->streams[nStream]);
    const size_t length = strlen(name);
    if (nSize <= 0 || static_cast<size_t>(nSize) <= length) {
        return MEDLOX_E_NAME_BUFFER_TOO_SMALL;
    }
    memcpy(pszName, name, length + 1);
    g_LogWriter.Log(LOG_TRACE, "%s: Audio Stream Name: %s\n", "CMedlox::GetAudioName", name);
    return MEDLOX_OK;
}

int32_t CMedlox::GetSubtitleCount(int32_t* pnCount) noexcept {
    std::lock_guard<platform::RecursiveLock> guard(Lock);
    if (pnCount != nullptr) *pnCount = static_cast<int32_t>(SubtitleList.size());
    return MEDLOX_OK;
}

int32_t CMedlox::EnableSubtitle(int32_t bEnable, StrovaWindow hWindow) noexcept {
    std::lock_guard<platform::RecursiveLock> guard(Lock);
    // The handle is printed whole: it is 64 bits wide here.
    g_LogWriter.Log(LOG_TRACE, "%s: bEnable = %d,hNotifyWnd = 0x%" PRIXPTR "\n", "CMedlox::EnableSubtitle", bEnable,
                    hWindow);
    bSubtitleEnabled = bEnable;
    hNotifyWnd = hWindow;
    return MEDLOX_OK;
}

int32_t CMedlox::GetSyncOffset(int64_t* pnSyncOffset) noexcept {
    std::lock_guard<platform::RecursiveLock> guard(Lock);
    if (pDTS && pnSyncOffset != nullptr) *pnSyncOffset = pDTS->nSyncOffset;
    return MEDLOX_OK;
}
