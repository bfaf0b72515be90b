// SPDX-License-Identifier: LGPL-2.1-or-later
#include "window_text.h"

#include <algorithm>
#include <cstdio>

#include "source.h"
#include "subtitle_window.h"

namespace {

std::string SourceName(const std::string& source) {
    if (source.find("://") != std::string::npos) {
        return source;
    }
    size_t slash = source.find_last_of('/');
    return slash == std::string::npos ? source : source.substr(slash + 1);
}

// 0:07, 12:34, 1:02:03.
std::string ClockText(int64_t ticks) {
    int64_t seconds = std::max<int64_t>(ticks, 0) / kTicksPerSecond;
    char text[32];
    if (seconds >= 3600) {
        std::snprintf(
            text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
            static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    }
    return text;
}

}  // namespace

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
    std::string title = source_name_ + " - " + ClockText(position);
    if (duration > 0) {
        title += " / " + ClockText(duration);
    }
    if (paused) {
        title += " (paused)";
    }
    if (title != title_) {
        title_ = title;
        SDL_SetWindowTitle(window, title_.c_str());
    }
}

void WindowText::PrintStatus(SDL_Window* window, const WindowStatus& status) const {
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
    std::fflush(stdout);
}
