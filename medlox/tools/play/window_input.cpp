// SPDX-License-Identifier: LGPL-2.1-or-later
#include "window_input.h"

#include "source.h"

namespace {

// Turns SDL events and the script's key names into PlayerAction values and carries none of them
// out. A script key becomes an SDL key code first and then takes the same way through KeyAction as
// a real key press, so the two cannot differ. Input that means nothing here gives a default
// action, whose kind is kNone.
constexpr int64_t kShortSeek = 10 * kTicksPerSecond;
constexpr int64_t kLongSeek = 60 * kTicksPerSecond;

SDL_Keycode ScriptKeyCode(const std::string& name) {
    if (name == "space") return SDLK_SPACE;
    if (name == "left") return SDLK_LEFT;
    if (name == "right") return SDLK_RIGHT;
    if (name == "up") return SDLK_UP;
    if (name == "down") return SDLK_DOWN;
    if (name == "escape") return SDLK_ESCAPE;
    // SDL's code for a letter key is the lower-case character itself, so "a" gives SDLK_a. Only
    // the first character counts, so callers pass names that IsScriptKey accepts.
    return static_cast<SDL_Keycode>(name[0]);  // a, s, f, q
}

}  // namespace

PlayerAction KeyAction(SDL_Keycode key) {
    switch (key) {
        case SDLK_SPACE:
            return {PlayerAction::kTogglePause};
        case SDLK_LEFT:
            return {PlayerAction::kSeekBy, -kShortSeek};
        case SDLK_RIGHT:
            return {PlayerAction::kSeekBy, kShortSeek};
        case SDLK_DOWN:
            return {PlayerAction::kSeekBy, -kLongSeek};
        case SDLK_UP:
            return {PlayerAction::kSeekBy, kLongSeek};
        case SDLK_a:
            return {PlayerAction::kNextAudioTrack};
        case SDLK_s:
            return {PlayerAction::kToggleSubtitles};
        case SDLK_f:
            return {PlayerAction::kToggleFullscreen};
        case SDLK_q:
        case SDLK_ESCAPE:
            return {PlayerAction::kQuit};
        default:
            return {};
    }
}

PlayerAction EventAction(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT:
            return {PlayerAction::kQuit};
        case SDL_KEYDOWN:
            // Repeats of a held key arrive as SDL_KEYDOWN as well, so holding an arrow key keeps
            // seeking.
            return KeyAction(event.key.keysym.sym);
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                event.window.event == SDL_WINDOWEVENT_EXPOSED) {
                return {PlayerAction::kRedraw};
            }
            return {};
        default:
            return {};
    }
}

PlayerAction ScriptKeyAction(const std::string& name) { return KeyAction(ScriptKeyCode(name)); }
