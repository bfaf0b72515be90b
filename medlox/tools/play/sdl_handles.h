// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

// Ownership of SDL's objects, and SDL's subsystems kept up while in use.

#include <SDL.h>
#include <SDL_ttf.h>

#include <memory>

// Gives each SDL object its release call through one overloaded deleter, and holds an SDL
// subsystem up for as long as an object lives. SDL calls back into its own state when an object is
// freed, so handles must go before the SdlSubsystem they were made under, and textures before
// their renderer; members are destroyed in reverse order of declaration, so the subsystem belongs
// first.
struct SdlFree {
    void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
    void operator()(SDL_Renderer* renderer) const { SDL_DestroyRenderer(renderer); }
    void operator()(SDL_Texture* texture) const { SDL_DestroyTexture(texture); }
    void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
    void operator()(SDL_AudioStream* stream) const { SDL_FreeAudioStream(stream); }
    void operator()(TTF_Font* font) const { TTF_CloseFont(font); }
};

using SdlWindowPtr = std::unique_ptr<SDL_Window, SdlFree>;
using SdlRendererPtr = std::unique_ptr<SDL_Renderer, SdlFree>;
using SdlTexturePtr = std::unique_ptr<SDL_Texture, SdlFree>;
using SdlSurfacePtr = std::unique_ptr<SDL_Surface, SdlFree>;
using SdlAudioStreamPtr = std::unique_ptr<SDL_AudioStream, SdlFree>;
using TtfFontPtr = std::unique_ptr<TTF_Font, SdlFree>;

// One SDL subsystem (SDL_INIT_VIDEO, SDL_INIT_AUDIO), up for the object's life.
class SdlSubsystem {
public:
    // A failed start doesn't throw: it is kept in ok_, which callers must check. SDL counts starts
    // per subsystem, so several of these objects may overlap.
    explicit SdlSubsystem(Uint32 flags) : flags_(flags), ok_(SDL_InitSubSystem(flags) == 0) {}
    ~SdlSubsystem() {
        if (ok_) {
            SDL_QuitSubSystem(flags_);
        }
    }
    // A copy would quit twice for one start and take the subsystem from another holder.
    SdlSubsystem(const SdlSubsystem&) = delete;
    SdlSubsystem& operator=(const SdlSubsystem&) = delete;

    bool ok() const { return ok_; }

private:
    Uint32 flags_;
    bool ok_;
};
