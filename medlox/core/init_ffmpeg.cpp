// SPDX-License-Identifier: LGPL-2.1-or-later
#include "core/init_ffmpeg.h"

#include "access/fault_guard.h"
#include "access/network_watch.h"
#include "access/strv_protocol.h"

// FFmpeg registers its formats and codecs itself; only the strv scheme,
// which FFmpeg does not know, is ours to switch on. The fault handlers are
// put in front here, and again wherever a host has installed its own since
// the first guarded call.
int32_t InitFFMPEG() {
    ReinstallFaultHandlers();
    EnableStrvProtocol();
    NetworkWatch::InstallReconnectLog();
    return 0;
}
