// SPDX-License-Identifier: LGPL-2.1-or-later
// StreamSeek and the seek it leaves for the next GetNextFrame: positions
// near the end and without a known duration, pictures held across a seek, a
// seek that fails, clocks that start hours in, positions after the last key
// frame, and a song's cover after a seek.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "access_test_support.h"
#include "delivery_test_support.h"
#include "test_media.h"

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

// ---- How far a seek may go -----------------------------------------------------------------

// A seek must land at least 2 ms before the end of the source's clock
// (start + duration); the position is divided by 10 (to microseconds) before
// the test. delivery_av.avi lasts 1.2 s (1,200,000 us) from 0; the late
// clock lasts 10 s from 3601.4 s.
TEST(SeekTest, StreamSeekRefusesPositionsLaterThanTwoMsBeforeTheEnd) {
    const struct {
        const char* name;
        const std::string& path;
        int64_t file_duration_us;
        int64_t duration_us;  // 0: the file's own
        int64_t position;     // after the start of the source's clock
        int32_t expected;
    } cases[] = {
        {"avi", AvAvi(), 1200000, 0, 11980000, 0},
        {"avi", AvAvi(), 1200000, 0, 11980009, 0},
        {"avi", AvAvi(), 1200000, 0, 11980010, MEDLOX_E_SEEK_PAST_END},
        {"avi", AvAvi(), 1200000, 0, 12000000, MEDLOX_E_SEEK_PAST_END},
        {"avi", AvAvi(), 1200000, 10000000, 99980000, 0},
        {"avi", AvAvi(), 1200000, 10000000, 99980010, MEDLOX_E_SEEK_PAST_END},
        {"late clock ts", LateClockTs(), 10000000, 0, 100000000 - 20000, 0},
        {"late clock ts", LateClockTs(), 10000000, 0, 100000000 - 20000 + 9, 0},
        {"late clock ts", LateClockTs(), 10000000, 0, 100000000 - 20000 + 10,
         MEDLOX_E_SEEK_PAST_END},
        {"late clock ts", LateClockTs(), 10000000, 0, 100000000, MEDLOX_E_SEEK_PAST_END},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", duration " + std::to_string(c.duration_us) +
                     " us, position start + " + std::to_string(c.position));
        DecoderPtr decoder = OpenSource(c.path);
        ASSERT_TRUE(decoder);
        CMedlox* medlox = &Inside(decoder);
        ASSERT_EQ(medlox->Source().Context()->duration, c.file_duration_us);
        if (c.duration_us != 0) {
            medlox->Source().Context()->duration = c.duration_us;
        }
        const int64_t position = StartOf(decoder.get()) + c.position;
        access_test::LogCapture log;
        EXPECT_EQ(decoder->StreamSeek(0, position), c.expected);
        if (c.expected == 0) {
            EXPECT_TRUE(medlox->Source().SeekPending());
            EXPECT_EQ(medlox->Source().SeekPosition(), position);
        } else {
            EXPECT_FALSE(medlox->Source().SeekPending());
            EXPECT_EQ(medlox->Source().SeekPosition(), -1);
            EXPECT_TRUE(Logged(log.Texts(), "StreamSeek: nPos >= duration.\r\n"));
        }
    }
    // The last position that passes is really sought: the last picture.
    DecoderPtr decoder = OpenSource(LateClockTs());
    ASSERT_TRUE(decoder);
    const int64_t end = StartOf(decoder.get()) + DurationOf(decoder.get());
    ASSERT_EQ(decoder->StreamSeek(0, end - 20000), 0);
    Record last = Next(decoder.get());
    EXPECT_EQ(last.status, 0);
    EXPECT_EQ(last.data, DecodeWithFFmpeg(LateClockTs()).back().yv12);
}

