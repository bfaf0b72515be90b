// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

// The player window's input: what a key, a window event or a key of the
// test script asks the player to do.

#include <SDL.h>

#include <cstdint>
#include <string>

struct PlayerAction {
    enum Kind {
        kNone,
        kTogglePause,
        kSeekBy,
        kNextAudioTrack,
        kToggleSubtitles,
        kToggleFullscreen,
        kQuit,
        kRedraw,  // the window was resized or uncovered
    };
    Kind kind = kNone;
    int64_t seek_by = 0;  // kSeekBy: 100-ns counts, back when negative
};

// space pauses, left/right seek 10 s, down/up 60 s, a: the next audio
// track, s: subtitles, f: fullscreen, q and Esc quit.
PlayerAction KeyAction(SDL_Keycode key);
PlayerAction EventAction(const SDL_Event& event);
// A key the script names (IsScriptKey).
PlayerAction ScriptKeyAction(const std::string& name);
