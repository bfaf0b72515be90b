// SPDX-License-Identifier: LGPL-2.1-or-later
// What a host asks before it presents a source: whether a seek will work,
// which audio track plays first, and the details of each component that
// GetStreamDetails reports (pixel shape, rotation, colour, cover, codec,
// channel layout, flags and language).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "delivery_test_support.h"
#include "medlox/stream_details.h"
#include "pipora_control.h"
#include "strv_test_support.h"
#include "test_media.h"

namespace {

using namespace delivery_test;

// ---- Media ------------------------------------------------------------------------

const char kPictures[] = "testsrc=size=64x48:rate=10:duration=2";
const char kSound[] = "sine=frequency=440:sample_rate=48000:duration=2";

const std::string& Media(const std::string& name, const std::vector<std::string>& args) {
    return core_test::MakeMedia("questions_" + name, args);
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
}

// An mp4 whose track header carries the given matrix (a, b, u, c, d, v,
// x, y, w: 16.16 except u, v, w, which are 2.30).
std::string Mp4WithMatrix(const char* name, const uint32_t (&matrix)[9]) {
    std::vector<uint8_t> mp4 = ReadBytes(
        Media("upright.mp4", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=0.3",
                              "-c:v", "libx264", "-pix_fmt", "yuv420p"}));
    const uint8_t tkhd[] = {'t', 'k', 'h', 'd'};
    auto at = std::search(mp4.begin(), mp4.end(), std::begin(tkhd), std::end(tkhd));
    if (at == mp4.end() || at[4] != 0) return std::string();  // a version 0 header
    uint8_t* field = &*at + 44;  // after the type: flags, times, id, duration, layer...
    for (uint32_t value : matrix) {
        for (int shift = 24; shift >= 0; shift -= 8)
            *field++ = static_cast<uint8_t>(value >> shift);
    }
    return InputFile(name, mp4);
}

// A portrait phone clip: the matrix phones write for a picture to be
// turned 90 degrees clockwise.
const std::string& RotatedMp4() {
    static const std::string path = Mp4WithMatrix(
        "questions_rotated.mp4", {0, 0x10000, 0, 0xFFFF0000u, 0, 0, 0, 0, 0x40000000});
    return path;
}

// ---- Whether a seek will work ---------------------------------------------------------

// A seekable file says 1 whether or not it has an index the decoder can
// check, and the seek it promises works; a live or streamed source says 0.
TEST(HostQuestionsTest, CanRandomSeekIsOneWhereASeekWorks) {
    const struct {
        const char* name;
        std::string path;
    } files[] = {
        {"ts", Media("seek.ts", {"-f", "lavfi", "-i", kPictures, "-f", "lavfi", "-i", kSound,
                                 "-c:v", "mpeg2video", "-c:a", "mp2"})},
        {"m2ts",
         Media("seek.m2ts", {"-f", "lavfi", "-i", kPictures, "-f", "lavfi", "-i", kSound, "-c:v",
                             "libx264", "-c:a", "ac3", "-f", "mpegts", "-mpegts_m2ts_mode", "1"})},
        {"mp3", Media("seek.mp3", {"-f", "lavfi", "-i", kSound, "-c:a", "libmp3lame"})},
        {"flac", Media("seek.flac", {"-f", "lavfi", "-i", kSound, "-c:a", "flac"})},
        {"ogg", Media("seek.ogg", {"-f", "lavfi", "-i", kSound, "-c:a", "libvorbis"})},
        {"wav", Media("seek.wav", {"-f", "lavfi", "-i", kSound, "-c:a", "pcm_s16le"})},
        {"wmv", Media("seek.wmv", {"-f", "lavfi", "-i", kPictures, "-f", "lavfi", "-i", kSound,
                                   "-c:v", "wmv2", "-c:a", "wmav2"})},
        {"mkv, one key frame (two cues)",
         Media("seek_cues.mkv", {"-f", "lavfi", "-i", kPictures, "-f", "lavfi", "-i", kSound,
                                 "-c:v", "libx264", "-g", "1000", "-c:a", "pcm_s16le"})},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        DecoderPtr decoder = OpenSource(file.path);
        ASSERT_TRUE(decoder);
        EXPECT_EQ(decoder->CanRandomSeek(), 1);
        int64_t start = 0;
        ASSERT_EQ(decoder->GetStartPos(&start), 0);
        ASSERT_EQ(decoder->StreamSeek(0, start + 10000000), 0);
        EXPECT_EQ(Next(decoder.get()).status, 0);
    }
    {
        SCOPED_TRACE("ts opened as live");
        InitFFMPEG();
        IStrovaDecoder* created = nullptr;
        ASSERT_EQ(CreateDecoder(&created), 0);
        DecoderPtr decoder(created);
        ASSERT_EQ(decoder->OpenUrl(files[0].path.c_str(), true), 0);
        int32_t count = 0;
        ASSERT_EQ(decoder->GetStreamCount(&count), 0);
        EXPECT_EQ(decoder->CanRandomSeek(), 0);
    }
    {
        SCOPED_TRACE("ts through a strv stream that cannot seek");
        constexpr int kIoid = 41;
        pipora_stub::Reset();
        pipora_stub::StreamSpec spec = access_test::FileStream();
        spec.streamed = true;
        pipora_stub::AddStream(kIoid, spec);
        DecoderPtr decoder = OpenSource(access_test::StrvFileUrl(files[0].path, kIoid));
        ASSERT_TRUE(decoder);
        EXPECT_EQ(decoder->CanRandomSeek(), 0);
    }
}

