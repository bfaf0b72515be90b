#include "core/medlox.h"

#include <mutex>
#include <new>

#include "access/fault_guard.h"
#include "log/log_writer.h"
#include "platform/system_info.h"

namespace {
const char kConstructor[] = "CMedlox::CMedlox";
const char kDestructor[] = "CMedlox::~CMedlox";
}  // namespace

CMedlox::CMedlox() : AdjustedPicture() {
    g_LogWriter.Log(LOG_TRACE, "%s()...\r\n", kConstructor);
    {
        std::lock_guard<platform::RecursiveLock> guard(Lock);
        bLive = false;
        bProbed = false;
        dwIOID = 0;
        nStartTime = 0;
        nComponentCount = 0;
        pVideoStream = nullptr;
        nVideoIndex = -1;
        nAudioIndex = -1;
        nWidth = 0;
        nHeight = 0;
        dVideoFactor = -1.0;
        dAudioFactor = -1.0;
        dSubtitleFactor = -1.0;
        dVideoFrameDuration = 0.0;
        bWaitKeyFrame = 0;
        bKeyFrameFound = 0;
        bVideoIndexed = 0;
        bAudioIndexed = 0;
        nBytesPerSample = 0;
        nSeenAudioStream = -1;
        bResampleStereo = false;
        bSeekPending = 0;
        nSeekPos = -1;
        bSubtitleEnabled = 0;
        hNotifyWnd = 0;
        for (int32_t& value : nAdjustValues) value = 0;
        bAdjustActive = 0;
        bVideoFramesWaiting = false;
        eDrain = DrainState::kNone;
        bVideoDrainSent = false;
        bAudioDrainSent = false;
        nFaultSlot = 0;
        // The processor count is only reported: video codecs always decode
        // on one thread, the caller's, where the fault guard covers them.
        g_LogWriter.Log(LOG_TRACE, "Cpu Core Number = %d\r\n", platform::ProcessorCount());
    }
}

CMedlox::~CMedlox() {
    g_LogWriter.Log(LOG_TRACE, "%s()...\r\n", kDestructor);
    {
        std::lock_guard<platform::RecursiveLock> guard(Lock);
        if (pFormatCtx != nullptr) {
            g_LogWriter.Log(LOG_TRACE, "%s(): Close Stream Component...\r\n", kDestructor);
            CloseStreamComponents(pFormatCtx.get());
            g_LogWriter.Log(LOG_TRACE, "%s(): Close Stream Component OK.\r\n", kDestructor);
            g_LogWriter.Log(LOG_TRACE, "%s(): Close Input File...\r\n", kDestructor);
            pFormatCtx.reset();
            g_LogWriter.Log(LOG_TRACE, "%s(): Close Input File OK.\r\n", kDestructor);
        }
        pDTS.reset();
        pAdjust.reset();
        pConvert.reset();
        g_LogWriter.Log(LOG_TRACE, "%s() OK.\r\n\n", kDestructor);
    }
    // The members (audio buffer, plane copies, index lists, FFmpeg helpers)
    // go after the lock is released.
}

int32_t CreateDecoder(IStrovaDecoder** ppDecoder) {
    if (ppDecoder == nullptr) {
        return MEDLOX_E_INVALID_ARGUMENT;
    }
    ReinstallFaultHandlers();
    CMedlox* decoder = new (std::nothrow) CMedlox;
    if (decoder == nullptr) {
        return MEDLOX_E_OUT_OF_MEMORY;
    }
    *ppDecoder = decoder;
    return MEDLOX_OK;
}
