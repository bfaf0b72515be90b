// SPDX-License-Identifier: LGPL-2.1-or-later
#include "play_error.h"

extern "C" {
#include <libavutil/error.h>
}

#include <medlox/decoder.h>

namespace {

// Turns a decoder status into the text of a message. A lookup covers the named MEDLOX_E_ codes and
// one range of fault codes; its null return makes StatusText ask FFmpeg's av_strerror instead, so
// a code left out of the lookup is described as an FFmpeg error. The number follows the text on
// both paths. NetworkTimeoutText builds its message apart from the lookup, from a length of time
// instead of a status.
const char* MedloxStatusMeaning(int32_t status) {
    switch (status) {
        case MEDLOX_E_FAILED:
            return "failed";
        case MEDLOX_E_INVALID_ARGUMENT:
            return "invalid argument or nothing open";
        case MEDLOX_E_OUT_OF_MEMORY:
            return "out of memory";
        case MEDLOX_E_NO_STREAMS:
            return "the source has no streams";
        case MEDLOX_E_NO_AUDIO_OR_VIDEO:
            return "no usable audio or video stream";
        case MEDLOX_E_STREAM_OUT_OF_RANGE:
            return "stream out of range";
        case MEDLOX_E_VIDEO_STREAM_MISSING:
            return "video stream missing";
        case MEDLOX_E_SEEK_FAILED:
            return "the seek failed";
        case MEDLOX_E_SEEK_PAST_END:
            return "seek position at or past the end";
        // The interface names neither the codec nor its stream.
        case MEDLOX_E_CODEC_OPEN_FAILED:
            return "the decoder of one of the streams could not be opened";
        case MEDLOX_E_VIDEO_SIZE_ZERO:
            return "video width or height is 0";
        case MEDLOX_E_VIDEO_TIME_BASE:
            return "invalid video time base";
        case MEDLOX_E_AUDIO_TIME_BASE:
            return "invalid audio time base";
        case MEDLOX_E_VIDEO_FRAME_RATE:
            return "video frame rate is 0";
        case MEDLOX_E_AUDIO_CHANNELS:
            return "no audio track with 1 to 8 channels";
        case MEDLOX_E_AUDIO_SAMPLE_RATE:
            return "audio sample rate is 0";
        case MEDLOX_E_AUDIO_BITS:
            return "invalid audio bits per sample";
        // These three codes share one text; only the number StatusText appends tells them apart.
        case MEDLOX_E_STRV_INVALID_URL:
        case MEDLOX_E_STRV_NO_MANAGER:
        case MEDLOX_E_STRV_NO_STREAM:
            return "the strv source could not be opened";
        case MEDLOX_E_NO_DECODER:
            return "FFmpeg has no decoder for the codec of one of the streams";
        case MEDLOX_E_NETWORK_TIMEOUT:
            return "no data from the network";
        default:
            break;
    }
    // Both ends belong to the range, and CODEC_CLOSE is its upper one. The faults share one text
    // as well.
    if (status <= MEDLOX_E_FAULT_CODEC_CLOSE && status >= MEDLOX_E_FAULT_FLUSH_BUFFERS) {
        return "a processor fault inside FFmpeg";
    }
    return nullptr;
}

}  // namespace

std::string StatusText(int32_t status) {
    const char* meaning = MedloxStatusMeaning(status);
    std::string text;
    if (meaning != nullptr) {
        text = meaning;
    } else {
        char buffer[AV_ERROR_MAX_STRING_SIZE] = {0};
        // The result can be ignored: for a code it does not know, av_strerror still fills the
        // buffer with a generic text.
        av_strerror(status, buffer, sizeof buffer);
        text = buffer;
    }
    return text + " (" + std::to_string(status) + ")";
}

std::string NetworkTimeoutText(int32_t seconds) {
    // With 10 this gives "no data from the network for 10 s": the wording of
    // MEDLOX_E_NETWORK_TIMEOUT with the wait added and no status number.
    return "no data from the network for " + std::to_string(seconds) + " s";
}