// ---- The audio track that plays first ----------------------------------------------------

TEST(HostQuestionsTest, TheTrackFlaggedDefaultPlaysFirst) {
    const auto two_tracks = [](const std::string& name, const std::string& first_flags,
                               const std::string& second_flags) {
        return Media(name, {"-f",
                            "lavfi",
                            "-i",
                            kPictures,
                            "-f",
                            "lavfi",
                            "-i",
                            kSound,
                            "-f",
                            "lavfi",
                            "-i",
                            "sine=frequency=660:sample_rate=48000:duration=2",
                            "-map",
                            "0",
                            "-map",
                            "1",
                            "-map",
                            "2",
                            "-c:v",
                            "mpeg4",
                            "-c:a",
                            "pcm_s16le",
                            "-metadata:s:a:0",
                            "title=Commentary",
                            "-metadata:s:a:1",
                            "title=Main",
                            "-disposition:a:0",
                            first_flags,
                            "-disposition:a:1",
                            second_flags});
    };
    const struct {
        const char* name;
        std::string path;
        int current;  // stream index
    } cases[] = {
        {"commentary first, the second flagged default",
         two_tracks("tracks_second_default.mkv", "0", "default"), 2},
        {"the first flagged default", two_tracks("tracks_first_default.mkv", "default", "0"), 1},
        {"neither flagged", two_tracks("tracks_none_default.mkv", "0", "0"), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DecoderPtr decoder = OpenSource(c.path);
        ASSERT_TRUE(decoder);
        EXPECT_EQ(Internals(decoder)->Audio().Index(), c.current);
        // The list and its numbering stay in stream order.
        char name[32] = {};
        ASSERT_EQ(decoder->GetAudioName(0, name, sizeof name), 0);
        EXPECT_STREQ(name, "Commentary");
        ASSERT_EQ(decoder->GetAudioName(1, name, sizeof name), 0);
        EXPECT_STREQ(name, "Main");
        EXPECT_EQ(decoder->SetAudioIndex(0), 1);
        EXPECT_EQ(Internals(decoder)->Audio().Index(), 1);
    }
}

// ---- Stream details -----------------------------------------------------------------------

StreamDetails DetailsOf(IStrovaDecoder* decoder, int32_t number) {
    StreamDetails details;
    memset(&details, 0xAB, sizeof details);
    details.cbSize = sizeof details;
    EXPECT_EQ(GetStreamDetails(decoder, number, &details), 0);
    return details;
}

// The video component's number: the one GetStreamInfo calls video.
int32_t VideoNumber(IStrovaDecoder* decoder) {
    StreamInfo info = {};
    EXPECT_EQ(decoder->GetStreamInfo(0, &info), 0);
    return info.nType == 0 ? 0 : 1;
}

TEST(HostQuestionsTest, DetailsTellHowToPresentAPicture) {
    const struct {
        const char* name;
        std::string path;
        const char* codec;
        int32_t sar_num, sar_den, rotation, display_width, display_height;
        int32_t matrix, range, rate_num, rate_den, cover;
    } cases[] = {
        {"portrait phone clip", RotatedMp4(), "h264", 1, 1, 90, 48, 64, MEDLOX_MATRIX_BT601,
         MEDLOX_RANGE_LIMITED, 10, 1, 0},
        // A matrix turning by 45 degrees: no right angle, shown upright.
        {"slanted matrix",
         Mp4WithMatrix("questions_slanted.mp4",
                       {0xB505, 0xB505, 0, 0xFFFF4AFBu, 0xB505, 0, 0, 0, 0x40000000}),
         "h264", 1, 1, 0, 64, 48, MEDLOX_MATRIX_BT601, MEDLOX_RANGE_LIMITED, 10, 1, 0},
        {"720x576 at 16:9",
         Media("anamorphic.mpg", {"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25:duration=0.12",
                                  "-vf", "setsar=64/45", "-c:v", "mpeg2video"}),
         "mpeg2video", 64, 45, 0, 1024, 576, MEDLOX_MATRIX_BT601, MEDLOX_RANGE_LIMITED, 25, 1, 0},
        {"tagged BT.709",
         Media("bt709.mp4", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=0.3", "-c:v",
                             "libx264", "-pix_fmt", "yuv420p", "-colorspace", "bt709",
                             "-color_primaries", "bt709", "-color_trc", "bt709"}),
         "h264", 1, 1, 0, 64, 48, MEDLOX_MATRIX_BT709, MEDLOX_RANGE_LIMITED, 10, 1, 0},
        {"full-range MJPEG", MjpegAvi(), "mjpeg", 1, 1, 0, 64, 48, MEDLOX_MATRIX_BT601,
         MEDLOX_RANGE_FULL, 10, 1, 0},
        {"a song's cover",
         Media("song.m4a",
               {"-f", "lavfi", "-i", "sine=sample_rate=8000:duration=1", "-i",
                Media("cover.png", {"-f", "lavfi", "-i", "color=red:size=30x30", "-frames:v", "1"}),
                "-map", "0", "-map", "1", "-c:a", "aac", "-c:v", "png", "-disposition:v",
                "attached_pic"}),
         "png", 1, 1, 0, 30, 30, MEDLOX_MATRIX_BT601, MEDLOX_RANGE_LIMITED, 0, 1, 1},
        // Colour codes beyond FFmpeg's names, as MPEG-2 streams may carry them.
        {"primaries 205, colour space 200",
         Media("codes.m2v", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-c:v",
                             "mpeg2video", "-color_primaries", "205", "-colorspace", "200"}),
         "mpeg2video", 1, 1, 0, 64, 48, MEDLOX_MATRIX_BT601, MEDLOX_RANGE_LIMITED, 10, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.path.empty());
        DecoderPtr decoder = OpenSource(c.path);
        ASSERT_TRUE(decoder);
        const StreamDetails details = DetailsOf(decoder.get(), VideoNumber(decoder.get()));
        EXPECT_EQ(details.cbSize, sizeof details);
        EXPECT_EQ(details.nType, 0);
        EXPECT_STREQ(details.szCodec, c.codec);
        EXPECT_EQ(details.nSarNum, c.sar_num);
        EXPECT_EQ(details.nSarDen, c.sar_den);
        EXPECT_EQ(details.nRotation, c.rotation);
        EXPECT_EQ(details.nDisplayWidth, c.display_width);
        EXPECT_EQ(details.nDisplayHeight, c.display_height);
        EXPECT_EQ(details.nColourMatrix, c.matrix);
        EXPECT_EQ(details.nColourRange, c.range);
        EXPECT_EQ(details.nFrameRateNum, c.rate_num);
        EXPECT_EQ(details.nFrameRateDen, c.rate_den);
        EXPECT_EQ(details.bAttachedPicture, c.cover);
        EXPECT_EQ(details.nSourceChannels, 0);
        EXPECT_STREQ(details.szChannelLayout, "");
    }
}

