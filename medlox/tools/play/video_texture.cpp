// SPDX-License-Identifier: LGPL-2.1-or-later
#include "video_texture.h"

#include <string>

#include "options.h"
#include "play_error.h"

// Holds the current picture in a streaming SDL texture whose format matches the decoder's output
// bytes. The constructor picks the format with SdlPixelFormat and creates the texture; Upload then
// works out plane offsets and row lengths from the same type and size and hands the planes to SDL.
// Sizes are fixed at construction, so another picture size or type needs a new VideoTexture. Both
// steps throw PlayError with SDL's reason when SDL refuses.
Uint32 SdlPixelFormat(VideoOutputType type) {
    switch (type) {
        case VIDEO_OUTPUT_YV12:
            return SDL_PIXELFORMAT_YV12;  // Y, V, U like the samples
        case VIDEO_OUTPUT_NV12:
            return SDL_PIXELFORMAT_NV12;
        case VIDEO_OUTPUT_YUY2:
            return SDL_PIXELFORMAT_YUY2;
        case VIDEO_OUTPUT_UYVY:
            return SDL_PIXELFORMAT_UYVY;
        case VIDEO_OUTPUT_RGB32:
            return SDL_PIXELFORMAT_XRGB8888;  // B, G, R, 0 in memory
        case VIDEO_OUTPUT_RGB24:
            return SDL_PIXELFORMAT_BGR24;  // B, G, R in memory
        case VIDEO_OUTPUT_RGB565:
            return SDL_PIXELFORMAT_RGB565;
        case VIDEO_OUTPUT_RGB555:
            return SDL_PIXELFORMAT_XRGB1555;
        default:
            return SDL_PIXELFORMAT_UNKNOWN;
    }
}

namespace {

// In these types two neighbouring pixels share four bytes, so a row can only hold whole pairs.
bool IsPacked422(VideoOutputType type) {
    return type == VIDEO_OUTPUT_YUY2 || type == VIDEO_OUTPUT_UYVY;
}

}  // namespace

// picture_ keeps the width asked for while the texture may be wider: a width of 5 in YUY2 makes a
// texture of 6 with a picture of 5. Drawing the whole texture would show the extra column.
VideoTexture::VideoTexture(SDL_Renderer* renderer, VideoOutputType type, int width, int height,
                           bool scaled)
    : type_(type), width_(width), height_(height), picture_{0, 0, width, height}, scaled_(scaled) {
    // Whole pixel pairs in the packed types: an odd width comes one wider.
    int texture_width = IsPacked422(type) ? 2 * ((width + 1) / 2) : width;
    // The filter goes in at creation: SDL_SetTextureScaleMode on a YUV
    // texture of SDL's OpenGL renderer mixes up its planes.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, scaled ? "linear" : "nearest");
    texture_.reset(SDL_CreateTexture(renderer, SdlPixelFormat(type), SDL_TEXTUREACCESS_STREAMING,
                                     texture_width, height));
    if (!texture_) {
        throw PlayError(kExitUnexpected, std::string("--window: no ") + OutputTypeName(type) +
                                             " texture of " + std::to_string(width) + "x" +
                                             std::to_string(height) + ": " + SDL_GetError());
    }
    // The samples' 0 bytes are padding, not transparency.
    SDL_SetTextureBlendMode(texture_.get(), SDL_BLENDMODE_NONE);
}

void VideoTexture::Upload(const uint8_t* picture) {
    // Chroma halves are rounded up: 5x3 has 15 luma bytes and chroma planes of 3 x 2 = 6 bytes, so
    // YV12 takes 27. The rows follow each other without padding, which makes each pitch below a
    // plain row length.
    const int luma = width_ * height_;
    const int chroma_width = (width_ + 1) / 2;
    const int chroma = chroma_width * ((height_ + 1) / 2);
    int status = 0;
    switch (type_) {
        case VIDEO_OUTPUT_YV12: {
            // V comes first in the samples, but SDL_UpdateYUVTexture takes U before V; swapped
            // pointers would exchange the colours.
            const uint8_t* v = picture + luma;
            const uint8_t* u = v + chroma;
            status = SDL_UpdateYUVTexture(texture_.get(), nullptr, picture, width_, u, chroma_width,
                                          v, chroma_width);
            break;
        }
        case VIDEO_OUTPUT_NV12:
            // U and V alternate in one plane, so a chroma row has two bytes per chroma column: 6
            // for a width of 5.
            status = SDL_UpdateNVTexture(texture_.get(), nullptr, picture, width_, picture + luma,
                                         2 * chroma_width);
            break;
        case VIDEO_OUTPUT_YUY2:
        case VIDEO_OUTPUT_UYVY:
            // Four bytes for each pair of pixels: 12 for a width of 5, the extra pixel included.
            status = SDL_UpdateTexture(texture_.get(), nullptr, picture, 4 * chroma_width);
            break;
        case VIDEO_OUTPUT_RGB32:
            status = SDL_UpdateTexture(texture_.get(), nullptr, picture, 4 * width_);
            break;
        case VIDEO_OUTPUT_RGB24:
            status = SDL_UpdateTexture(texture_.get(), nullptr, picture, 3 * width_);
            break;
        default:
            // RGB565 and RGB555 come here, with two bytes per pixel.
            status = SDL_UpdateTexture(texture_.get(), nullptr, picture, 2 * width_);
            break;
    }
    if (status != 0) {
        throw PlayError(
            kExitUnexpected,
            std::string("--window: a picture did not go up to the texture: ") + SDL_GetError());
    }
    // Set only after SDL has accepted a picture, so has_picture() stays false until there is
    // something to draw.
    uploaded_ = true;
}
