// SPDX-License-Identifier: LGPL-2.1-or-later
// GetNextFrame and ReleaseFrame as a host drives them: records in packet
// order with their stream numbers, flags and times, the end-of-stream
// record, packets of streams nobody asked for, and subtitle messages.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "access_test_support.h"
#include "delivery_test_support.h"

extern "C" {
#include <libavutil/error.h>
}

namespace {

using namespace delivery_test;

void ExpectEndRecord(const Record& record) {
    EXPECT_EQ(record.status, AVERROR_EOF);
    ASSERT_TRUE(record.has_record);
    EXPECT_EQ(record.nResult, AVERROR_EOF);
    EXPECT_EQ(record.dwLength, 0u);
    EXPECT_FALSE(record.has_data);
    EXPECT_EQ(record.wStreamNum, 0);
    EXPECT_EQ(record.dwFlags, 0u);
}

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

struct ExpectedSubtitle {
    int32_t number;
    SubtitleEntry entry;
};

// The payload: subtitle number, start and end in ms, packet size, then the
// packet's bytes (SubRip text from its first byte), the rest zero.
void ExpectPayload(const Window::Message& message, const ExpectedSubtitle& expected) {
    const std::string& text = expected.entry.text;
    EXPECT_EQ(message.message, static_cast<uint32_t>(WM_DECODER_SUBTITLE));
    EXPECT_EQ(message.lParam, 0);
    ASSERT_EQ(message.payload.size(), 2 * (text.size() + 20));
    auto field = [&](size_t offset) {
        uint32_t value;
        memcpy(&value, message.payload.data() + offset, 4);
        return value;
    };
    EXPECT_EQ(static_cast<int32_t>(field(0)), expected.number);
    EXPECT_EQ(field(4), expected.entry.start_ms);
    EXPECT_EQ(field(8), expected.entry.end_ms);
    EXPECT_EQ(field(12), text.size());
    std::string copied(message.payload.begin() + 16, message.payload.begin() + 16 + text.size());
    EXPECT_EQ(copied, text);
    EXPECT_TRUE(std::all_of(message.payload.begin() + 16 + text.size(), message.payload.end(),
                            [](uint8_t b) { return b == 0; }));
}

TEST(FrameLoopTest, SubtitlePacketsArePostedOnlyWhenEnabled) {
    // "Hi" (kSubtitlesA[1]) is two bytes long, and whole.
    const struct {
        const char* name;
        int32_t enable;
        std::vector<ExpectedSubtitle> expected;
    } cases[] = {
        {"enabled",
         1,
         {{0, kSubtitlesA[0]}, {0, kSubtitlesA[1]}, {0, kSubtitlesA[2]}, {1, kSubtitlesB[0]}}},
        {"disabled", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Window window;
        DecoderPtr decoder = OpenSource(TracksMkv());
        ASSERT_TRUE(decoder);
        EXPECT_EQ(decoder->EnableSubtitle(c.enable, window.handle()), 0);
        std::vector<Record> records = ReadToEnd(decoder.get());
        ExpectEndRecord(records.back());
        std::vector<Window::Message> messages = window.TakeAll();
        ASSERT_EQ(messages.size(), c.expected.size());
        for (size_t i = 0; i < messages.size(); ++i) {
            SCOPED_TRACE("message " + std::to_string(i));
            ExpectPayload(messages[i], c.expected[i]);
        }
    }
}

// Posting to a window that is gone fails; the payload has no owner then and
// must be freed by the decoder (the sanitizer build reports it otherwise).
TEST(FrameLoopTest, SubtitlePostToAGoneWindowLeavesNothingBehind) {
    Window window;
    const StrovaWindow gone = window.handle();
    window.Destroy();
    DecoderPtr decoder = OpenSource(TracksMkv());
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->EnableSubtitle(1, gone), 0);
    std::vector<Record> records = ReadToEnd(decoder.get());
    // Delivery goes on as if nothing happened.
    EXPECT_EQ(OfStream(records, 0).size(), static_cast<size_t>(kTracksPictures));
    EXPECT_EQ(Concatenate(OfStream(records, 1)), KnownStereoPcm(kTracksAudioFrames));
    ExpectEndRecord(records.back());
}

}  // namespace
