// SPDX-License-Identifier: LGPL-2.1-or-later
// StreamSeek and the seek it leaves for the next GetNextFrame, and the
// mapping between play time and byte offset through the seek indexes, on
// probed files and on indexes built by hand.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "access_test_support.h"
#include "delivery_test_support.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

using namespace delivery_test;

size_t LineOf(const std::vector<std::string>& texts, const std::string& prefix) {
    for (size_t i = 0; i < texts.size(); ++i) {
        if (texts[i].compare(0, prefix.size(), prefix) == 0) return i;
    }
    return texts.size();
}

// delivery_av.avi lasts 1.2 s (1,200,000 us); a seek must stay 2 ms before
// the end. The position is divided by 10 (to microseconds) before the test.
TEST(SeekTest, StreamSeekRefusesPositionsLaterThanTwoMsBeforeTheEnd) {
    const struct {
        int64_t duration_us;  // 0: the file's own
        int64_t position;
        int32_t expected;
    } cases[] = {
        {0, 11980000, 0},
        {0, 11980009, 0},
        {0, 11980010, MEDLOX_E_SEEK_PAST_END},
        {0, 12000000, MEDLOX_E_SEEK_PAST_END},
        {10000000, 99980000, 0},
        {10000000, 99980010, MEDLOX_E_SEEK_PAST_END},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("duration " + std::to_string(c.duration_us) + " us, position " +
                     std::to_string(c.position));
        DecoderPtr decoder = OpenSource(AvAvi());
        ASSERT_TRUE(decoder);
        CMedlox* medlox = Internals(decoder);
        ASSERT_EQ(medlox->Source().Context()->duration, 1200000);
        if (c.duration_us != 0) {
            medlox->Source().Context()->duration = c.duration_us;
        }
        access_test::LogCapture log;
        EXPECT_EQ(decoder->StreamSeek(0, c.position), c.expected);
        if (c.expected == 0) {
            EXPECT_TRUE(medlox->Source().SeekPending());
            EXPECT_EQ(medlox->Source().SeekPosition(), c.position);
        } else {
            EXPECT_FALSE(medlox->Source().SeekPending());
            EXPECT_EQ(medlox->Source().SeekPosition(), -1);
            EXPECT_TRUE(Logged(log.Texts(), "StreamSeek: nPos >= duration.\r\n"));
        }
    }
}

TEST(SeekTest, UnknownDurationLetsEverySeekPass) {
    DecoderPtr decoder = OpenSource(RawH264());
    ASSERT_TRUE(decoder);
    ASSERT_EQ(Internals(decoder)->Source().Context()->duration, AV_NOPTS_VALUE);
    int64_t duration = -1;
    EXPECT_EQ(decoder->GetDuration(&duration), 0);
    EXPECT_EQ(duration, 0);
    for (int64_t position : {int64_t{0}, int64_t{10000000000}, int64_t{INT64_MAX}}) {
        EXPECT_EQ(decoder->StreamSeek(0, position), 0) << position;
    }
    int64_t offset = -1;
    EXPECT_EQ(decoder->ConvertTimeToOffset(0, &offset), MEDLOX_E_TIME_PAST_END);
    EXPECT_EQ(offset, -1);
}

