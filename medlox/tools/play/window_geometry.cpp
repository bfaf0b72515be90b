// SPDX-License-Identifier: LGPL-2.1-or-later
#include "window_geometry.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

// Asks the X server, through the handles SDL gives out, for the window's attributes; width and
// height are written only when the result is true.
bool RealWindowSize(SDL_Window* window, int* width, int* height) {
    SDL_SysWMinfo info;
    // SDL reads this version before it fills in the struct.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return false;
    }
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes) == 0) {
        return false;
    }
    *width = attributes.width;
    *height = attributes.height;
    return true;
}
