// SPDX-License-Identifier: LGPL-2.1-or-later
// The source stage (MediaSource) through the decoder: whether a seek will
// work, the Matroska index read while opening, and the mapping between play
// time and byte offset through the seek indexes, on probed files and on
// indexes built by hand.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "access/fault_injection.h"
#include "access_test_support.h"
#include "decoder_test_support.h"
#include "delivery_test_support.h"
#include "pipora_control.h"
#include "strv_test_support.h"
#include "test_media.h"

namespace {

using namespace decoder_test;
using namespace delivery_test;
using access_test::LogCapture;
using testing::ElementsAre;

class MediaSourceTest : public DecoderTest {};

// ---- Whether a seek will work -----------------------------------------------------------

// A seekable file says 1 whether or not it has an index the decoder can
// check, and the seek it promises works; a live or streamed source, or no
// source at all, says 0. The answer is logged.
TEST_F(MediaSourceTest, CanRandomSeekSaysWhetherASeekWillWork) {
    enum class Open {
        kNothing,       // a new decoder
        kProbed,        // OpenUrl and GetStreamCount
        kDescribed,     // and GetStreamInfo for each component, as a host does
        kStrvStreamed,  // described, through a strv stream that cannot seek
    };
    struct Case {
        const char* name;
        std::string path;
        Open open;
        bool live;
        int32_t can_seek;
        bool seek_works;  // a seek 1 s after the start, then a sample
    };
    constexpr int kIoid = 41;
    const Case cases[] = {
        {"mp4, 25 video index entries", AudioVideoAudioMedia(), Open::kProbed, false, 1, false},
        {"mpeg-ts file, no index: FFmpeg searches it", MpegTsMedia(), Open::kProbed, false, 1,
         false},
        {"mpeg-ts opened as live", MpegTsMedia(), Open::kProbed, true, 0, false},
        {"mp4 with its index, opened as live", AudioVideoAudioMedia(), Open::kProbed, true, 0,
         false},
        {"nothing opened", "", Open::kNothing, false, 0, false},
        {"ts", QuestionsMedia("seek.ts"), Open::kDescribed, false, 1, true},
        {"m2ts", QuestionsMedia("seek.m2ts"), Open::kDescribed, false, 1, true},
        {"mp3", QuestionsMedia("seek.mp3"), Open::kDescribed, false, 1, true},
        {"flac", QuestionsMedia("seek.flac"), Open::kDescribed, false, 1, true},
        {"ogg", QuestionsMedia("seek.ogg"), Open::kDescribed, false, 1, true},
        {"wav", QuestionsMedia("seek.wav"), Open::kDescribed, false, 1, true},
        {"wmv", QuestionsMedia("seek.wmv"), Open::kDescribed, false, 1, true},
        {"mkv, one key frame (two cues)", QuestionsMedia("seek_cues.mkv"), Open::kDescribed, false,
         1, true},
        {"ts opened as live", QuestionsMedia("seek.ts"), Open::kProbed, true, 0, false},
        {"ts through a strv stream that cannot seek", QuestionsMedia("seek.ts"),
         Open::kStrvStreamed, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecoderPtr decoder;
        switch (c.open) {
            case Open::kNothing:
                decoder = NewDecoder();
                break;
            case Open::kProbed:
                decoder = Ready(c.path, c.live);
                break;
            case Open::kDescribed:
                decoder = OpenSource(c.path);
                break;
            case Open::kStrvStreamed: {
                pipora_stub::Reset();
                pipora_stub::StreamSpec spec = access_test::FileStream();
                spec.streamed = true;
                pipora_stub::AddStream(kIoid, spec);
                decoder = OpenSource(access_test::StrvFileUrl(c.path, kIoid));
                break;
            }
        }
        ASSERT_TRUE(decoder);
        {
            LogCapture log;
            EXPECT_EQ(decoder->CanRandomSeek(), c.can_seek);
            EXPECT_THAT(Logged(log),
                        ElementsAre(Trace("STREAM_CMD_CAN_RANDOM_SEEK: bCanRandomSeek = " +
                                          std::to_string(c.can_seek) + "\n")));
        }
        if (c.seek_works) {
            int64_t start = 0;
            ASSERT_EQ(decoder->GetStartPos(&start), 0);
            ASSERT_EQ(decoder->StreamSeek(0, start + 10000000), 0);
            EXPECT_EQ(Next(decoder.get()).status, 0);
        }
    }
}

// ---- Matroska's index ------------------------------------------------------------------

// FFmpeg reads a Matroska index only when it first seeks; the decoder has it
// read while it opens the source, and the samples still start with the
// first packets of every stream, those before the first indexed key frame
// included.
TEST_F(MediaSourceTest, MatroskaIndexIsReadAtOpenWithoutLosingTheFirstPackets) {
    {
        SCOPED_TRACE("mkv: known pictures 0.1 s after known PCM");
        DecoderPtr decoder = OpenSource(LateVideoMkv());
        ASSERT_TRUE(decoder);
        EXPECT_EQ(decoder->CanRandomSeek(), 1);
        EXPECT_TRUE(Inside(decoder).Source().VideoIndexed());
        std::vector<Record> records = ReadToEnd(decoder.get());
        const uint16_t video_number = VideoNumberOf(decoder.get());
        std::vector<Record> video = OfStream(records, video_number);
        ASSERT_EQ(video.size(), static_cast<size_t>(kAvPictures));
        for (int k = 0; k < kAvPictures; ++k)
            EXPECT_EQ(video[k].data, KnownYV12(k)) << "picture " << k;
        EXPECT_EQ(AudioOf(records, static_cast<uint16_t>(1 - video_number)),
                  KnownStereoPcm(kAvAudioFrames));
    }
    const struct {
        const char* video;
        const char* audio;
    } cases[] = {
        {"libvpx-vp9", "libopus"},
        {"libvpx", "libvorbis"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("webm: ") + c.video + " and " + c.audio);
        const std::string& webm = WebM(c.video, c.audio);
        const std::string& nut =
            AsNut(webm, std::string("seek_") + c.video + "_" + c.audio + ".nut");
        DecoderPtr decoder = OpenSource(webm);
        ASSERT_TRUE(decoder);
        EXPECT_EQ(decoder->CanRandomSeek(), 1);
        DecoderPtr copy = OpenSource(nut);
        ASSERT_TRUE(copy);
        std::vector<Record> records = ReadToEnd(decoder.get());
        std::vector<Record> copied = ReadToEnd(copy.get());
        const uint16_t video_number = VideoNumberOf(decoder.get());

        const std::vector<ReferencePicture> reference = DecodeWithFFmpeg(webm);
        std::vector<Record> video = OfStream(records, video_number);
        ASSERT_EQ(video.size(), reference.size());
        for (size_t k = 0; k < video.size(); ++k)
            EXPECT_EQ(video[k].data, reference[k].yv12) << "picture " << k;
        // NUT keeps no end trimming: only the first sound is the same.
        const std::vector<Record> audio =
            OfStream(records, static_cast<uint16_t>(1 - video_number));
        const std::vector<Record> copied_audio =
            OfStream(copied, static_cast<uint16_t>(1 - video_number));
        ASSERT_GE(audio.size(), 10u);
        ASSERT_GE(copied_audio.size(), 10u);
        for (size_t i = 0; i < 10; ++i)
            EXPECT_EQ(audio[i].data, copied_audio[i].data) << "sound " << i;

        // The index serves the mapping between times and offsets.
        int64_t offset = -1;
        EXPECT_EQ(decoder->ConvertTimeToOffset(StartOf(decoder.get()) + 10000000, &offset), 0);
        EXPECT_GT(offset, 0);
    }
}

// A fault in that seek abandons the source, as a fault in the probe does.
TEST_F(MediaSourceTest, FaultInTheMatroskaIndexSeekAbandonsTheSource) {
    DecoderPtr decoder = Created();
    ASSERT_TRUE(decoder);
    ASSERT_EQ(decoder->OpenUrl(LateVideoMkv().c_str(), false), 0);
    access_test::Abandon(Inside(decoder).Source().Context());
    int32_t count = -1;
    {
        fault_injection::ScopedFaultInjection injection;
        injection.FailAt(fault_injection::Kind::kSeekFrame, 1);
        EXPECT_EQ(decoder->GetStreamCount(&count), MEDLOX_E_FAULT_SEEK_FRAME);
        EXPECT_EQ(injection.Injected(), 1u);
    }
    EXPECT_EQ(count, -1);
    EXPECT_EQ(Inside(decoder).Source().Context(), nullptr);
    EXPECT_EQ(Inside(decoder).FaultSlot(), MEDLOX_E_FAULT);
    EXPECT_EQ(decoder->GetStreamCount(&count), MEDLOX_E_INVALID_ARGUMENT);
    EXPECT_EQ(Next(decoder.get()).status, MEDLOX_E_INVALID_ARGUMENT);
}

// ---- Time and offset on probed files ------------------------------------------------------

// delivery_bframes.mp4: 25 pictures in 1 s, key frames at pictures 0, 10
// and 20; the index holds every picture.
TEST_F(MediaSourceTest, TimeToOffsetFindsTheNextKeyFrameOfTheIndex) {
    std::vector<IndexEntry> index = ReadIndex(BFramesMp4(), 0);
    std::vector<int64_t> key_positions;
    for (const IndexEntry& entry : index) {
        if (entry.key) key_positions.push_back(entry.pos);
    }
    ASSERT_EQ(key_positions.size(), 3u);
    const struct {
        int64_t time;
        int32_t expected;
        int key_number;  // of the offset, when found
    } cases[] = {
        {2000000, 0, 1},
        {6000000, 0, 2},
        {9999990, MEDLOX_E_NO_OFFSET_FOR_TIME, -1},  // no key frame after it
        {10000000, MEDLOX_E_TIME_PAST_END, -1},
    };
    DecoderPtr decoder = OpenSource(BFramesMp4());
    ASSERT_TRUE(decoder);
    ASSERT_EQ(Inside(decoder).Source().Context()->duration, 1000000);
    for (const auto& c : cases) {
        SCOPED_TRACE("time " + std::to_string(c.time));
        int64_t offset = -1;
        EXPECT_EQ(decoder->ConvertTimeToOffset(c.time, &offset), c.expected);
        EXPECT_EQ(offset, c.key_number >= 0 ? key_positions[c.key_number] : -1);
    }
}

TEST_F(MediaSourceTest, OffsetToTimeFollowsTheEntryNumber) {
    std::vector<IndexEntry> index = ReadIndex(BFramesMp4(), 0);
    ASSERT_EQ(index.size(), 25u);
    ASSERT_LT(index[12].pos + 1, index[13].pos);
    const struct {
        const char* name;
        int64_t offset;
        int64_t time;
    } cases[] = {
        {"before the first entry", 0, 0},
        {"between entries 12 and 13", index[12].pos + 1, 1000000LL * 12 / 25 * 10},
        {"beyond the last entry", index.back().pos + 1, 10000000},
    };
    DecoderPtr decoder = OpenSource(BFramesMp4());
    ASSERT_TRUE(decoder);
    ASSERT_TRUE(Inside(decoder).Source().VideoIndexed());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int64_t time = -1;
        EXPECT_EQ(decoder->ConvertOffsetToTime(c.offset, &time), 0);
        EXPECT_EQ(time, c.time);
    }
}

// Times and offsets map in the source's own clock both ways: the time found
// for an offset is a position StreamSeek takes.
TEST_F(MediaSourceTest, LateClockTimesAndOffsetsAreInTheSourceClock) {
    DecoderPtr decoder = OpenSource(LateClockMpg());
    ASSERT_TRUE(decoder);
    ASSERT_GT(avformat_index_get_entries_count(Inside(decoder).Video().Stream()), 10);
    const int64_t start = StartOf(decoder.get());
    ASSERT_EQ(start, 36000000000);
    const int64_t duration = DurationOf(decoder.get());
    ASSERT_EQ(duration, 100000000);

    const struct {
        int64_t time;
        int32_t expected;
    } cases[] = {
        {start, 0},
        {start + 50000000, 0},
        {start + duration - 10, MEDLOX_E_NO_OFFSET_FOR_TIME},  // after the last picture's key frame
        {start + duration, MEDLOX_E_TIME_PAST_END},
    };
    int64_t middle_offset = -1;
    for (const auto& c : cases) {
        SCOPED_TRACE("time start + " + std::to_string(c.time - start));
        int64_t offset = -1;
        EXPECT_EQ(decoder->ConvertTimeToOffset(c.time, &offset), c.expected);
        if (c.time == start + 50000000) middle_offset = offset;
    }
    ASSERT_GT(middle_offset, 0);

    int64_t time = -1;
    ASSERT_EQ(decoder->ConvertOffsetToTime(middle_offset, &time), 0);
    EXPECT_GE(time, start + 45000000);
    EXPECT_LE(time, start + 55000000);
    int64_t first = -1;
    ASSERT_EQ(decoder->ConvertOffsetToTime(0, &first), 0);
    EXPECT_EQ(first, start);
    EXPECT_EQ(decoder->StreamSeek(0, time), 0);
}

// ---- Time and offset on indexes built by hand ------------------------------------------------

// An MPEG-TS file has no seek index of its own; the tests give its video
// stream one. Entry i lies at byte 10,000 * (i + 1) and at 2 s * i.
constexpr int kEntryCount = 100;
constexpr int64_t kTicksPerEntry = 2 * 90000;  // the stream counts 1/90000 s

DecoderPtr OpenWithIndex(const std::vector<IndexEntry>& entries, int64_t duration_us) {
    DecoderPtr decoder = OpenSource(PaddedTs());
    if (!decoder) return decoder;
    CMedlox* medlox = &Inside(decoder);
    AVStream* video = medlox->Video().Stream();
    AVFormatContext* context = medlox->Source().Context();
    EXPECT_EQ(video->time_base.num, 1);
    EXPECT_EQ(video->time_base.den, 90000);
    EXPECT_EQ(avformat_index_get_entries_count(video), 0);
    EXPECT_EQ(avio_size(context->pb), kPaddedTsSize);
    for (const IndexEntry& entry : entries) {
        av_add_index_entry(video, entry.pos, entry.timestamp, 1000, 0,
                           entry.key ? AVINDEX_KEYFRAME : 0);
    }
    // The crafted entries count from 0, and so does the clock they map to.
    context->start_time = 0;
    context->duration = duration_us;
    // As a source with the index from the start would have it.
    medlox->Source().NoteSeekIndex(video);
    return decoder;
}

std::vector<IndexEntry> HundredEntries() {
    std::vector<IndexEntry> entries;
    for (int i = 0; i < kEntryCount; ++i) {
        entries.push_back(
            {i * kTicksPerEntry, 10000LL * (i + 1), i != 6});  // entry 6 is no key frame
    }
    return entries;
}

TEST_F(MediaSourceTest, OffsetToTimeOnAHundredEntryIndexOfATwoHundredSecondFile) {
    DecoderPtr decoder = OpenWithIndex(HundredEntries(), 200000000);
    ASSERT_TRUE(decoder);
    const struct {
        const char* name;
        int64_t offset;
        int64_t time;
    } cases[] = {
        {"between entries 5 and 6", 65000, 100000000},
        {"on entry 6", 70000, 100000000},
        {"on the first entry", 10000, 0},
        {"beyond the last entry", 2000000, 2000000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int64_t time = -1;
        EXPECT_EQ(decoder->ConvertOffsetToTime(c.offset, &time), 0);
        EXPECT_EQ(time, c.time);
    }
}

TEST_F(MediaSourceTest, OffsetToTimeWithoutIndexIsTheShareOfTheFileSize) {
    DecoderPtr decoder = OpenWithIndex({}, 100000000);
    ASSERT_TRUE(decoder);
    access_test::LogCapture log;
    int64_t time = -1;
    EXPECT_EQ(decoder->ConvertOffsetToTime(250000, &time), 0);
    EXPECT_EQ(time, 250000000);
    EXPECT_TRUE(Logged(log.Texts(), "ConvertOffsetToTime: Offset[250000] -> Time[25000]ms\r\n"));
}

TEST_F(MediaSourceTest, TimeToOffsetTakesTheFirstKeyEntryAtOrAfterTheTime) {
    DecoderPtr decoder = OpenWithIndex(HundredEntries(), 200000000);
    ASSERT_TRUE(decoder);
    const struct {
        const char* name;
        int64_t time;
        int32_t expected;
        int64_t offset;
    } cases[] = {
        {"on entry 5", 100000000, 0, 60000},
        {"after entry 5: entry 6 is no key frame", 105000000, 0, 80000},
        {"on entry 6, no key frame", 120000000, 0, 80000},
        {"after the last entry", 1990000000, MEDLOX_E_NO_OFFSET_FOR_TIME, -1},
        {"at the duration", 2000000000, MEDLOX_E_TIME_PAST_END, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int64_t offset = -1;
        EXPECT_EQ(decoder->ConvertTimeToOffset(c.time, &offset), c.expected);
        EXPECT_EQ(offset, c.offset);
    }
}

// Microseconds become stream ticks rounded to the nearest tick: 9,999,996 us
// is 899,999.64 ticks, so the entry at 899,999 is already behind it.
TEST_F(MediaSourceTest, TimeToOffsetRoundsToTheNearestTick) {
    DecoderPtr decoder = OpenWithIndex({{899999, 1000, true}, {900000, 2000, true}}, 200000000);
    ASSERT_TRUE(decoder);
    const struct {
        int64_t time;
        int64_t offset;
    } cases[] = {
        {99999960, 2000},  // 899,999.64 ticks
        {99999940, 1000},  // 899,999.46 ticks
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("time " + std::to_string(c.time));
        int64_t offset = -1;
        EXPECT_EQ(decoder->ConvertTimeToOffset(c.time, &offset), 0);
        EXPECT_EQ(offset, c.offset);
    }
}

}  // namespace
