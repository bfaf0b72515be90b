// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

// Subtitle text drawn at the bottom of the picture, in a font fontconfig
// picks for Chinese text (which also covers Latin), found at run time.

#include <SDL.h>

#include <string>

#include "av_timing.h"
#include "sdl_handles.h"

struct FontFile {
    std::string path;
    int index = 0;  // the face in a collection (.ttc)
};

// The file of the sans-serif font fontconfig matches for Chinese text;
// empty path when there is none.
FontFile FindSubtitleFont();

class SubtitleOverlay {
public:
    // Without a usable font the overlay draws nothing and problem() says why.
    SubtitleOverlay();
    SubtitleOverlay(const SubtitleOverlay&) = delete;
    SubtitleOverlay& operator=(const SubtitleOverlay&) = delete;

    // Draws `text` (lines apart by '\n') centred at the bottom of `area`,
    // on a dark box, its size following the area's height.
    void Draw(SDL_Renderer* renderer, const PictureRect& area, const std::string& text);

    // The characters of `text` the font has no glyph for.
    int MissingGlyphs(const std::string& text) const;
    const std::string& problem() const { return problem_; }

private:
    // TTF_Init for the overlay's life, the font closed before TTF_Quit.
    struct TtfLibrary {
        TtfLibrary();
        ~TtfLibrary();
        TtfLibrary(const TtfLibrary&) = delete;
        TtfLibrary& operator=(const TtfLibrary&) = delete;
        bool ok;
    };

    void MakeTexture(SDL_Renderer* renderer, const std::string& text, int size, int wrap);

    TtfLibrary library_;
    TtfFontPtr font_;
    std::string problem_;
    int font_size_ = 0;
    // The text last drawn, kept as a texture while it shows.
    SdlTexturePtr texture_;
    std::string texture_text_;
    int texture_size_ = 0;
    int texture_wrap_ = 0;
    int texture_w_ = 0;
    int texture_h_ = 0;
};
