// SPDX-License-Identifier: LGPL-2.1-or-later
#include "window_fullscreen.h"

#include <algorithm>
#include <cstdio>

#include "window_geometry.h"

namespace {

// A window manager that honours fullscreen has answered by then.
constexpr int64_t kFullscreenAnswer = 3000000;  // 300 ms

}  // namespace

void WindowFullscreen::Toggle(SDL_Window* window, int64_t now) {
    on_ = !on_;
    if (on_) {
        SDL_GetWindowPosition(window, &windowed_.x, &windowed_.y);
        SDL_GetWindowSize(window, &windowed_.w, &windowed_.h);
        check_at_ = now + kFullscreenAnswer;
    } else {
        check_at_.reset();
    }
    if (SDL_SetWindowFullscreen(window, on_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
        std::fprintf(stderr, "medlox-play: fullscreen failed: %s\n", SDL_GetError());
    }
    if (!on_ && filling_screen_by_hand_) {
        filling_screen_by_hand_ = false;
        SDL_SetWindowBordered(window, SDL_TRUE);
        SDL_SetWindowSize(window, windowed_.w, windowed_.h);
        SDL_SetWindowPosition(window, windowed_.x, windowed_.y);
    }
}

bool WindowFullscreen::FillScreenUnlessFullscreen(SDL_Window* window, int64_t now) {
    if (!check_at_ || now < *check_at_) {
        return false;
    }
    check_at_.reset();
    int display = std::max(SDL_GetWindowDisplayIndex(window), 0);
    SDL_Rect screen{};
    int width = 0;
    int height = 0;
    if (SDL_GetDisplayBounds(display, &screen) != 0 || !RealWindowSize(window, &width, &height) ||
        (width == screen.w && height == screen.h)) {
        return false;
    }
    // SDL resizes a window it counts as fullscreen only when it leaves
    // fullscreen: it leaves it first, then the window covers the screen.
    filling_screen_by_hand_ = true;
    SDL_SetWindowFullscreen(window, 0);
    SDL_SetWindowBordered(window, SDL_FALSE);
    SDL_SetWindowPosition(window, screen.x, screen.y);
    SDL_SetWindowSize(window, screen.w, screen.h);
    return true;
}
