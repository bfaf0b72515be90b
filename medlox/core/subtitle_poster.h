// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "medlox/decoder.h"

// The subtitle poster: the subtitle streams of the source and, while
// subtitles are enabled, each of their packets posted to the host's window
// as WM_DECODER_SUBTITLE. Used under the decoder lock.
class SubtitlePoster {
public:
    // A subtitle stream whose time base is valid; the first one's time base
    // times them all. False without memory.
    bool AddStream(int stream_index, AVRational time_base);
    // Stream indexes in stream order; a packet's subtitle number is its
    // stream's position here.
    const std::vector<int>& Streams() const { return streams_; }
    void Enable(int32_t enable, StrovaWindow window);
    // What the host set and the time base in use, for the tests.
    int32_t Enabled() const { return enabled_; }
    StrovaWindow Window() const { return window_; }
    double Factor() const { return factor_; }
    // False for a packet of a stream that is not a subtitle stream; else it
    // is posted when subtitles are enabled and it holds text.
    bool Take(const AVPacket* packet, const AVStream* stream);

private:
    // The position of a stream in the subtitle list, or -1.
    int Find(int stream_index) const;
    void Post(const AVPacket* packet, int subtitle_number, int skipped);

    std::vector<int> streams_;
    double factor_ = -1.0;
    int32_t enabled_ = 0;
    StrovaWindow window_ = 0;
};