TEST(SeekTest, UnknownDurationLetsEverySeekPass) {
    DecoderPtr decoder = OpenSource(RawH264());
    ASSERT_TRUE(decoder);
    ASSERT_EQ(Inside(decoder).Source().Context()->duration, AV_NOPTS_VALUE);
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

// ---- Where the samples start after a seek ----------------------------------------------------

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
        CMedlox* medlox = &Inside(decoder);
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

// The position is in the source's own clock: 5 s after its start lands on
// picture 50, and the sync offset says the samples start right there.
TEST(SeekTest, LateClockSeeksFromItsOwnStart) {
    const std::vector<ReferencePicture> reference = DecodeWithFFmpeg(LateClockTs());
    ASSERT_EQ(reference.size(), 100u);
    DecoderPtr decoder = OpenSource(LateClockTs());
    ASSERT_TRUE(decoder);
    const int64_t start = StartOf(decoder.get());
    ASSERT_EQ(start, 36014000000);
    ASSERT_EQ(DurationOf(decoder.get()), 100000000);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Next(decoder.get()).status, 0);

    ASSERT_EQ(decoder->StreamSeek(0, start + 50000000), 0);
    std::vector<Record> video = OfStream(ReadToEnd(decoder.get()), 0);
    ASSERT_EQ(video.size(), 50u);
    for (size_t k = 0; k < video.size(); ++k) {
        EXPECT_EQ(video[k].data, reference[50 + k].yv12) << "picture " << 50 + k;
    }
    EXPECT_EQ(video.front().stime, 0);
    EXPECT_EQ(SyncOffsetOf(decoder.get()), 0);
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

// h264 with one key frame, its first picture: 50 pictures at 25 per second.
constexpr int64_t kPictureTime = 400000;  // 100 ns, at 25 per second

// Without a key frame at or after the position the seek takes the one
// before it; both attempts are logged.
TEST(SeekTest, SeekAfterTheLastKeyFrameLandsOnTheOneBefore) {
    const struct {
        const char* name;
        std::string path;
        int64_t position;
        size_t first_picture;
    } cases[] = {
        {"mp4, last of three picture groups", BFramesMp4(), 9000000, 20},
        {"mp4, one key frame", OneKeyFrame("mp4"), 10000000, 0},
        {"mkv, one key frame", OneKeyFrame("mkv"), 10000000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<ReferencePicture> reference = DecodeWithFFmpeg(c.path);
        DecoderPtr decoder = OpenSource(c.path);
        ASSERT_TRUE(decoder);
        for (int i = 0; i < 3; ++i) ASSERT_EQ(Next(decoder.get()).status, 0);
        const int64_t position = StartOf(decoder.get()) + c.position;
        ASSERT_EQ(decoder->StreamSeek(0, position), 0);

        access_test::LogCapture log;
        std::vector<Record> records = ReadToEnd(decoder.get());
        EXPECT_EQ(records.front().status, 0);
        std::vector<Record> video = OfStream(records, 0);
        EXPECT_EQ(video.size(), reference.size() - c.first_picture);
        for (size_t k = 0; k < video.size() && c.first_picture + k < reference.size(); ++k) {
            EXPECT_EQ(video[k].data, reference[c.first_picture + k].yv12)
                << "picture " << c.first_picture + k;
        }
        if (!video.empty()) {
            EXPECT_EQ(video.front().dwFlags, SAMPLE_FLAGS_BASE | SAMPLE_FLAG_VIDEO_KEY);
        }
        // The samples start before the position: by the distance to the key frame.
        const int64_t key_time = static_cast<int64_t>(c.first_picture) * kPictureTime;
        EXPECT_EQ(SyncOffsetOf(decoder.get()), key_time - c.position);

        const std::vector<access_test::LogEntry> entries = log.Entries();
        const std::string ms = std::to_string(position / 10000);
        EXPECT_TRUE(LoggedWithPrefix(entries, "ERROR  ",
                                     "ProcessSeekReq:(0) nPos = " + ms + "(ms),nRet = "));
        EXPECT_TRUE(
            LoggedAt(entries, "TRACE  ", "ProcessSeekReq:(1) nPos = " + ms + "(ms),nRet = 0\r\n"));
        EXPECT_TRUE(LoggedAt(entries, "TRACE  ", "AV Seek Frame OK.\r\n"));
    }
}

// After a seek to 5 s the sound's times start near 0 and the sync offset
// says where: the cover, delivered again, does not pull the times back to
// its own time 0.
constexpr size_t kCoverYV12 = kCoverSize * kCoverSize * 3 / 2;

TEST(SeekTest, ASongsCoverKeepsTheSoundsTimesAfterASeek) {
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"mp3", Song("mp3", "libmp3lame")},
        {"m4a", Song("m4a", "aac")},
        {"flac", Song("flac", "flac")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DecoderPtr decoder = OpenSource(c.path);
        ASSERT_TRUE(decoder);
        const uint16_t video = static_cast<uint16_t>(Inside(decoder).Video().Index() == 0 ? 0 : 1);
        const uint16_t audio = static_cast<uint16_t>(1 - video);
        std::vector<Record> before;
        for (int i = 0; i < 5; ++i) before.push_back(Next(decoder.get()));
        ASSERT_FALSE(OfStream(before, video).empty());
        EXPECT_EQ(OfStream(before, video).front().dwLength, kCoverYV12);
        EXPECT_EQ(OfStream(before, video).front().stime, 0);

        ASSERT_EQ(decoder->StreamSeek(0, 50000000), 0);
        std::vector<Record> after;
        for (int i = 0; i < 8; ++i) after.push_back(Next(decoder.get()));
        const std::vector<Record> sound = OfStream(after, audio);
        ASSERT_GE(sound.size(), 5u);
        EXPECT_LT(sound.front().stime, 2000000);
        for (const Record& cover : OfStream(after, video)) EXPECT_LT(cover.stime, 2000000);
        const int64_t offset = SyncOffsetOf(decoder.get());
        EXPECT_GT(offset, -2000000);
        EXPECT_LT(offset, 2000000);
    }
}

// ---- A seek that fails -------------------------------------------------------------------------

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

}  // namespace
