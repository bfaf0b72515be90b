// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

// The words of the player window: its title (the source, the position, the
// length, "(paused)"), the subtitle drawn over the picture, which `s`
// turns off and on, and the status line the test script prints.

#include <SDL.h>

#include <cstdint>
#include <optional>
#include <string>

#include "av_timing.h"
#include "subtitle_overlay.h"

// What the status line tells besides the words.
struct WindowStatus {
    int64_t position;
    bool paused;
    int32_t audio_track;
    int64_t pictures_shown;
    int64_t pictures_dropped;
    int width;  // what the renderer draws at
    int height;
    bool fullscreen;
};

class WindowText {
public:
    // `source` as the user gave it: the title shows a file's name, a URL whole.
    explicit WindowText(const std::string& source);

    const std::string& source_name() const { return source_name_; }
    // For a source with subtitle streams; a problem with the font goes to
    // stderr, and the subtitles then are not drawn.
    void MakeOverlay();

    bool subtitles_on() const { return subtitles_on_; }
    void ToggleSubtitles() { subtitles_on_ = !subtitles_on_; }
    // The subtitle text now; true when it changed, and the window needs drawing.
    bool SetSubtitle(const std::string& text);
    void DrawSubtitle(SDL_Renderer* renderer, const PictureRect& area);

    // `duration` 0 when it is not known.
    void UpdateTitle(SDL_Window* window, int64_t position, int64_t duration, bool paused);
    // One "status: ..." line on stdout.
    void PrintStatus(SDL_Window* window, const WindowStatus& status) const;

private:
    std::string source_name_;
    std::optional<SubtitleOverlay> overlay_;
    bool subtitles_on_ = true;
    std::string subtitle_;
    std::string title_;
};
