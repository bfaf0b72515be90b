// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <SDL.h>

// The size the window really has on an X display. SDL records the screen's
// size as soon as it asks for fullscreen, also when the window manager
// ignores the request (twm); the X server knows better. False where that
// cannot be asked (another video driver, such as Wayland).
bool RealWindowSize(SDL_Window* window, int* width, int* height);
