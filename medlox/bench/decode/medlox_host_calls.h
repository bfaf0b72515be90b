// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

// What a host does with a decoder, for the benchmarks that time it: open and
// set up a source, then take samples and give each back at once.

#include <medlox/decoder.h>

#include <cstdint>
#include <memory>
#include <string>

namespace medlox_host {

using DecoderPtr = std::unique_ptr<IStrovaDecoder>;

// The three steps of setting up a source, split so that each can be timed.
struct Setup {
    DecoderPtr decoder;
    int video_number = -1;  // the video component's stream number, if any
    std::string error;      // empty when every step so far succeeded
};

// CreateDecoder and OpenUrl, with the live flag a host gives a live channel.
Setup CreateAndOpen(const std::string& url, bool live);
// GetStreamCount, GetStreamInfo of every component and the output type.
bool PrepareStreams(Setup& setup, VideoOutputType output_type);

enum class Taken { kVideo, kOther, kEnd, kFailed };

// One GetNextFrame with its ReleaseFrame.
Taken TakeSample(const Setup& setup, std::string* error);

}  // namespace medlox_host
