// SPDX-License-Identifier: LGPL-2.1-or-later
// medlox-play: a host player for Medlox on the command line. It uses only
// the public headers and the two shared libraries, as any host would.

extern "C" {
#include <libavutil/log.h>
}

#include <cstdio>
#include <exception>
#include <optional>

#include <medlox/decoder.h>

#include "options.h"
#include "play_error.h"
#include "play_loop.h"
#include "source.h"
#include "subtitle_window.h"
#include "window_player.h"

namespace {

int Run(const Options& options) {
    // The library reports through its own log; FFmpeg's console messages
    // would break the one-line errors.
    av_log_set_level(options.verbose ? AV_LOG_INFO : AV_LOG_QUIET);
    if (options.window) {
        PlayInWindow(options);
        return kExitOk;
    }
    if (int32_t status = InitFFMPEG(); status != 0) {
        throw PlayError(kExitOpenFailed, "InitFFMPEG failed: " + StatusText(status));
    }
    // Made before the decoder, so it outlives every post the decoder makes.
    std::optional<SubtitleWindow> subtitles;
    if (options.subtitles && !options.info) {
        subtitles.emplace();
    }
    Source source = OpenSource(options);
    if (options.info) {
        PrintSourceInfo(options, source, stdout);
        return kExitOk;
    }
    ConfigureSource(options, source);
    if (subtitles) {
        source.decoder->EnableSubtitle(1, subtitles->handle());
    }
    Play(options, source, subtitles ? &*subtitles : nullptr);
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        Options options = ParseOptions(argc, argv);
        if (options.help) {
            std::fputs(UsageText(), stdout);
            return kExitOk;
        }
        return Run(options);
    } catch (const PlayError& error) {
        std::fflush(stdout);
        std::fprintf(stderr, "medlox-play: %s\n", error.what());
        return error.code();
    } catch (const std::exception& error) {
        std::fflush(stdout);
        std::fprintf(stderr, "medlox-play: unexpected error: %s\n", error.what());
        return kExitUnexpected;
    } catch (...) {
        std::fprintf(stderr, "medlox-play: unexpected error\n");
        return kExitUnexpected;
    }
}
