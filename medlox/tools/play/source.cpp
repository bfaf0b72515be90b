// SPDX-License-Identifier: LGPL-2.1-or-later
#include "source.h"

#include <cmath>
#include <string>

#include "codec_names.h"
#include "play_error.h"

namespace {

// Called again after SetAudioIndex: the stream numbers of the two
// components may have swapped and the audio component describes the new
// track.
void DescribeComponents(Source& source, int32_t count) {
    // Starts from nothing, so a second call replaces the old description; pointers into components
    // taken before it dangle. A number left at -1 means the source has no component of that kind.
    source.components.clear();
    source.video_number = -1;
    source.audio_number = -1;
    for (int32_t number = 0; number < count; ++number) {
        StreamInfo info{};
        if (int32_t status = source.decoder->GetStreamInfo(number, &info); status != MEDLOX_OK) {
            throw PlayError(kExitOpenFailed, "cannot describe stream " + std::to_string(number) +
                                                 ": " + StatusText(status));
        }
        (info.nType == 0 ? source.video_number : source.audio_number) = number;
        // Pushed in stream order, so components[n] describes stream n; PrintSourceInfo uses the
        // index as the stream number.
        source.components.push_back(info);
    }
}

// Checks the requested track against the decoder's count before switching. With 2 tracks, 1 is the
// highest accepted and 2 is refused as a bad argument; if no count comes back, tracks stays 0 and
// even track 0 is refused.
void ChooseAudioTrack(Source& source, int32_t track) {
    int32_t tracks = 0;
    source.decoder->GetAudioCount(&tracks);
    if (track >= tracks) {
        throw PlayError(kExitBadArgument, "--audio-track " + std::to_string(track) +
                                              ": the source has " + std::to_string(tracks) +
                                              " audio track(s), numbered from 0");
    }
    SelectAudioTrack(source, track);
}

// A failed call becomes part of the text instead of an exception, so the listing goes on to the
// next track.
std::string AudioName(IStrovaDecoder& decoder, int32_t track) {
    char name[1024] = {0};
    int32_t status = decoder.GetAudioName(track, name, sizeof name);
    if (status != MEDLOX_OK) {
        return "(no name: " + StatusText(status) + ")";
    }
    return std::string("\"") + name + "\"";
}

// ", default, forced, language deu" as far as the track says.
std::string TrackFlags(const StreamDetails& details) {
    std::string text;
    if (details.bDefault) text += ", default";
    if (details.bForced) text += ", forced";
    if (details.szLanguage[0] != '\0') text += std::string(", language ") + details.szLanguage;
    return text;
}

// 30000 over 1001 gives "29.970 pictures/s". A numerator of zero or less counts as unknown and is
// never divided.
std::string RateText(const StreamDetails& details) {
    if (details.nFrameRateNum <= 0) return "rate unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%.3f pictures/s",
                  static_cast<double>(details.nFrameRateNum) / details.nFrameRateDen);
    return text;
}

// The line under a component or track that GetStreamDetails fills.
std::string DetailsText(const StreamDetails& details) {
    // snprintf cuts a longer description at 255 characters. The flags are appended to the string
    // afterwards, so the cut cannot reach them.
    char text[256];
    if (details.nType == 0) {
        std::snprintf(text, sizeof text,
                      "%s, shown as %dx%d (pixel aspect %d:%d, turned %d degrees), %s %s range, "
                      "%s%s",
                      details.szCodec, details.nDisplayWidth, details.nDisplayHeight,
                      details.nSarNum, details.nSarDen, details.nRotation,
                      details.nColourMatrix == MEDLOX_MATRIX_BT709 ? "BT.709" : "BT.601",
                      details.nColourRange == MEDLOX_RANGE_FULL ? "full" : "limited",
                      RateText(details).c_str(),
                      details.bAttachedPicture ? ", a cover picture" : "");
    } else {
        std::snprintf(text, sizeof text, "%s, source %d channel%s (%s)", details.szCodec,
                      details.nSourceChannels, details.nSourceChannels == 1 ? "" : "s",
                      details.szChannelLayout);
    }
    return text + TrackFlags(details);
}

