// SPDX-License-Identifier: LGPL-2.1-or-later
// GetStreamDetails: what a host needs to present a component beyond
// StreamInfo, in a record that grows by its size field.

#include "medlox/stream_details.h"

#include <cmath>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
}

#include "core/attached_picture.h"
#include "core/converter_colour.h"
#include "core/medlox.h"
#include "core/plain_code.h"

namespace {

// Describes one stream in a StreamDetails record. The number passed in names either an audio track
// or a component, and that decides whether FillAudio or FillVideo does the work; both go through
// FillTrack for the fields they share. The record is built in a zeroed local, so whatever a helper
// skips stays zero or empty, and only the cbSize bytes the host declared are copied out. The lock
// is held while the streams and the codec are read.
template <size_t N>
void CopyText(char (&field)[N], const char* text) {
    if (text == nullptr) return;
    // strncpy writes no terminator when the text fills the space, so the last byte is set by hand.
    // Longer text is cut to N - 1 characters.
    strncpy(field, text, N - 1);
    field[N - 1] = '\0';
}

// Degrees to turn the picture clockwise for display, from the stream's
// display matrix (which FFmpeg reads as a counterclockwise angle): 0, 90,
// 180 or 270. Any other angle (a slanted or broken matrix) is shown upright.
int32_t RotationOf(const AVStream* stream) {
    size_t size = 0;
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // The matrix is nine 32-bit values; shorter side data would be read past its end.
    if (matrix == nullptr || size < 9 * sizeof(int32_t)) return 0;
    const double counterclockwise =
        av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    // FFmpeg returns NaN for a matrix it cannot take an angle from, and rounding that to an
    // integer has no defined result.
    if (!std::isfinite(counterclockwise)) return 0;
    // The sign flips because FFmpeg counts counterclockwise: 90 becomes -90 and ends as 270, while
    // -90 ends as 90. Rounding comes before the test for quarter turns, so 89.8 still counts as
    // 90.
    const long degrees = std::lround(-counterclockwise) % 360;
    if (degrees % 90 != 0) return 0;
    return static_cast<int32_t>(degrees < 0 ? degrees + 360 : degrees);
}

void FillTrack(const AVStream* stream, StreamDetails* details) {
    details->nStreamIndex = stream->index;
    CopyText(details->szCodec, avcodec_get_name(stream->codecpar->codec_id));
    details->bDefault = (stream->disposition & AV_DISPOSITION_DEFAULT) != 0;
    details->bForced = (stream->disposition & AV_DISPOSITION_FORCED) != 0;
    const AVDictionaryEntry* language = av_dict_get(stream->metadata, "language", nullptr, 0);
    if (language != nullptr) CopyText(details->szLanguage, language->value);
}

void FillAudio(const AVStream* stream, StreamDetails* details) {
    details->nType = 1;
    FillTrack(stream, details);
    const AVChannelLayout& layout = stream->codecpar->ch_layout;
    details->nSourceChannels = layout.nb_channels;
    // A source that names no positions is read in FFmpeg's default layout
    // for its count, as the sound is mixed.
    AVChannelLayout named = {};
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&named, layout.nb_channels);
    } else if (av_channel_layout_copy(&named, &layout) < 0) {
        // Only the layout's name is lost here; the fields filled above stay in the record.
        return;
    }
    // Only a negative result is an error. A name too long for the field is cut by FFmpeg and kept.
    if (av_channel_layout_describe(&named, details->szChannelLayout,
                                   sizeof details->szChannelLayout) < 0) {
        details->szChannelLayout[0] = '\0';
    }
    // A copied custom layout owns an allocated channel map, which is released here.
    av_channel_layout_uninit(&named);
}

