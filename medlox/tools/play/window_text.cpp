// SPDX-License-Identifier: LGPL-2.1-or-later
#include "window_text.h"

#include <cstdio>

#include "source.h"
#include "subtitle_window.h"
#include "window_title.h"

// Keeps the words of a player window between updates. The source's name is worked out once, here,
// and goes into each title; a subtitle is stored by SetSubtitle and reaches the picture only
// through DrawSubtitle. Both subtitle and title are compared with the last one, so an unchanged
// text asks for no redraw and no call to SDL.
WindowText::WindowText(const std::string& source) : source_name_(SourceName(source)) {}

void WindowText::MakeOverlay() {
    overlay_.emplace();
    if (!overlay_->problem().empty()) {
        std::fprintf(stderr, "medlox-play: %s\n", overlay_->problem().c_str());
    }
}

bool WindowText::SetSubtitle(const std::string& text) {
    if (text == subtitle_) {
        return false;
    }
    subtitle_ = text;
    return true;
}

void WindowText::DrawSubtitle(SDL_Renderer* renderer, const PictureRect& area) {
    if (overlay_ && subtitles_on_ && !subtitle_.empty()) {
        overlay_->Draw(renderer, area, subtitle_);
    }
}

void WindowText::UpdateTitle(SDL_Window* window, int64_t position, int64_t duration, bool paused) {
    std::string title = TitleText(source_name_, position, duration, paused);
    // The title shows whole seconds, so many calls in a row build the same text and stop here.
    if (title != title_) {
        title_ = title;
        SDL_SetWindowTitle(window, title_.c_str());
    }
}

void WindowText::PrintStatus(SDL_Window* window, const WindowStatus& status) const {
    // While subtitles are off the line reports an empty one, though subtitle_ keeps its text for
    // when they are turned on again.
    std::string shown = subtitles_on_ ? subtitle_ : "";
    std::printf(
        "status: position=%.3f paused=%s subtitles=%s audio-track=%d shown=%lld dropped=%lld "
        "window=%dx%d "
        "fullscreen=%s missing-glyphs=%d subtitle=\"%s\" title=\"%s\"\n",
        Seconds(status.position), status.paused ? "yes" : "no", subtitles_on_ ? "on" : "off",
        status.audio_track, static_cast<long long>(status.pictures_shown),
        static_cast<long long>(status.pictures_dropped), status.width, status.height,
        status.fullscreen ? "yes" : "no", overlay_ ? overlay_->MissingGlyphs(shown) : 0,
        OneLine(shown).c_str(), SDL_GetWindowTitle(window));
    // Output to a pipe is buffered in blocks; without the flush a script would wait for the line.
    std::fflush(stdout);
}