TEST(HostQuestionsTest, DetailsTellTheTracks) {
    const std::string& path = Media("tracks.mkv", {"-f",
                                                   "lavfi",
                                                   "-i",
                                                   kPictures,
                                                   "-f",
                                                   "lavfi",
                                                   "-i",
                                                   "aevalsrc=sin(440*2*PI*t):c=5.1:s=48000:d=1",
                                                   "-f",
                                                   "lavfi",
                                                   "-i",
                                                   kSound,
                                                   "-map",
                                                   "0",
                                                   "-map",
                                                   "1",
                                                   "-map",
                                                   "2",
                                                   "-c:v",
                                                   "mpeg4",
                                                   "-c:a:0",
                                                   "ac3",
                                                   "-c:a:1",
                                                   "pcm_s16le",
                                                   "-metadata:s:a:0",
                                                   "language=deu",
                                                   "-metadata:s:a:1",
                                                   "language=eng",
                                                   "-disposition:a:0",
                                                   "forced",
                                                   "-disposition:a:1",
                                                   "default"});
    DecoderPtr decoder = OpenSource(path);
    ASSERT_TRUE(decoder);
    const struct {
        int32_t number;
        int32_t index;
        const char* codec;
        int32_t channels;
        const char* layout;
        int32_t is_default, forced;
        const char* language;
    } cases[] = {
        // The current track, flagged default, as the audio component.
        {1, 2, "pcm_s16le", 1, "mono", 1, 0, "eng"},
        {MEDLOX_DETAILS_AUDIO_TRACK(0), 1, "ac3", 6, "5.1(side)", 0, 1, "deu"},
        {MEDLOX_DETAILS_AUDIO_TRACK(1), 2, "pcm_s16le", 1, "mono", 1, 0, "eng"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("stream argument " + std::to_string(c.number));
        const StreamDetails details = DetailsOf(decoder.get(), c.number);
        EXPECT_EQ(details.nType, 1);
        EXPECT_EQ(details.nStreamIndex, c.index);
        EXPECT_STREQ(details.szCodec, c.codec);
        EXPECT_EQ(details.nSourceChannels, c.channels);
        EXPECT_STREQ(details.szChannelLayout, c.layout);
        EXPECT_EQ(details.bDefault, c.is_default);
        EXPECT_EQ(details.bForced, c.forced);
        EXPECT_STREQ(details.szLanguage, c.language);
        EXPECT_EQ(details.nSarNum, 0);
        EXPECT_EQ(details.nRotation, 0);
        EXPECT_EQ(details.bAttachedPicture, 0);
    }
}

// An earlier, smaller record is filled only as far as it reaches; a size
// the library does not know, a null record or a missing component fail.
TEST(HostQuestionsTest, DetailsRecordSizeIsChecked) {
    DecoderPtr decoder = OpenSource(RotatedMp4());
    ASSERT_TRUE(decoder);
    const struct {
        const char* name;
        uint32_t size;
        int32_t number;
        int32_t status;
        size_t written;  // bytes after cbSize that change
    } cases[] = {
        {"the whole record", sizeof(StreamDetails), 0, 0, sizeof(StreamDetails)},
        {"up to the language", offsetof(StreamDetails, nSarNum), 0, 0,
         offsetof(StreamDetails, nSarNum)},
        {"cbSize and nType only", MEDLOX_STREAM_DETAILS_MIN_SIZE, 0, 0, 8},
        {"smaller than cbSize and nType", 7, 0, MEDLOX_E_INVALID_ARGUMENT, 4},
        {"zero", 0, 0, MEDLOX_E_INVALID_ARGUMENT, 4},
        {"larger than the library's record", sizeof(StreamDetails) + 4, 0,
         MEDLOX_E_INVALID_ARGUMENT, 4},
        {"a component that does not exist", sizeof(StreamDetails), 1, MEDLOX_E_STREAM_OUT_OF_RANGE,
         4},
        {"a track that does not exist", sizeof(StreamDetails), MEDLOX_DETAILS_AUDIO_TRACK(0),
         MEDLOX_E_STREAM_OUT_OF_RANGE, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t bytes[sizeof(StreamDetails) + 8];
        memset(bytes, 0xAB, sizeof bytes);
        memcpy(bytes, &c.size, sizeof c.size);
        EXPECT_EQ(
            GetStreamDetails(decoder.get(), c.number, reinterpret_cast<StreamDetails*>(bytes)),
            c.status);
        uint32_t size_after = 0;
        memcpy(&size_after, bytes, sizeof size_after);
        EXPECT_EQ(size_after, c.size);
        // nType is 0 for this video: the bytes written are the ones changed from 0xAB.
        if (c.status == 0) {
            EXPECT_EQ(bytes[4], 0);
        }
        for (size_t at = c.written; at < sizeof bytes; ++at) {
            ASSERT_EQ(bytes[at], 0xAB) << "byte " << at;
        }
    }
    StreamDetails details = {};
    details.cbSize = sizeof details;
    EXPECT_EQ(GetStreamDetails(decoder.get(), 0, nullptr), MEDLOX_E_INVALID_ARGUMENT);
    EXPECT_EQ(GetStreamDetails(nullptr, 0, &details), MEDLOX_E_INVALID_ARGUMENT);

    InitFFMPEG();
    IStrovaDecoder* created = nullptr;
    ASSERT_EQ(CreateDecoder(&created), 0);
    DecoderPtr unopened(created);
    EXPECT_EQ(GetStreamDetails(unopened.get(), 0, &details), MEDLOX_E_STREAM_OUT_OF_RANGE);
}

}  // namespace
