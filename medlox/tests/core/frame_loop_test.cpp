// SPDX-License-Identifier: LGPL-2.1-or-later
// GetNextFrame and ReleaseFrame as a host drives them: records in packet
// order with their stream numbers, flags and times, the end-of-stream
// record, packets of streams nobody asked for, and the end logged once.
// (Subtitle messages: subtitle_poster_test.cpp.)

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "access_test_support.h"
#include "delivery_test_support.h"

extern "C" {
#include <libavutil/error.h>
}

namespace {

using namespace delivery_test;

TEST(FrameLoopTest, NullPointersAreHarmless) {
    DecoderPtr decoder = OpenSource(AvAvi());
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->GetNextFrame(nullptr), MEDLOX_E_INVALID_ARGUMENT);
    decoder->ReleaseFrame(nullptr);
    // Nothing was read: the first picture still comes first.
    Record first = Next(decoder.get());
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.data, KnownYV12(0));
}

// The file interleaves one picture (0.1 s) and one audio packet (800
// frames, 0.1 s) throughout, so the records must alternate exactly, each
// with the time of its packet and the bytes the file was made from.
TEST(FrameLoopTest, WholeSourceComesOutInPacketOrderWithItsTimes) {
    DecoderPtr decoder = OpenSource(AvAvi());
    ASSERT_TRUE(decoder);
    access_test::LogCapture log;
    std::vector<Record> records = ReadToEnd(decoder.get());
    ASSERT_EQ(records.size(), 2u * kAvPictures + 1);

    const std::vector<uint8_t> pcm = KnownStereoPcm(kAvAudioFrames);
    const size_t packet_bytes = 800 * 4;
    for (size_t i = 0; i + 1 < records.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        const Record& record = records[i];
        const int k = static_cast<int>(i / 2);
        EXPECT_EQ(record.status, 0);
        EXPECT_EQ(record.nResult, 0);
        EXPECT_EQ(record.wReserved, 0);
        EXPECT_EQ(record.dwReserved, 0u);
        EXPECT_EQ(record.stime, k * 1000000LL);
        EXPECT_EQ(record.duration, 1000000);
        ASSERT_TRUE(record.has_data);
        if (i % 2 == 0) {
            EXPECT_EQ(record.wStreamNum, 0);
            EXPECT_EQ(record.dwFlags, SAMPLE_FLAGS_BASE | SAMPLE_FLAG_VIDEO_KEY);
            EXPECT_EQ(record.data, KnownYV12(k));
        } else {
            EXPECT_EQ(record.wStreamNum, 1);
            EXPECT_EQ(record.dwFlags, SAMPLE_FLAGS_BASE);
            std::vector<uint8_t> expected(pcm.begin() + k * packet_bytes,
                                          pcm.begin() + (k + 1) * packet_bytes);
            EXPECT_EQ(record.data, expected);
        }
    }
    ExpectEndRecord(records.back());

    std::vector<std::string> texts = log.Texts();
    EXPECT_TRUE(Logged(
        texts, "GetNextSample: wStreamNum = 0,dwLength=4608,stime=0,duration=100,VideoKey.\n"));
    EXPECT_TRUE(
        Logged(texts, "GetNextSample: wStreamNum = 1,dwLength=3200,stime=100,duration=100,\n"));
    EXPECT_TRUE(Logged(texts, "Read Frame Failed! nRet: " + std::to_string(AVERROR_EOF) + "\r\n"));
    EXPECT_TRUE(Logged(texts, "GetNextSample: wStreamNum = 0,dwLength=0,stime=0,duration=0,\n"));

    // Asking again after the end gives the end again, with a record.
    ExpectEndRecord(Next(decoder.get()));
}

TEST(FrameLoopTest, AudioOnlySourceNumbersEverySampleZero) {
    DecoderPtr decoder = OpenSource(SixNut());
    ASSERT_TRUE(decoder);
    std::vector<Record> records = ReadToEnd(decoder.get());
    ASSERT_EQ(records.size(), 3u);  // one sample per packet, then the end
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(records[i].status, 0);
        EXPECT_EQ(records[i].wStreamNum, 0);
        EXPECT_EQ(records[i].dwFlags, SAMPLE_FLAGS_BASE);
    }
    ExpectEndRecord(records.back());
}

// delivery_tracks.mkv: video 0, subtitles 1, audio 2 and 3, subtitles 4. Only the
// current audio track is delivered; its samples are number 1 because the
// video's stream index is the lower one.
TEST(FrameLoopTest, OnlyTheCurrentAudioTrackIsDeliveredAndNumbered) {
    const struct {
        const char* name;
        int audio_number;  // for SetAudioIndex, -1 to keep the first track
        std::vector<uint8_t> pcm;
        int dropped_index;
    } cases[] = {
        {"first track", -1, KnownStereoPcm(kTracksAudioFrames), 3},
        {"second track chosen", 1, OtherStereoPcm(kTracksAudioFrames), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DecoderPtr decoder = OpenSource(TracksMkv());
        ASSERT_TRUE(decoder);
        if (c.audio_number >= 0) {
            EXPECT_EQ(decoder->SetAudioIndex(c.audio_number), 1);
        }
        access_test::LogCapture log;
        std::vector<Record> records = ReadToEnd(decoder.get());
        ASSERT_FALSE(records.empty());
        ExpectEndRecord(records.back());

        std::vector<Record> video = OfStream(records, 0);
        std::vector<Record> audio = OfStream(records, 1);
        EXPECT_EQ(video.size() + audio.size() + 1, records.size());
        ASSERT_EQ(video.size(), static_cast<size_t>(kTracksPictures));
        for (size_t k = 0; k < video.size(); ++k) {
            EXPECT_EQ(video[k].data, KnownYV12(static_cast<int>(k))) << "picture " << k;
            EXPECT_EQ(video[k].dwFlags, SAMPLE_FLAGS_BASE | SAMPLE_FLAG_VIDEO_KEY);
        }
        for (const Record& record : audio) EXPECT_EQ(record.dwFlags, SAMPLE_FLAGS_BASE);
        EXPECT_EQ(Concatenate(audio), c.pcm);

        std::string dropped =
            "Igore Not Audio or Video Stream[" + std::to_string(c.dropped_index) + "] Packet.\r\n";
        EXPECT_TRUE(Logged(log.Texts(), dropped));
    }
}

// Pictures held back by the decoder come out after the source's last packet;
// the end is logged when it is reported, once.
TEST(FrameLoopTest, TheEndOfASourceIsLoggedOnce) {
    access_test::LogCapture log;
    DecoderPtr decoder = OpenSource(BFramesMp4());
    ASSERT_TRUE(decoder);
    std::vector<Record> records = ReadToEnd(decoder.get());
    ASSERT_EQ(records.back().status, AVERROR_EOF);
    const std::string end = "Read Frame Failed! nRet: " + std::to_string(AVERROR_EOF) + "\r\n";
    std::vector<std::string> texts = log.Texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), end), 1);
}

}  // namespace