void FillVideo(AVFormatContext* format, AVStream* stream, const AVCodecContext* codec,
               StreamDetails* details) {
    details->nType = 0;
    FillTrack(stream, details);
    AVRational sar = av_guess_sample_aspect_ratio(format, stream, nullptr);
    // An unknown aspect ratio comes as 0 over something, which would give a width of 0; it is
    // taken as square pixels.
    if (sar.num <= 0 || sar.den <= 0) sar = AVRational{1, 1};
    av_reduce(&sar.num, &sar.den, sar.num, sar.den, INT32_MAX);
    details->nSarNum = sar.num;
    details->nSarDen = sar.den;
    details->nRotation = RotationOf(stream);
    // The height is kept and the width stretched: 720 x 576 with pixels of 64:45 is shown 1024
    // wide. A result that is not positive or does not fit 32 bits falls back to the coded width.
    const int64_t width = av_rescale(codec->width, sar.num, sar.den);
    const int32_t shown =
        static_cast<int32_t>(width > 0 && width <= INT32_MAX ? width : codec->width);
    // A quarter turn swaps the sides, so that 1024 x 576 is reported as 576 x 1024. The aspect
    // ratio has to be applied first, since it belongs to the unturned width.
    const bool turned = details->nRotation == 90 || details->nRotation == 270;
    details->nDisplayWidth = turned ? codec->height : shown;
    details->nDisplayHeight = turned ? shown : codec->height;
    // The matrix and range the converter uses, by the rule it applies to the
    // pictures' tags.
    const YuvColour colour = ConverterColour(
        PlainCode(codec->pix_fmt), PlainCode(codec->colorspace), PlainCode(codec->color_range));
    details->nColourMatrix =
        colour.matrix == YuvMatrix::Bt709 ? MEDLOX_MATRIX_BT709 : MEDLOX_MATRIX_BT601;
    details->nColourRange =
        colour.range == YuvRange::Full ? MEDLOX_RANGE_FULL : MEDLOX_RANGE_LIMITED;
    details->bAttachedPicture = IsAttachedPicture(stream);
    // A cover is one picture: it has no rate.
    const AVRational rate =
        details->bAttachedPicture ? AVRational{0, 1} : av_guess_frame_rate(format, stream, nullptr);
    // An unknown rate is reported as 0/1, so the denominator is never zero and a host can divide
    // by it.
    details->nFrameRateNum = rate.num > 0 && rate.den > 0 ? rate.num : 0;
    details->nFrameRateDen = rate.num > 0 && rate.den > 0 ? rate.den : 1;
}

}  // namespace

int32_t CMedlox::GetStreamDetails(int32_t nStreamNum, StreamDetails* pDetails) noexcept {
    // These bounds keep the final memcpy inside both records: no more than the local one holds, no
    // more than the host says it has.
    if (pDetails == nullptr || pDetails->cbSize < MEDLOX_STREAM_DETAILS_MIN_SIZE ||
        pDetails->cbSize > sizeof(StreamDetails)) {
        return MEDLOX_E_INVALID_ARGUMENT;
    }
    std::lock_guard<platform::RecursiveLock> guard(lock_);
    StreamDetails details = {};
    // The copy at the end starts with this field, so it must carry the host's own size back
    // unchanged.
    details.cbSize = pDetails->cbSize;
    const std::vector<int>& tracks = audio_.Tracks();
    // Gives the place in the track list. A value outside the list is not yet an error: the number
    // is then tried as a component.
    const int track = nStreamNum - MEDLOX_DETAILS_AUDIO_TRACK(0);
    if (track >= 0 && static_cast<size_t>(track) < tracks.size()) {
        const AVStream* stream = source_.Stream(tracks[static_cast<size_t>(track)]);
        if (stream == nullptr) return MEDLOX_E_STREAM_OUT_OF_RANGE;
        FillAudio(stream, &details);
    } else if (nStreamNum >= 0 && nStreamNum < component_count_) {
        const AVStream* audio = source_.Stream(audio_.Index());
        if (IsAudioComponent(nStreamNum) && audio != nullptr) {
            FillAudio(audio, &details);
        } else if (video_.Codec() != nullptr && video_.Stream() != nullptr) {
            FillVideo(source_.Context(), video_.Stream(), video_.Codec(), &details);
        } else {
            return MEDLOX_E_STREAM_OUT_OF_RANGE;
        }
    } else {
        return MEDLOX_E_STREAM_OUT_OF_RANGE;
    }
    memcpy(pDetails, &details, pDetails->cbSize);
    return MEDLOX_OK;
}

// The cast checks nothing at run time, so pDecoder has to be a pointer that came from
// CreateDecoder.
int32_t GetStreamDetails(IStrovaDecoder* pDecoder, int32_t nStreamNum, StreamDetails* pDetails) {
    if (pDecoder == nullptr) return MEDLOX_E_INVALID_ARGUMENT;
    // Every IStrovaDecoder the library hands out is a CMedlox.
    return static_cast<CMedlox*>(pDecoder)->GetStreamDetails(nStreamNum, pDetails);
}
