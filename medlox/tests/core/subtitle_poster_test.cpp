// SPDX-License-Identifier: LGPL-2.1-or-later
// The subtitle stage (SubtitlePoster): packets posted to the host's window
// only when enabled, with their numbers, times and bytes; text formats whose
// packets hold the text from the first byte and MP4 timed text with its
// length in front; a window that is gone; times beyond range.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "access_test_support.h"
#include "core/subtitle_poster.h"
#include "delivery_test_support.h"
#include "test_media.h"

namespace {

using namespace delivery_test;

struct ExpectedSubtitle {
    int32_t number;
    SubtitleEntry entry;
};

// A 32-bit field of a payload.
uint32_t Field(const std::vector<uint8_t>& payload, size_t offset) {
    uint32_t value = 0;
    memcpy(&value, payload.data() + offset, 4);
    return value;
}

// The payload: subtitle number, start and end in ms, packet size, then the
// packet's bytes (SubRip text from its first byte), the rest zero.
void ExpectPayload(const Window::Message& message, const ExpectedSubtitle& expected) {
    const std::string& text = expected.entry.text;
    EXPECT_EQ(message.message, static_cast<uint32_t>(WM_DECODER_SUBTITLE));
    EXPECT_EQ(message.lParam, 0);
    ASSERT_EQ(message.payload.size(), 2 * (text.size() + 20));
    EXPECT_EQ(static_cast<int32_t>(Field(message.payload, 0)), expected.number);
    EXPECT_EQ(Field(message.payload, 4), expected.entry.start_ms);
    EXPECT_EQ(Field(message.payload, 8), expected.entry.end_ms);
    EXPECT_EQ(Field(message.payload, 12), text.size());
    std::string copied(message.payload.begin() + 16, message.payload.begin() + 16 + text.size());
    EXPECT_EQ(copied, text);
    EXPECT_TRUE(std::all_of(message.payload.begin() + 16 + text.size(), message.payload.end(),
                            [](uint8_t b) { return b == 0; }));
}

// The subtitle packets of a file as FFmpeg's demuxer reads them.
std::vector<std::string> SubtitlePackets(const std::string& path) {
    std::vector<std::string> packets;
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) return packets;
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(context, packet) >= 0) {
        if (context->streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE) {
            packets.emplace_back(reinterpret_cast<const char*>(packet->data),
                                 static_cast<size_t>(packet->size));
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&context);
    return packets;
}

TEST(SubtitlePosterTest, SubtitlePacketsArePostedOnlyWhenEnabled) {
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

TEST(SubtitlePosterTest, TextSubtitlesArriveWhole) {
    struct Case {
        const char* name;
        const std::string& path;
        size_t skipped;  // bytes ahead of the text that the payload leaves out
    };
    const Case cases[] = {
        {"SubRip in Matroska", SubtitledMedia("real_subrip.mkv", "srt"), 0},
        {"ASS in Matroska", SubtitledMedia("real_ass.mkv", "ass"), 0},
        {"WebVTT in Matroska", SubtitledMedia("real_webvtt.mkv", "webvtt"), 0},
        {"timed text in MP4", SubtitledMedia("real_mov_text.mp4", "mov_text"), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // MP4 timed text fills the gaps between cues with empty packets
        // (a length of 0 and no text), which are not posted.
        std::vector<std::string> packets;
        for (const std::string& packet : SubtitlePackets(c.path)) {
            if (packet.size() > c.skipped) packets.push_back(packet);
        }
        ASSERT_EQ(packets.size(), 2u);
        Window window;
        DecoderPtr decoder = OpenSource(c.path);
        ASSERT_TRUE(decoder);
        decoder->EnableSubtitle(1, window.handle());
        ReadToEnd(decoder.get());
        std::vector<Window::Message> messages = window.TakeAll();
        ASSERT_EQ(messages.size(), 2u);
        const std::string cue_texts[] = {kHello, "OK"};
        const uint32_t starts[] = {100, 500};
        for (size_t i = 0; i < messages.size(); ++i) {
            SCOPED_TRACE("cue " + std::to_string(i));
            const std::vector<uint8_t>& payload = messages[i].payload;
            const std::string& packet = packets[i];
            ASSERT_EQ(payload.size(), 2 * (packet.size() + 20));
            EXPECT_EQ(Field(payload, 4), starts[i]);
            EXPECT_EQ(Field(payload, 12), packet.size());
            const size_t text_size = packet.size() - c.skipped;
            const std::string text(payload.begin() + 16,
                                   payload.begin() + 16 + static_cast<long>(text_size));
            EXPECT_EQ(text, packet.substr(c.skipped));
            EXPECT_NE(text.find(cue_texts[i]), std::string::npos) << text;
            // The cue's characters are whole and terminated.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload.data() + 16)).size(),
                      text_size);
        }
    }
}

// Posting to a window that is gone fails; the payload has no owner then and
// must be freed by the decoder (the sanitizer build reports it otherwise).
TEST(SubtitlePosterTest, SubtitlePostToAGoneWindowLeavesNothingBehind) {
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

// A container may declare any time; a time past the int64 range in
// milliseconds is held at its limit instead of overflowing the conversion
// (the sanitizer build checks float-to-integer overflow).
TEST(SubtitlePosterTest, TimesBeyondRangeAreHeldAtTheLimit) {
    // The poster alone, with a SubRip stream whose ticks are seconds.
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> context(avformat_alloc_context(),
                                                                         avformat_free_context);
    ASSERT_NE(context, nullptr);
    AVStream* stream = avformat_new_stream(context.get(), nullptr);
    ASSERT_NE(stream, nullptr);
    stream->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
    stream->codecpar->codec_id = AV_CODEC_ID_SUBRIP;
    SubtitlePoster poster;
    ASSERT_TRUE(poster.AddStream(stream->index, AVRational{1, 1}));
    Window window;
    poster.Enable(1, window.handle());
    const char text[] = "OK";
    AVPacket packet = {};
    packet.data = reinterpret_cast<uint8_t*>(const_cast<char*>(text));
    packet.size = 2;
    packet.stream_index = stream->index;
    packet.dts = INT64_MAX / 2;
    packet.duration = INT64_MAX / 2;
    EXPECT_TRUE(poster.Take(&packet, stream));
    std::vector<Window::Message> messages = window.TakeAll();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(Field(messages[0].payload, 4), 0xFFFFFFFFu);
    EXPECT_EQ(Field(messages[0].payload, 8), 0xFFFFFFFFu);
}

}  // namespace