// GetStreamDetails into a fresh record of the size this program knows.
int32_t ReadDetails(IStrovaDecoder* decoder, int32_t number, StreamDetails* details) {
    *details = {};
    // Has to follow the reset above, which would zero it again; it tells GetStreamDetails how
    // large the caller's record is.
    details->cbSize = sizeof *details;
    return GetStreamDetails(decoder, number, details);
}

// Takes a component number or a MEDLOX_DETAILS_AUDIO_TRACK value. As with AudioName, failure is
// returned as text to print.
std::string Details(IStrovaDecoder& decoder, int32_t number) {
    StreamDetails details;
    int32_t status = ReadDetails(&decoder, number, &details);
    return status == MEDLOX_OK ? DetailsText(details) : "(no details: " + StatusText(status) + ")";
}

// A silent network is one line and exit code 4, wherever it happens.
void ThrowIfNetworkTimeout(const Options& options, int32_t status) {
    // Other statuses return normally, so a caller puts this ahead of its own, more general throw.
    if (status == MEDLOX_E_NETWORK_TIMEOUT) {
        throw PlayError(kExitDecodeFailed, NetworkTimeoutText(NetworkTimeoutSeconds(options)));
    }
}

}  // namespace

// False means there is no video component or its details could not be read. Without video the
// record is still zeroed, so the caller never sees uninitialised fields.
bool VideoDetails(Source& source, StreamDetails* details) {
    if (source.video_number < 0) {
        *details = {};
        return false;
    }
    return ReadDetails(source.decoder.get(), source.video_number, details) == MEDLOX_OK;
}

// The order of the && matters: the flag is read only after VideoDetails has succeeded.
bool IsCoverOnly(Source& source) {
    StreamDetails details;
    return VideoDetails(source, &details) && details.bAttachedPicture != 0;
}

// Finds the track by comparing stream indexes: if the audio component has index 3 and the tracks
// have 1 and 3, the result is 1. 0 is also the answer when there is no audio, the details cannot
// be read or nothing matches, so it does not prove that track 0 is playing.
int32_t CurrentAudioTrack(Source& source) {
    if (source.audio_number < 0) return 0;
    StreamDetails current;
    if (ReadDetails(source.decoder.get(), source.audio_number, &current) != MEDLOX_OK) return 0;
    int32_t tracks = 0;
    source.decoder->GetAudioCount(&tracks);
    for (int32_t track = 0; track < tracks; ++track) {
        StreamDetails details;
        if (ReadDetails(source.decoder.get(), MEDLOX_DETAILS_AUDIO_TRACK(track), &details) ==
                MEDLOX_OK &&
            details.nStreamIndex == current.nStreamIndex) {
            return track;
        }
    }
    return 0;
}

// Switches the track, then describes the components anew, since their numbers may have changed.
// The old size is passed by value, so it survives the clearing of the list in DescribeComponents.
void SelectAudioTrack(Source& source, int32_t track) {
    source.decoder->SetAudioIndex(track);
    DescribeComponents(source, static_cast<int32_t>(source.components.size()));
}

// The cast comes before the division to keep the fraction: half of kTicksPerSecond gives 0.5, not
// 0.
double Seconds(int64_t ticks) { return static_cast<double>(ticks) / kTicksPerSecond; }

// %g drops trailing zeros: 90.0 becomes "seek to 90 s" and 1.5 "seek to 1.5 s".
std::string SeekText(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "seek to %g s", seconds);
    return text;
}

