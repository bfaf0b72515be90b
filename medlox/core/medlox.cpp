// SPDX-License-Identifier: LGPL-2.1-or-later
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

CMedlox::CMedlox() : source_(&fault_slot_), audio_(&fault_slot_), video_(&fault_slot_) {
    g_LogWriter.Log(LOG_TRACE, "%s()...\r\n", kConstructor);
    std::lock_guard<platform::RecursiveLock> guard(lock_);
    // The processor count is only reported: video codecs decode on one
    // thread, the caller's, where the fault guard covers them, unless the
    // host asks for more (STREAM_CMD_SET_DECODE_THREADS).
    g_LogWriter.Log(LOG_TRACE, "Cpu Core Number = %d\r\n", platform::ProcessorCount());
}

CMedlox::~CMedlox() {
    // A call of another thread that waits for the network holds the lock:
    // it is asked to leave first, and the lock is taken once it has.
    source_.Network().RequestExit();
    g_LogWriter.Log(LOG_TRACE, "%s()...\r\n", kDestructor);
    {
        std::lock_guard<platform::RecursiveLock> guard(lock_);
        if (source_.IsOpen()) {
            g_LogWriter.Log(LOG_TRACE, "%s(): Close Stream Component...\r\n", kDestructor);
            CloseStreamComponents();
            g_LogWriter.Log(LOG_TRACE, "%s(): Close Stream Component OK.\r\n", kDestructor);
            g_LogWriter.Log(LOG_TRACE, "%s(): Close Input File...\r\n", kDestructor);
            source_.Close();
            g_LogWriter.Log(LOG_TRACE, "%s(): Close Input File OK.\r\n", kDestructor);
        }
        g_LogWriter.Log(LOG_TRACE, "%s() OK.\r\n\n", kDestructor);
    }
    // What the stages still hold (the converter, the audio buffer, the plane
    // copies, FFmpeg helpers) goes after the lock is released.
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