// Every picture of delivery_av.avi is a key frame, so the seek lands on the
// picture at or after the position; the first samples after it start at 0
// again, and the sync offset is where they really start.
TEST(SeekTest, SeekIsPerformedByTheNextGetNextFrame) {
    const struct {
        const char* name;
        std::vector<int64_t> positions;
        int picture;
        int64_t sync_offset;
    } cases[] = {
        {"on a picture", {5000000}, 5, 0},
        {"between pictures", {5500000}, 6, 500000},
        {"the second request replaces the first", {3000000, 7000000}, 7, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DecoderPtr decoder = OpenSource(AvAvi());
        ASSERT_TRUE(decoder);
        CMedlox* medlox = Internals(decoder);
        for (int i = 0; i < 4; ++i) ASSERT_EQ(Next(decoder.get()).status, 0);
        ASSERT_NE(medlox->Timestamps()->LastVideoTime(), 0);

        access_test::LogCapture log;
        for (int64_t position : c.positions) ASSERT_EQ(decoder->StreamSeek(0, position), 0);
        EXPECT_EQ(medlox->Timestamps()->LastVideoTime(), 0);
        EXPECT_EQ(medlox->Timestamps()->LastAudioTime(), 0);
        std::vector<std::string> texts = log.Texts();
        EXPECT_TRUE(Logged(texts, "StreamSeek: nPos = " +
                                      std::to_string(c.positions.back() / 10000) + "(ms) OK.\r\n"));
        EXPECT_FALSE(Logged(texts, "AV Seek Frame OK.\r\n"));

        Record first = Next(decoder.get());
        EXPECT_EQ(first.status, 0);
        EXPECT_EQ(first.stime, 0);
        EXPECT_FALSE(medlox->Source().SeekPending());
        texts = log.Texts();
        size_t seek_line = LineOf(texts, "AV Seek Frame OK.\r\n");
        ASSERT_LT(seek_line, texts.size());
        EXPECT_LT(seek_line, LineOf(texts, "GetNextSample: "));

        Record picture = first;
        while (picture.status == 0 && picture.wStreamNum != 0) picture = Next(decoder.get());
        EXPECT_EQ(picture.data, KnownYV12(c.picture));
        int64_t sync_offset = -1;
        EXPECT_EQ(decoder->GetSyncOffset(&sync_offset), 0);
        EXPECT_EQ(sync_offset, c.sync_offset);
    }
}

// The h264 decoder holds pictures back for reordering; what it held before
// the seek belongs to the old position and must not come out after it. The
// seek to 0.2 s lands on the key frame of picture 10.
TEST(SeekTest, PicturesHeldBeforeASeekAreDropped) {
    std::vector<ReferencePicture> reference = DecodeWithFFmpeg(BFramesMp4());
    ASSERT_EQ(reference.size(), 25u);
    DecoderPtr decoder = OpenSource(BFramesMp4());
    ASSERT_TRUE(decoder);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(Next(decoder.get()).status, 0);
    ASSERT_EQ(decoder->StreamSeek(0, 2000000), 0);
    std::vector<Record> records = ReadToEnd(decoder.get());
    std::vector<Record> video = OfStream(records, 0);
    ASSERT_EQ(video.size(), 15u);
    for (size_t k = 0; k < video.size(); ++k) {
        EXPECT_EQ(video[k].data, reference[10 + k].yv12) << "picture " << 10 + k;
    }
    EXPECT_EQ(video.front().dwFlags, SAMPLE_FLAGS_BASE | SAMPLE_FLAG_VIDEO_KEY);
}

// A raw h264 stream cannot seek: the call that tries reports it once and
// hands out no record; the next one reads on.
TEST(SeekTest, FailedSeekIsReportedByTheCallThatTriedIt) {
    DecoderPtr decoder = OpenSource(RawH264());
    ASSERT_TRUE(decoder);
    ASSERT_EQ(decoder->StreamSeek(0, 10000000000), 0);
    access_test::LogCapture log;
    MediaSample* sample = nullptr;
    EXPECT_EQ(decoder->GetNextFrame(&sample), MEDLOX_E_SEEK_FAILED);
    EXPECT_EQ(sample, nullptr);
    std::vector<std::string> texts = log.Texts();
    EXPECT_LT(LineOf(texts, "ProcessSeekReq:(0) nPos = 1000000(ms),nRet = "), texts.size());
    EXPECT_TRUE(Logged(texts, "ProcessSeekReq Failed!\r\n"));

    Record next = Next(decoder.get());
    EXPECT_NE(next.status, MEDLOX_E_SEEK_FAILED);
    EXPECT_TRUE(next.has_record);
}

// delivery_bframes.mp4: 25 pictures in 1 s, key frames at pictures 0, 10
// and 20; the index holds every picture.
TEST(SeekTest, TimeToOffsetFindsTheNextKeyFrameOfTheIndex) {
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
    ASSERT_EQ(Internals(decoder)->Source().Context()->duration, 1000000);
    for (const auto& c : cases) {
        SCOPED_TRACE("time " + std::to_string(c.time));
        int64_t offset = -1;
        EXPECT_EQ(decoder->ConvertTimeToOffset(c.time, &offset), c.expected);
        EXPECT_EQ(offset, c.key_number >= 0 ? key_positions[c.key_number] : -1);
    }
}

TEST(SeekTest, OffsetToTimeFollowsTheEntryNumber) {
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
    ASSERT_TRUE(Internals(decoder)->Source().VideoIndexed());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int64_t time = -1;
        EXPECT_EQ(decoder->ConvertOffsetToTime(c.offset, &time), 0);
        EXPECT_EQ(time, c.time);
    }
}

// An MPEG-TS file has no seek index of its own; the tests give its video
// stream one. Entry i lies at byte 10,000 * (i + 1) and at 2 s * i.
constexpr int kEntryCount = 100;
constexpr int64_t kTicksPerEntry = 2 * 90000;  // the stream counts 1/90000 s

struct CraftedEntry {
    int64_t timestamp;
    int64_t pos;
    bool key;
};

DecoderPtr OpenWithIndex(const std::vector<CraftedEntry>& entries, int64_t duration_us) {
    DecoderPtr decoder = OpenSource(PaddedTs());
    if (!decoder) return decoder;
    CMedlox* medlox = Internals(decoder);
    AVStream* video = medlox->Video().Stream();
    AVFormatContext* context = medlox->Source().Context();
    EXPECT_EQ(video->time_base.num, 1);
    EXPECT_EQ(video->time_base.den, 90000);
    EXPECT_EQ(avformat_index_get_entries_count(video), 0);
    EXPECT_EQ(avio_size(context->pb), kPaddedTsSize);
    for (const CraftedEntry& entry : entries) {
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

std::vector<CraftedEntry> HundredEntries() {
    std::vector<CraftedEntry> entries;
    for (int i = 0; i < kEntryCount; ++i) {
        entries.push_back(
            {i * kTicksPerEntry, 10000LL * (i + 1), i != 6});  // entry 6 is no key frame
    }
    return entries;
}

TEST(SeekTest, OffsetToTimeOnAHundredEntryIndexOfATwoHundredSecondFile) {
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

TEST(SeekTest, OffsetToTimeWithoutIndexIsTheShareOfTheFileSize) {
    DecoderPtr decoder = OpenWithIndex({}, 100000000);
    ASSERT_TRUE(decoder);
    access_test::LogCapture log;
    int64_t time = -1;
    EXPECT_EQ(decoder->ConvertOffsetToTime(250000, &time), 0);
    EXPECT_EQ(time, 250000000);
    EXPECT_TRUE(Logged(log.Texts(), "ConvertOffsetToTime: Offset[250000] -> Time[25000]ms\r\n"));
}

TEST(SeekTest, TimeToOffsetTakesTheFirstKeyEntryAtOrAfterTheTime) {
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
TEST(SeekTest, TimeToOffsetRoundsToTheNearestTick) {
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