// Creates the decoder, opens the URL, opens and describes the streams, then picks the audio track,
// in that order. Any failing step that is checked ends in a PlayError with its exit code, so a
// returned Source has its components described.
Source OpenSource(const Options& options) {
    Source source;
    IStrovaDecoder* decoder = nullptr;
    if (int32_t status = CreateDecoder(&decoder); status != MEDLOX_OK) {
        throw PlayError(kExitOpenFailed, "cannot create a decoder: " + StatusText(status));
    }
    // Owned by source from here on, so the throws below release the decoder too.
    source.decoder.reset(decoder);
    // Before OpenUrl: the open's own waits are bounded by it too.
    source.decoder->StreamIoctl(STREAM_CMD_SET_NETWORK_TIMEOUT, options.network_timeout, 0);

    if (int32_t status = source.decoder->OpenUrl(options.source.c_str(), options.live);
        status != MEDLOX_OK) {
        // Must come before the general throw, or a silent network would be reported with
        // kExitOpenFailed.
        ThrowIfNetworkTimeout(options, status);
        throw PlayError(kExitOpenFailed,
                        "cannot open " + options.source + ": " + StatusText(status));
    }
    if (options.decode_threads) {
        source.decoder->StreamIoctl(STREAM_CMD_SET_DECODE_THREADS, *options.decode_threads, 0);
    }
    int32_t count = 0;
    if (int32_t status = source.decoder->GetStreamCount(&count); status != MEDLOX_OK) {
        ThrowIfNetworkTimeout(options, status);
        // CodecTrouble may have nothing to add; an empty answer leaves just the status text,
        // without a trailing colon.
        const std::string trouble = CodecTrouble(options.source, status);
        throw PlayError(kExitOpenFailed, "cannot open the streams of " + options.source + ": " +
                                             StatusText(status) +
                                             (trouble.empty() ? "" : ": " + trouble));
    }
    // Needed before the track is chosen: SelectAudioTrack takes the number of components from this
    // list.
    DescribeComponents(source, count);
    if (options.audio_track) {
        ChooseAudioTrack(source, *options.audio_track);
    }
    return source;
}

// The picture size is known only after opening, so the source is opened once with the given
// options and, when the picture exceeds kLargePicturePixels, again with kLargePictureThreads. A
// thread count given by the user always wins, and a source without video or exactly at the limit
// keeps its first decoder.
Source OpenSourceForWindow(const Options& options) {
    Source source = OpenSource(options);
    const StreamInfo* video = source.video();
    // The product is formed in 64 bits: 65536 x 65536 would overflow an int32_t.
    if (options.decode_threads || video == nullptr ||
        int64_t{video->nWidth} * video->nHeight <= kLargePicturePixels) {
        return source;
    }
    // The copy keeps all other options, so the second open applies the same timeout and audio
    // track again.
    Options threaded = options;
    threaded.decode_threads = kLargePictureThreads;
    source = Source();  // one decoder on the source at a time
    return OpenSource(threaded);
}

// Prints the components first, then the figures for the whole source, then every audio track,
// including those not selected. Calls that fail do not stop the listing.
void PrintSourceInfo(const Options& options, Source& source, FILE* out) {
    IStrovaDecoder& decoder = *source.decoder;
    std::fprintf(out, "source: %s\n", options.source.c_str());
    for (size_t number = 0; number < source.components.size(); ++number) {
        const StreamInfo& info = source.components[number];
        if (info.nType == 0) {
            std::fprintf(out, "stream %zu: video %dx%d\n", number, info.nWidth, info.nHeight);
        } else {
            std::fprintf(out, "stream %zu: audio %d channel%s, %d Hz, %d bits\n", number,
                         info.nChannels, info.nChannels == 1 ? "" : "s", info.nSampleRate,
                         info.nBitsPerSample);
        }
        std::fprintf(out, "  %s\n", Details(decoder, static_cast<int32_t>(number)).c_str());
    }

    // Zero beforehand, so a value the decoder does not supply is printed as 0 and, for duration
    // and bit rate, marked unknown.
    int64_t duration = 0;
    int64_t start = 0;
    int32_t bit_rate = 0;
    decoder.GetDuration(&duration);
    decoder.GetStartPos(&start);
    decoder.GetBitRate(&bit_rate);
    std::fprintf(out, "duration: %.3f s%s\n", Seconds(duration), duration == 0 ? " (unknown)" : "");
    std::fprintf(out, "start: %.3f s\n", Seconds(start));
    std::fprintf(out, "bit rate: %d bit/s%s\n", bit_rate, bit_rate == 0 ? " (unknown)" : "");

    int32_t tracks = 0;
    decoder.GetAudioCount(&tracks);
    std::fprintf(out, "audio tracks: %d\n", tracks);
    for (int32_t track = 0; track < tracks; ++track) {
        // The macro makes Details look up a track; the component loop above passes plain stream
        // numbers to the same function.
        std::fprintf(out, "  audio %d: %s: %s\n", track, AudioName(decoder, track).c_str(),
                     Details(decoder, MEDLOX_DETAILS_AUDIO_TRACK(track)).c_str());
    }
    int32_t subtitles = 0;
    decoder.GetSubtitleCount(&subtitles);
    std::fprintf(out, "subtitle streams: %d\n", subtitles);
    std::fprintf(out, "live: %s\n", decoder.IsLive() ? "yes" : "no");
    std::fprintf(out, "can seek: %s\n", decoder.CanRandomSeek() == 1 ? "yes" : "no");
}

