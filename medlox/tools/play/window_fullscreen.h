// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

// `f` on the player window: fullscreen and back. Some window managers
// (twm) ignore the request for fullscreen; after a short wait the window
// then takes the screen's geometry itself, and gives it back on the second
// `f`. `now` is SteadyTicks().

#include <SDL.h>

#include <cstdint>
#include <optional>

class WindowFullscreen {
public:
    void Toggle(SDL_Window* window, int64_t now);
    // Covers the screen by hand when the window manager has not; true when
    // it did, and the window must be drawn again.
    bool FillScreenUnlessFullscreen(SDL_Window* window, int64_t now);
    bool on() const { return on_; }

private:
    bool on_ = false;
    std::optional<int64_t> check_at_;
    bool filling_screen_by_hand_ = false;
    SDL_Rect windowed_{};
};
