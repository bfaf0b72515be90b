// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

// The picture of the window: an SDL texture in the pixel format of the
// decoder's output type, so the samples go up without a conversion of ours.

#include <SDL.h>

#include <cstdint>

#include <medlox/decoder.h>

#include "sdl_handles.h"

// The SDL pixel format that holds the output type's bytes as they are.
Uint32 SdlPixelFormat(VideoOutputType type);

class VideoTexture {
public:
    // A width x height picture (the output size), drawn with linear
    // filtering when scaled, else with none. Throws PlayError.
    VideoTexture(SDL_Renderer* renderer, VideoOutputType type, int width, int height, bool scaled);

    // One picture of the decoder's layout for the type and size.
    void Upload(const uint8_t* picture);

    SDL_Texture* texture() const { return texture_.get(); }
    // The part of the texture that is the picture: YUY2 and UYVY rows of an
    // odd width carry one pixel more.
    const SDL_Rect& picture() const { return picture_; }
    bool has_picture() const { return uploaded_; }
    bool scaled() const { return scaled_; }

private:
    VideoOutputType type_;
    int width_;
    int height_;
    SDL_Rect picture_;
    bool scaled_;
    SdlTexturePtr texture_;
    bool uploaded_ = false;
};