// Applies the output settings to an opened source and then makes the initial seek, the one step
// here that throws.
void ConfigureSource(const Options& options, Source& source) {
    IStrovaDecoder& decoder = *source.decoder;
    decoder.StreamIoctl(STREAM_CMD_SET_OUTPUT_TYPE, static_cast<int32_t>(options.output_type), 0);
    // A width of 0 keeps the source's own size. Both sizes travel in the last argument of
    // StreamIoctl, whereas the type and the stereo switch use the middle one.
    if (options.width > 0) {
        decoder.StreamIoctl(STREAM_CMD_SET_OUTPUT_WIDTH, 0, options.width);
        decoder.StreamIoctl(STREAM_CMD_SET_OUTPUT_HEIGHT, 0, options.height);
    }
    if (options.stereo) {
        decoder.StreamIoctl(STREAM_CMD_RESAMPLE_STEREO_AUDIO, 1, 0);
    }
    for (const PictureAdjustment& adjustment : options.adjustments) {
        decoder.SetPictureAdjust(adjustment.type, adjustment.value);
    }
    // --seek 0 is the start, where the source already is: a seek there
    // could only land on a later key frame.
    if (options.seek_seconds && *options.seek_seconds > 0) {
        // Positions count from the container's own zero; --seek counts from the start.
        int64_t start = 0;
        // With a container that starts at 1.4 s, --seek 10 asks for position 11.4 s.
        decoder.GetStartPos(&start);
        auto position =
            start + static_cast<int64_t>(std::llround(*options.seek_seconds * kTicksPerSecond));
        int32_t status = decoder.StreamSeek(0, position);
        // Seeking past the end is the user's mistake, so it gets kExitBadArgument and the real
        // length; other failures count as decoding failures.
        if (status == MEDLOX_E_SEEK_PAST_END) {
            int64_t duration = 0;
            decoder.GetDuration(&duration);
            char message[128];
            std::snprintf(message, sizeof message,
                          "--seek %g: past the end of the source (%.3f s long)",
                          *options.seek_seconds, Seconds(duration));
            throw PlayError(kExitBadArgument, message);
        }
        if (status != MEDLOX_OK) {
            throw PlayError(kExitDecodeFailed,
                            SeekText(*options.seek_seconds) + " failed: " + StatusText(status));
        }
    }
}

// The width pictures will have after ConfigureSource: the requested one, or the source's when none
// was given.
int32_t OutputWidth(const Options& options, const StreamInfo& video) {
    return options.width > 0 ? options.width : video.nWidth;
}

int32_t OutputHeight(const Options& options, const StreamInfo& video) {
    return options.height > 0 ? options.height : video.nHeight;
}

// Bytes of one picture with no padding between rows. Chroma is shared by pixel pairs, so odd sizes
// round up, as the cases below show for 5 x 3.
size_t PictureBytes(VideoOutputType type, size_t width, size_t height) {
    size_t pixels = width * height;
    switch (type) {
        case VIDEO_OUTPUT_YV12:
        case VIDEO_OUTPUT_NV12:
            // 5 x 3 gives 15 luma bytes and two chroma planes of 3 x 2, 27 bytes in all.
            return pixels + 2 * (((width + 1) / 2) * ((height + 1) / 2));
        case VIDEO_OUTPUT_YUY2:
        case VIDEO_OUTPUT_UYVY:
            // Four bytes hold two pixels, so a row of 5 takes 3 groups: 12 bytes a row, 36 for 3
            // rows.
            return 4 * ((width + 1) / 2) * height;
        case VIDEO_OUTPUT_RGB32:
            return 4 * pixels;
        case VIDEO_OUTPUT_RGB24:
            return 3 * pixels;
        default:
            return 2 * pixels;  // RGB565, RGB555
    }
}

// With the stereo option only 4 and 6 channels become 2; mono stays 1 and 8 stays 8.
int32_t OutputChannels(const Options& options, const StreamInfo& audio) {
    int32_t channels = audio.nChannels;
    return options.stereo && (channels == 4 || channels == 6) ? 2 : channels;
}
