// SPDX-License-Identifier: LGPL-2.1-or-later
#include "picture_view.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <medlox/stream_details.h>

#include "audio_output.h"

// Turns decoded pictures into what the window shows. The constructor works out the shape once from
// the output size, the stream's pixel aspect and its rotation, and the drawing methods fit that
// shape into the renderer's output. WarmUp makes the first texture, and Show uploads into it
// without a check, so WarmUp has to come before the first Show. Draw makes the texture again when
// the picture changes between its own size and a scaled one.
PictureView::PictureView(const Options& options, Source& source, const StreamInfo& video)
    : output_type_(options.output_type),
      width_(OutputWidth(options, video)),
      height_(OutputHeight(options, video)),
      aspect_width_(width_) {
    StreamDetails details;
    if (VideoDetails(source, &details)) {
        if (details.nSarNum > 0 && details.nSarDen > 0) {
            // At 720x576 with a pixel aspect of 16:15 the width becomes 720 * 16 / 15 = 768 and
            // the height stays. The floor of 1 keeps an extreme aspect from rounding to 0.
            aspect_width_ =
                std::max<int>(1, static_cast<int>(std::llround(static_cast<double>(width_) *
                                                               details.nSarNum / details.nSarDen)));
        }
        rotation_ = details.nRotation;
    }
}

int PictureView::shown_width() const { return rotation_ % 180 == 0 ? aspect_width_ : height_; }

int PictureView::shown_height() const { return rotation_ % 180 == 0 ? height_ : aspect_width_; }

void PictureView::WarmUp(SDL_Renderer* renderer, PictureSchedule& schedule) {
    int out_w = 0;
    int out_h = 0;
    SDL_GetRendererOutputSize(renderer, &out_w, &out_h);
    PictureRect area = FitPicture(shown_width(), shown_height(), out_w, out_h);
    MakeTexture(renderer, ScaledTo(area));
    for (int round = 0; round < 4; ++round) {
        int64_t began = SteadyTicks();
        CopyPicture(renderer, area);
        // The clear follows the copy and paints over it, so the texture gets used while the window
        // stays black.
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_RenderPresent(renderer);
        if (round > 0) {
            schedule.NotePresentTime(SteadyTicks() - began);
        }
    }
}

void PictureView::Show(SamplePtr picture) {
    texture_->Upload(picture->pData);
    // Kept until the next one, for a texture made again meanwhile.
    shown_sample_ = std::move(picture);
}

PictureRect PictureView::Draw(SDL_Renderer* renderer, int out_w, int out_h) {
    PictureRect area = FitPicture(shown_width(), shown_height(), out_w, out_h);
    if (texture_ && ScaledTo(area) != texture_->scaled()) {
        MakeTexture(renderer, ScaledTo(area));
    }
    if (texture_ && texture_->has_picture()) {
        CopyPicture(renderer, area);
    }
    return area;
}

bool PictureView::ScaledTo(const PictureRect& area) const {
    const SDL_Rect target = PictureTarget(area);
    return target.w != width_ || target.h != height_;
}

// SDL turns the target about its own centre, so a quarter turn needs swapped sides around the same
// centre. An area of 576x768 at 0,0 gives 768x576 at -96,96.
SDL_Rect PictureView::PictureTarget(const PictureRect& area) const {
    if (rotation_ % 180 == 0) return SDL_Rect{area.x, area.y, area.w, area.h};
    // Turned a quarter about its centre, the picture fills the area.
    return SDL_Rect{area.x + (area.w - area.h) / 2, area.y + (area.h - area.w) / 2, area.h, area.w};
}

void PictureView::CopyPicture(SDL_Renderer* renderer, const PictureRect& area) {
    const SDL_Rect target = PictureTarget(area);
    SDL_RenderCopyEx(renderer, texture_->texture(), &texture_->picture(), &target, rotation_,
                     nullptr, SDL_FLIP_NONE);
}

void PictureView::MakeTexture(SDL_Renderer* renderer, bool scaled) {
    // Filtering costs a software renderer dearly and changes nothing at the
    // picture's own size: the texture is made again when that changes, with
    // the picture on screen.
    texture_.reset();
    texture_.emplace(renderer, output_type_, width_, height_, scaled);
    // Empty while WarmUp makes the first texture before any Show.
    if (shown_sample_) {
        texture_->Upload(shown_sample_->pData);
    }
}
