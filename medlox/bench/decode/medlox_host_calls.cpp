// SPDX-License-Identifier: LGPL-2.1-or-later
#include "medlox_host_calls.h"

extern "C" {
#include <libavutil/error.h>
}

namespace medlox_host {

namespace {

// Failed("OpenUrl", -5) gives "OpenUrl: status -5".
std::string Failed(const char* call, int32_t status) {
    return std::string(call) + ": status " + std::to_string(status);
}

}  // namespace

// Check error before going on: after a failed CreateDecoder the decoder is null, and
// PrepareStreams and TakeSample dereference it untested.
Setup CreateAndOpen(const std::string& url, bool live) {
    Setup setup;
    IStrovaDecoder* raw = nullptr;
    if (int32_t status = CreateDecoder(&raw); status != MEDLOX_OK) {
        setup.error = Failed("CreateDecoder", status);
        return setup;
    }
    // Owned from here on, so a failed OpenUrl still frees the decoder along with the Setup.
    setup.decoder.reset(raw);
    if (int32_t status = setup.decoder->OpenUrl(url.c_str(), live); status != MEDLOX_OK) {
        setup.error = Failed("OpenUrl", status);
    }
    return setup;
}

bool PrepareStreams(Setup& setup, VideoOutputType output_type) {
    int32_t components = 0;
    if (int32_t status = setup.decoder->GetStreamCount(&components); status != MEDLOX_OK) {
        setup.error = Failed("GetStreamCount", status);
        return false;
    }
    for (int32_t number = 0; number < components; ++number) {
        StreamInfo info{};
        if (int32_t status = setup.decoder->GetStreamInfo(number, &info); status != MEDLOX_OK) {
            setup.error = Failed("GetStreamInfo", status);
            return false;
        }
        // With several components of type 0 the last one wins; with none, video_number stays -1.
        if (info.nType == 0) {
            setup.video_number = number;
        }
    }
    setup.decoder->StreamIoctl(STREAM_CMD_SET_OUTPUT_TYPE, output_type, 0);
    return true;
}

Taken TakeSample(const Setup& setup, std::string* error) {
    MediaSample* sample = nullptr;
    int32_t status = setup.decoder->GetNextFrame(&sample);
    // Worked out before ReleaseFrame, since it reads the sample's fields. An empty sample of the
    // video stream counts as kOther.
    const bool video =
        sample != nullptr && sample->wStreamNum == setup.video_number && sample->dwLength > 0;
    // Comes ahead of the status checks so that every return path has given the sample back.
    setup.decoder->ReleaseFrame(sample);
    // Tested first, or the check against MEDLOX_OK below would report the end as kFailed.
    if (status == AVERROR_EOF) {
        return Taken::kEnd;
    }
    if (status != MEDLOX_OK) {
        *error = Failed("GetNextFrame", status);
        return Taken::kFailed;
    }
    return video ? Taken::kVideo : Taken::kOther;
}

}  // namespace medlox_host
