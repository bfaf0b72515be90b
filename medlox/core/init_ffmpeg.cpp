#include "core/init_ffmpeg.h"

#include "access/strv_protocol.h"

// FFmpeg registers its formats and codecs itself; only the strv scheme,
// which FFmpeg does not know, is ours to switch on.
int32_t InitFFMPEG() {
    EnableStrvProtocol();
    return 0;
}
