// SPDX-License-Identifier: LGPL-2.1-or-later
#include "subtitle_overlay.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <memory>

#include "subtitle_cues.h"

namespace {

// Finds a font, renders subtitle text with SDL_ttf and draws it over the picture. The constructor
// starts SDL_ttf, asks fontconfig for a file and opens it; where a step fails, font_ stays null,
// problem_ holds the reason and Draw returns at once. Draw derives font size and wrap width from
// the picture area and calls MakeTexture only when these or the text have changed, so a subtitle
// that stays up costs one texture copy per frame.
struct PatternFree {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternFree>;

// The box's margin around the text, and the text's height against the picture's.
constexpr int kPadding = 4;
constexpr int kLinesPerPicture = 14;
constexpr int kSmallestFont = 12;

}  // namespace

FontFile FindSubtitleFont() {
    FontFile found;
    if (FcInit() != FcTrue) {
        return found;
    }
    PatternPtr pattern(FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:lang=zh-cn")));
    if (!pattern) {
        return found;
    }
    // FcFontMatch expects both substitutions to have been made on the pattern. It returns the
    // closest font, which can still lack characters; MissingGlyphs counts those.
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    PatternPtr match(FcFontMatch(nullptr, pattern.get(), &result));
    FcChar8* file = nullptr;
    if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch ||
        file == nullptr) {
        return found;
    }
    // The string belongs to the match, so it is copied before the match is destroyed on return.
    found.path = reinterpret_cast<const char*>(file);
    FcPatternGetInteger(match.get(), FC_INDEX, 0, &found.index);
    return found;
}

SubtitleOverlay::TtfLibrary::TtfLibrary() : ok(TTF_Init() == 0) {}

SubtitleOverlay::TtfLibrary::~TtfLibrary() {
    // TTF_Quit must only balance a TTF_Init that succeeded.
    if (ok) {
        TTF_Quit();
    }
}

SubtitleOverlay::SubtitleOverlay() {
    if (!library_.ok) {
        problem_ = std::string("no subtitles: SDL_ttf does not start: ") + TTF_GetError();
        return;
    }
    FontFile file = FindSubtitleFont();
    if (file.path.empty()) {
        problem_ = "no subtitles: fontconfig finds no font for them";
        return;
    }
    // The size is provisional: MakeTexture sets the one that suits the picture.
    font_size_ = kSmallestFont;
    font_.reset(TTF_OpenFontIndex(file.path.c_str(), font_size_, file.index));
    if (!font_) {
        problem_ = "no subtitles: cannot open the font " + file.path + ": " + TTF_GetError();
        return;
    }
    TTF_SetFontWrappedAlign(font_.get(), TTF_WRAPPED_ALIGN_CENTER);
}

int SubtitleOverlay::MissingGlyphs(const std::string& text) const {
    int missing = 0;
    for (uint32_t point : Utf8CodePoints(text)) {
        if (point == '\n' || point == ' ') {
            continue;
        }
        // Without a font every character except spaces and line breaks counts as missing.
        if (!font_ || TTF_GlyphIsProvided32(font_.get(), point) == 0) {
            ++missing;
        }
    }
    return missing;
}

void SubtitleOverlay::MakeTexture(SDL_Renderer* renderer, const std::string& text, int size,
                                  int wrap) {
    texture_.reset();
    // The key is stored before rendering, so text that cannot be rendered leaves a null texture
    // with a matching key, and Draw does not try it again on every frame.
    texture_text_ = text;
    texture_size_ = size;
    texture_wrap_ = wrap;
    // font_size_ changes only on success; a failed change is tried again for the next texture.
    if (size != font_size_ && TTF_SetFontSize(font_.get(), size) == 0) {
        font_size_ = size;
    }
    // The surface is as wide as the wrap length: no wider than the widest line.
    int widest = 1;
    size_t start = 0;
    while (start <= text.size()) {
        // The last line has no '\n': min turns npos into the text's length, and start then passes
        // it and ends the loop. "ab\ncd" is measured as 0 to 2 and 3 to 5.
        size_t end = std::min(text.find('\n', start), text.size());
        int line_w = 0;
        if (TTF_SizeUTF8(font_.get(), text.substr(start, end - start).c_str(), &line_w, nullptr) ==
            0) {
            widest = std::max(widest, line_w);
        }
        start = end + 1;
    }
    wrap = std::min(wrap, widest);
    SdlSurfacePtr surface(TTF_RenderUTF8_Blended_Wrapped(
        font_.get(), text.c_str(), SDL_Color{255, 255, 255, 255}, static_cast<Uint32>(wrap)));
    if (!surface) {
        return;
    }
    texture_.reset(SDL_CreateTextureFromSurface(renderer, surface.get()));
    texture_w_ = surface->w;
    texture_h_ = surface->h;
}

void SubtitleOverlay::Draw(SDL_Renderer* renderer, const PictureRect& area,
                           const std::string& text) {
    if (!font_ || text.empty() || area.w <= 2 * kPadding) {
        return;
    }
    // An area of 1920x1080 gives size 77 and a wrap of 1728 - 8 = 1720; a height of 100 would give
    // 7 and is raised to 12.
    int size = std::max(kSmallestFont, area.h / kLinesPerPicture);
    int wrap = std::max(1, area.w * 9 / 10 - 2 * kPadding);
    if (text != texture_text_ || size != texture_size_ || wrap != texture_wrap_) {
        MakeTexture(renderer, text, size, wrap);
    }
    if (!texture_) {
        return;
    }
    // The margin lies between the text and the bottom edge, 54 pixels at a height of 1080; the box
    // reaches kPadding into it.
    int margin = area.h / 20;
    SDL_Rect text_rect{area.x + (area.w - texture_w_) / 2, area.y + area.h - margin - texture_h_,
                       texture_w_, texture_h_};
    SDL_Rect box{text_rect.x - kPadding, text_rect.y - kPadding, text_rect.w + 2 * kPadding,
                 text_rect.h + 2 * kPadding};
    // Without blending the box's alpha of 160 would be ignored and the box would hide the picture.
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 160);
    SDL_RenderFillRect(renderer, &box);
    SDL_RenderCopy(renderer, texture_.get(), nullptr, &text_rect);
}
