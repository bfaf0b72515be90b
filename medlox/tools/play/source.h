// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

// Opening a source the way a host does: OpenUrl, GetStreamCount,
// GetStreamInfo for each component, then the host's settings.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <medlox/decoder.h>
#include <medlox/stream_details.h>

#include "decoder_handles.h"
#include "options.h"

struct Source {
    DecoderPtr decoder;
    std::vector<StreamInfo> components;  // by stream number
    int video_number = -1;               // stream number of the video component, -1 when none
    int audio_number = -1;

    const StreamInfo* video() const {
        return video_number < 0 ? nullptr : &components[video_number];
    }
    const StreamInfo* audio() const {
        return audio_number < 0 ? nullptr : &components[audio_number];
    }
};

// Creates a decoder, opens the source and reads its components, with the
// audio track of --audio-track chosen. InitFFMPEG must have run. Throws
// PlayError: kExitOpenFailed, or kExitBadArgument for a track that does not
// exist.
Source OpenSource(const Options& options);

// As OpenSource, but a source whose pictures have more than
// kLargePicturePixels is opened again to decode on kLargePictureThreads
// threads, unless --threads chose the count: it must be given before the
// streams open, and only they tell the size.
Source OpenSourceForWindow(const Options& options);

// The track the audio component plays (0 = the first): the one the decoder
// chose at open (the track flagged default) or SelectAudioTrack's.
int32_t CurrentAudioTrack(Source& source);

// Makes `track` (0 = the first) the audio component and reads the
// components again: their stream numbers may have swapped.
void SelectAudioTrack(Source& source, int32_t track);

// The details of the video component; false when there is none.
bool VideoDetails(Source& source, StreamDetails* details);

// The only picture is a cover or thumbnail beside the sound: it does not
// move, so the position follows the sound.
bool IsCoverOnly(Source& source);

// What --info prints.
void PrintSourceInfo(const Options& options, Source& source, FILE* out);

// The picture and audio settings and the start position of the options.
void ConfigureSource(const Options& options, Source& source);

// The picture the video samples carry: the output size of --size, else the
// stream's.
int32_t OutputWidth(const Options& options, const StreamInfo& video);
int32_t OutputHeight(const Options& options, const StreamInfo& video);

// Bytes of one picture of the output type at the output size. Chroma of an
// odd size covers the last column and row: ceil(W/2) x ceil(H/2) in the
// planar types, and YUY2/UYVY rows of ceil(W/2) pixel pairs.
size_t PictureBytes(VideoOutputType type, size_t width, size_t height);

// Channels of the PCM: 2 when --stereo downmixes a 4- or 6-channel source,
// else the source's.
int32_t OutputChannels(const Options& options, const StreamInfo& audio);

// Seconds of a 100-ns count, for messages.
double Seconds(int64_t ticks);

// "seek to 2.5 s": the --seek position as given, for messages.
std::string SeekText(double seconds);

constexpr int64_t kTicksPerSecond = 10000000;
