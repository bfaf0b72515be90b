// SPDX-License-Identifier: LGPL-2.1-or-later
// What a host asks before it presents a source: which audio track plays
// first, and the details of each component that GetStreamDetails reports
// (pixel shape, rotation, colour, cover, codec, channel layout, flags and
// language). (Whether a seek will work: media_source_test.cpp.)

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "delivery_test_support.h"
#include "medlox/stream_details.h"
#include "test_media.h"

namespace {

using namespace delivery_test;

// ---- The audio track that plays first ----------------------------------------------------

TEST(HostQuestionsTest, TheTrackFlaggedDefaultPlaysFirst) {
    // The expected value is a stream index, while GetAudioName and SetAudioIndex below count audio
    // tracks only. In these files audio number 0 is stream 1, so an expected 2 means the second
    // audio track was picked.
    const struct {
        const char* name;
        std::string path;
        int current;  // stream index
    } cases[] = {
        {"commentary first, the second flagged default",
         QuestionsMedia("tracks_second_default.mkv"), 2},
        {"the first flagged default", QuestionsMedia("tracks_first_default.mkv"), 1},
        {"neither flagged", QuestionsMedia("tracks_none_default.mkv"), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DecoderPtr decoder = OpenSource(c.path);
        ASSERT_TRUE(decoder);
        EXPECT_EQ(Inside(decoder).Audio().Index(), c.current);
        // The list and its numbering stay in stream order.
        char name[32] = {};
        ASSERT_EQ(decoder->GetAudioName(0, name, sizeof name), 0);
        EXPECT_STREQ(name, "Commentary");
        ASSERT_EQ(decoder->GetAudioName(1, name, sizeof name), 0);
        EXPECT_STREQ(name, "Main");
        // The return value 1 is success, not the new index. In the first case this moves playback
        // from stream 2 back to stream 1. In the other two the track is already current, and
        // choosing it again must succeed as well.
        EXPECT_EQ(decoder->SetAudioIndex(0), 1);
        EXPECT_EQ(Inside(decoder).Audio().Index(), 1);
    }
}

// ---- Stream details -----------------------------------------------------------------------

StreamDetails DetailsOf(IStrovaDecoder* decoder, int32_t number) {
    StreamDetails details;
    // The fill makes a field the library leaves unwritten stand out: many expected values are 0,
    // which a zeroed record would satisfy by accident. cbSize has to be set after the fill,
    // because the call checks it.
    memset(&details, 0xAB, sizeof details);
    details.cbSize = sizeof details;
    EXPECT_EQ(GetStreamDetails(decoder, number, &details), 0);
    return details;
}

TEST(HostQuestionsTest, DetailsTellHowToPresentAPicture) {
    // Display sizes are expected with pixel shape and rotation already applied. For the 16:9 case,
    // 720 * 64 / 45 = 1024 wide at an unchanged height of 576; the clip turned by 90 degrees is
    // expected as 48x64, upright. A cover has no frame rate, which is reported as 0/1, so the
    // denominator is not zero even there.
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
        {"720x576 at 16:9", QuestionsMedia("anamorphic.mpg"), "mpeg2video", 64, 45, 0, 1024, 576,
         MEDLOX_MATRIX_BT601, MEDLOX_RANGE_LIMITED, 25, 1, 0},
        {"tagged BT.709", QuestionsMedia("bt709.mp4"), "h264", 1, 1, 0, 64, 48, MEDLOX_MATRIX_BT709,
         MEDLOX_RANGE_LIMITED, 10, 1, 0},
        {"full-range MJPEG", MjpegAvi(), "mjpeg", 1, 1, 0, 64, 48, MEDLOX_MATRIX_BT601,
         MEDLOX_RANGE_FULL, 10, 1, 0},
        {"a song's cover", Song("m4a", "aac"), "png", 1, 1, 0, 30, 30, MEDLOX_MATRIX_BT601,
         MEDLOX_RANGE_LIMITED, 0, 1, 1},
        // Colour codes beyond FFmpeg's names, as MPEG-2 streams may carry them.
        {"primaries 205, colour space 200", QuestionsMedia("codes.m2v"), "mpeg2video", 1, 1, 0, 64,
         48, MEDLOX_MATRIX_BT601, MEDLOX_RANGE_LIMITED, 10, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A failed ASSERT leaves the whole test, so the cases after this one are not run either.
        ASSERT_FALSE(c.path.empty());
        DecoderPtr decoder = OpenSource(c.path);
        ASSERT_TRUE(decoder);
        // The component number is looked up for each source, since the table mixes ordinary videos
        // with a song whose picture is its cover.
        const StreamDetails details = DetailsOf(decoder.get(), VideoNumberOf(decoder.get()));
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
        // Audio fields of a video component must be cleared, not skipped: anything left alone
        // would still hold the 0xAB fill from DetailsOf.
        EXPECT_EQ(details.nSourceChannels, 0);
        EXPECT_STREQ(details.szChannelLayout, "");
    }
}

TEST(HostQuestionsTest, DetailsTellTheTracks) {
    const std::string& path = QuestionsMedia("tracks.mkv");
    DecoderPtr decoder = OpenSource(path);
    ASSERT_TRUE(decoder);
    // The stream argument takes two forms: a plain component number, where 1 is the audio now
    // playing, or MEDLOX_DETAILS_AUDIO_TRACK(n), which reaches the n-th audio track whether or not
    // it is playing. The first and last rows therefore describe the same stream, index 2, and must
    // agree in every field.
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
        // The reverse of the video case: picture fields are written as 0 for an audio component.
        EXPECT_EQ(details.nSarNum, 0);
        EXPECT_EQ(details.nRotation, 0);
        EXPECT_EQ(details.bAttachedPicture, 0);
    }
}

// An earlier, smaller record is filled only as far as it reaches; a size
// the library does not know, a null record or a missing component fail.
TEST(HostQuestionsTest, DetailsRecordSizeIsChecked) {
    // The source must have a single video component and no audio, because the table expects both
    // component 1 and audio track 0 to be out of range.
    DecoderPtr decoder = OpenSource(RotatedMp4());
    ASSERT_TRUE(decoder);
    // The last column is used as an offset from the start of the record, cbSize included: from
    // there on each byte must keep its fill. A refused call thus has 4, the cbSize the test itself
    // stored, and the smallest accepted record has 8, cbSize plus nType.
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
        // Eight bytes more than the record give room to notice a write past its end. They also
        // cover the case that claims sizeof + 4, so even a library that believed that size would
        // stay inside the array.
        uint8_t bytes[sizeof(StreamDetails) + 8];
        memset(bytes, 0xAB, sizeof bytes);
        memcpy(bytes, &c.size, sizeof c.size);
        EXPECT_EQ(
            GetStreamDetails(decoder.get(), c.number, reinterpret_cast<StreamDetails*>(bytes)),
            c.status);
        uint32_t size_after = 0;
        memcpy(&size_after, bytes, sizeof size_after);
        // cbSize belongs to the caller: it must come back unchanged, whether the call succeeds or
        // is refused.
        EXPECT_EQ(size_after, c.size);
        // nType is 0 for this video: the bytes written are the ones changed from 0xAB.
        if (c.status == 0) {
            // This shows that something was written at all; the loop below only proves that
            // nothing was written too far.
            EXPECT_EQ(bytes[4], 0);
        }
        // For the whole record the loop covers just the eight spare bytes; for a refused call it
        // covers everything after cbSize. ASSERT stops at the first changed byte instead of
        // reporting each one.
        for (size_t at = c.written; at < sizeof bytes; ++at) {
            ASSERT_EQ(bytes[at], 0xAB) << "byte " << at;
        }
    }
    StreamDetails details = {};
    // With a valid size in place, the calls below that pass this record can fail only because of
    // the decoder argument.
    details.cbSize = sizeof details;
    EXPECT_EQ(GetStreamDetails(decoder.get(), 0, nullptr), MEDLOX_E_INVALID_ARGUMENT);
    EXPECT_EQ(GetStreamDetails(nullptr, 0, &details), MEDLOX_E_INVALID_ARGUMENT);

    // A decoder that has opened nothing has no components, so even number 0 is out of range. That
    // status differs from the one for a null decoder, which is an invalid argument.
    DecoderPtr unopened = Created();
    ASSERT_TRUE(unopened);
    EXPECT_EQ(GetStreamDetails(unopened.get(), 0, &details), MEDLOX_E_STREAM_OUT_OF_RANGE);
}

}  // namespace
