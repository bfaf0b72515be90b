// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

// The command line of medlox-play.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <medlox/decoder.h>

#include "window_script.h"

struct PictureAdjustment {
    int32_t type;  // ADJUST_BRIGHTNESS, ADJUST_CONTRAST, ADJUST_SATURATION or ADJUST_HUE
    int32_t value;
};

struct Options {
    std::string source;
    bool help = false;
    bool info = false;
    bool live = false;
    bool stereo = false;
    bool subtitles = false;
    bool bench = false;
    bool verbose = false;  // FFmpeg's own messages on stderr
    VideoOutputType output_type = VIDEO_OUTPUT_YV12;
    int32_t width = 0;  // --size; 0 keeps the stream's
    int32_t height = 0;
    std::optional<int32_t> audio_track;
    std::vector<PictureAdjustment> adjustments;
    std::optional<double> seek_seconds;
    int64_t max_video_samples = 0;  // --frames; 0 means all
    std::string wav_path;
    std::string y4m_path;
    std::string png_folder;
    int64_t png_every = 1;
    int32_t network_timeout = 0;  // --network-timeout, seconds; 0 keeps the library's 10 s
    // --threads: video decoding threads (0 = one per core); without it one,
    // and in the window kLargePictureThreads for large pictures.
    std::optional<int32_t> decode_threads;
    bool window = false;  // --window: play in a window
    std::vector<ScriptStep> window_script;
    std::string window_log;
};

// The window decodes pictures of more pixels than 1920x1080 on this many
// threads unless --threads is given: one core may not keep up with them.
constexpr int32_t kLargePictureThreads = 4;
constexpr int64_t kLargePicturePixels = 1920 * 1080;

// Throws PlayError with kExitBadArgument and a one-line message.
Options ParseOptions(int argc, const char* const* argv);

const char* UsageText();

// The network timeout in force, in seconds.
int32_t NetworkTimeoutSeconds(const Options& options);

// "yv12", "rgb32", ...
const char* OutputTypeName(VideoOutputType type);

bool IsRgbOutput(VideoOutputType type);
