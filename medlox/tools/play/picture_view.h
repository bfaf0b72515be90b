// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

// The picture in the player window: its texture in the output type, its
// shape on screen (the stream's pixel aspect applied, then turned by its
// rotation), where it goes in the window, and the picture on screen, kept
// for a texture made again.

#include <SDL.h>

#include <optional>

#include "av_timing.h"
#include "decoder_handles.h"
#include "options.h"
#include "picture_schedule.h"
#include "source.h"
#include "video_texture.h"

class PictureView {
public:
    // For the source's video component, at the output size of the options.
    PictureView(const Options& options, Source& source, const StreamInfo& video);

    // The picture as shown: its pixel aspect applied, then turned.
    int shown_width() const;
    int shown_height() const;

    // A renderer prepares a texture type at its first use and a window's
    // first present is slow: both happen here, on a black window, and the
    // presents after the first give `schedule` its first estimate of the
    // time a picture takes to the screen.
    void WarmUp(SDL_Renderer* renderer, PictureSchedule& schedule);
    // The picture that goes on screen at the next Draw.
    void Show(SamplePtr picture);
    // Draws the picture in its shape, as large as an output of out_w x
    // out_h allows; returns where it is.
    PictureRect Draw(SDL_Renderer* renderer, int out_w, int out_h);

private:
    // Whether the picture is drawn larger or smaller than its size in `area`.
    bool ScaledTo(const PictureRect& area) const;
    // Where the picture goes before it is turned, for an area in its shown shape.
    SDL_Rect PictureTarget(const PictureRect& area) const;
    void CopyPicture(SDL_Renderer* renderer, const PictureRect& area);
    void MakeTexture(SDL_Renderer* renderer, bool scaled);

    VideoOutputType output_type_;
    int width_ = 0;  // the output picture
    int height_ = 0;
    int aspect_width_ = 0;  // width_ at the stream's pixel aspect
    int rotation_ = 0;      // degrees clockwise: 0, 90, 180 or 270
    std::optional<VideoTexture> texture_;
    SamplePtr shown_sample_;  // the picture on screen
};
