// SPDX-License-Identifier: LGPL-2.1-or-later
// Seeking in media as it comes from broadcasts and downloads: clocks that
// start hours in, files whose last picture group (or only key frame) lies
// before the position, Matroska indexes read late, and calls made out of
// their order.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access/fault_injection.h"
#include "access_test_support.h"
#include "delivery_test_support.h"
#include "test_media.h"

namespace {

using namespace delivery_test;

// ---- Media ------------------------------------------------------------------------

// 100 h264 pictures, 64x48 at 10 per second, every one a key frame decoded
// at its presentation time, on a clock that starts an hour in.
const std::string& LateClock(const std::string& extension) {
    return core_test::MakeMedia(
        "seek_late_clock." + extension,
        {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=10", "-c:v", "libx264", "-g",
         "1", "-bf", "0", "-pix_fmt", "yuv420p", "-output_ts_offset", "3600"});
}
// MPEG-TS; FFmpeg starts its clock at the first picture, 3601.4 s.
const std::string& LateClockTs() { return LateClock("ts"); }
// MPEG-PS, which has a seek index after probing; its clock starts at 3600 s.
const std::string& LateClockMpg() { return LateClock("mpg"); }

// h264 with one key frame, its first picture: 50 pictures at 25 per second.
constexpr int64_t kPictureTime = 400000;  // 100 ns, at 25 per second
const std::string& OneKeyFrame(const std::string& extension) {
    return core_test::MakeMedia("seek_one_key." + extension,
                                {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=2",
                                 "-c:v", "libx264", "-g", "1000", "-pix_fmt", "yuv420p"});
}

// Matroska: the known pictures (12, every one a key frame) starting 0.1 s
// after the known stereo PCM, which starts at 0.
const std::string& LateVideoMkv() {
    static const std::string path = core_test::MakeMedia(
        "seek_late_video.mkv",
        {"-f",       "rawvideo",
         "-pix_fmt", "yuv420p",
         "-s",       "64x48",
         "-r",       "10",
         "-i",       InputFile("delivery_pictures12.yuv", KnownPictures(kAvPictures)),
         "-f",       "s16le",
         "-ar",      "8000",
         "-ac",      "2",
         "-i",       InputFile("delivery_stereo9600.raw", KnownStereoPcm(kAvAudioFrames)),
         "-vf",      "setpts=PTS+0.1/TB",
         "-c:v",     "rawvideo",
         "-c:a",     "pcm_s16le"});
    return path;
}

// WebM with 13 key frames in 2 s of 64x48 pictures, and mono sound.
const std::string& WebM(const std::string& video, const std::string& audio) {
    return core_test::MakeMedia("seek_" + video + "_" + audio + ".webm",
                                {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=2", "-f",
                                 "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2",
                                 "-c:v", video, "-g", "4", "-c:a", audio, "-ac", "1"});
}

// The same streams, copied into NUT, which the decoder reads without seeking.
const std::string& AsNut(const std::string& source, const std::string& name) {
    return core_test::MakeMedia(name, {"-i", source, "-c", "copy"});
}

// ---- Helpers ----------------------------------------------------------------------

int64_t StartOf(IStrovaDecoder* decoder) {
    int64_t start = -1;
    EXPECT_EQ(decoder->GetStartPos(&start), 0);
    return start;
}

int64_t DurationOf(IStrovaDecoder* decoder) {
    int64_t duration = -1;
    EXPECT_EQ(decoder->GetDuration(&duration), 0);
    return duration;
}

// The stream number of the video component, as GetStreamInfo describes it.
uint16_t VideoNumberOf(IStrovaDecoder* decoder) {
    StreamInfo info = {};
    EXPECT_EQ(decoder->GetStreamInfo(0, &info), 0);
    return info.nType == 0 ? 0 : 1;
}

int64_t SyncOffsetOf(IStrovaDecoder* decoder) {
    int64_t offset = -1;
    EXPECT_EQ(decoder->GetSyncOffset(&offset), 0);
    return offset;
}

std::vector<uint8_t> AudioOf(const std::vector<Record>& records, uint16_t stream) {
    return Concatenate(OfStream(records, stream));
}

// A decoder that has opened nothing yet.
DecoderPtr Created() {
    EXPECT_EQ(InitFFMPEG(), 0);
    IStrovaDecoder* created = nullptr;
    EXPECT_EQ(CreateDecoder(&created), 0);
    return DecoderPtr(created);
}

bool LoggedAt(const std::vector<access_test::LogEntry>& entries, const std::string& level,
              const std::string& text) {
    for (const access_test::LogEntry& entry : entries) {
        if (entry.level == level && entry.text == text) return true;
    }
    return false;
}

bool LoggedWithPrefix(const std::vector<access_test::LogEntry>& entries, const std::string& level,
                      const std::string& prefix) {
    for (const access_test::LogEntry& entry : entries) {
        if (entry.level == level && entry.text.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
}

// ---- Clocks that do not start at zero ------------------------------------------------

// The position is in the source's own clock: 5 s after its start lands on
// picture 50, and the sync offset says the samples start right there.
TEST(RealMediaSeekTest, LateClockSeeksFromItsOwnStart) {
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

// A seek must land at least 2 ms before the end of the source's clock
// (start + duration); the position is divided by 10 (to microseconds) first.
TEST(RealMediaSeekTest, LateClockKeepsTheLastTwoMsOutOfReach) {
    DecoderPtr decoder = OpenSource(LateClockTs());
    ASSERT_TRUE(decoder);
    const int64_t end = StartOf(decoder.get()) + DurationOf(decoder.get());
    const struct {
        int64_t position;
        int32_t expected;
    } cases[] = {
        {end - 20000, 0},
        {end - 20000 + 9, 0},
        {end - 20000 + 10, MEDLOX_E_SEEK_PAST_END},
        {end, MEDLOX_E_SEEK_PAST_END},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("position end - " + std::to_string(end - c.position));
        EXPECT_EQ(decoder->StreamSeek(0, c.position), c.expected);
    }
    // The last position that passes is really sought: the last picture.
    ASSERT_EQ(decoder->StreamSeek(0, end - 20000), 0);
    Record last = Next(decoder.get());
    EXPECT_EQ(last.status, 0);
    EXPECT_EQ(last.data, DecodeWithFFmpeg(LateClockTs()).back().yv12);
}

// Times and offsets map in the source's own clock both ways: the time found
// for an offset is a position StreamSeek takes.
TEST(RealMediaSeekTest, LateClockTimesAndOffsetsAreInTheSourceClock) {
    DecoderPtr decoder = OpenSource(LateClockMpg());
    ASSERT_TRUE(decoder);
    ASSERT_GT(avformat_index_get_entries_count(Internals(decoder)->Video().Stream()), 10);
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

// ---- Positions after the last key frame -----------------------------------------------

// Without a key frame at or after the position the seek takes the one
// before it; both attempts are logged.
TEST(RealMediaSeekTest, SeekAfterTheLastKeyFrameLandsOnTheOneBefore) {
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

// ---- Matroska's index ------------------------------------------------------------------

// FFmpeg reads a Matroska index only when it first seeks; the decoder has it
// read while it opens the source, and the samples still start with the
// first packets of every stream, those before the first indexed key frame
// included.
TEST(RealMediaSeekTest, MatroskaIndexIsReadAtOpenWithoutLosingTheFirstPackets) {
    {
        SCOPED_TRACE("mkv: known pictures 0.1 s after known PCM");
        DecoderPtr decoder = OpenSource(LateVideoMkv());
        ASSERT_TRUE(decoder);
        EXPECT_EQ(decoder->CanRandomSeek(), 1);
        EXPECT_TRUE(Internals(decoder)->Source().VideoIndexed());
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
TEST(RealMediaSeekTest, FaultInTheMatroskaIndexSeekAbandonsTheSource) {
    DecoderPtr decoder = Created();
    ASSERT_TRUE(decoder);
    ASSERT_EQ(decoder->OpenUrl(LateVideoMkv().c_str(), false), 0);
    access_test::Abandon(Internals(decoder)->Source().Context());
    int32_t count = -1;
    {
        fault_injection::ScopedFaultInjection injection;
        injection.FailAt(fault_injection::Kind::kSeekFrame, 1);
        EXPECT_EQ(decoder->GetStreamCount(&count), MEDLOX_E_FAULT_SEEK_FRAME);
        EXPECT_EQ(injection.Injected(), 1u);
    }
    EXPECT_EQ(count, -1);
    EXPECT_EQ(Internals(decoder)->Source().Context(), nullptr);
    EXPECT_EQ(Internals(decoder)->FaultSlot(), MEDLOX_E_FAULT);
    EXPECT_EQ(decoder->GetStreamCount(&count), MEDLOX_E_INVALID_ARGUMENT);
    EXPECT_EQ(Next(decoder.get()).status, MEDLOX_E_INVALID_ARGUMENT);
}

// ---- Calls out of order ----------------------------------------------------------------

// A source stays open for the decoder's life: a second OpenUrl, or a second
// GetStreamCount, is refused and the first source plays on to its end.
TEST(RealMediaSeekTest, SecondOpenOrProbeIsRefused) {
    enum class Call { kOpenUrl, kGetStreamCount };
    const struct {
        const char* name;
        bool count_first;
        Call second;
        const char* logged;
    } cases[] = {
        {"OpenUrl after GetStreamCount", true, Call::kOpenUrl,
         "CMedlox::OpenUrl(): Source Already Open! IOID[0]\r\n"},
        {"OpenUrl before GetStreamCount", false, Call::kOpenUrl,
         "CMedlox::OpenUrl(): Source Already Open! IOID[0]\r\n"},
        {"GetStreamCount again", true, Call::kGetStreamCount,
         "CMedlox::GetStreamCount(): Streams Already Set Up! IOID[0]\r\n"},
    };
    std::vector<Record> expected;
    int64_t expected_offset = -1;
    {
        DecoderPtr plain = OpenSource(AvAvi());
        ASSERT_TRUE(plain);
        ASSERT_EQ(plain->ConvertTimeToOffset(5000000, &expected_offset), 0);
        expected = ReadToEnd(plain.get());
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DecoderPtr decoder = Created();
        ASSERT_TRUE(decoder);
        ASSERT_EQ(decoder->OpenUrl(AvAvi().c_str(), false), 0);
        int32_t count = -1;
        if (c.count_first) {
            ASSERT_EQ(decoder->GetStreamCount(&count), 0);
        }

        access_test::LogCapture log;
        int32_t second_count = -1;
        const int32_t result = c.second == Call::kOpenUrl
                                   ? decoder->OpenUrl(BFramesMp4().c_str(), false)
                                   : decoder->GetStreamCount(&second_count);
        EXPECT_EQ(result, MEDLOX_E_INVALID_ARGUMENT);
        EXPECT_EQ(second_count, -1);
        EXPECT_TRUE(LoggedAt(log.Entries(), "ERROR  ", c.logged));

        if (!c.count_first) {
            ASSERT_EQ(decoder->GetStreamCount(&count), 0);
        }
        EXPECT_EQ(count, 2);
        for (int32_t n = 0; n < count; ++n) {
            StreamInfo info = {};
            EXPECT_EQ(decoder->GetStreamInfo(n, &info), 0);
        }
        int64_t offset = -1;
        EXPECT_EQ(decoder->ConvertTimeToOffset(5000000, &offset), 0);
        EXPECT_EQ(offset, expected_offset);
        std::vector<Record> records = ReadToEnd(decoder.get());
        ASSERT_EQ(records.size(), expected.size());
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].status, expected[i].status) << "sample " << i;
            EXPECT_EQ(records[i].wStreamNum, expected[i].wStreamNum) << "sample " << i;
            EXPECT_EQ(records[i].stime, expected[i].stime) << "sample " << i;
            EXPECT_EQ(records[i].data, expected[i].data) << "sample " << i;
        }
    }
}

// A GetStreamCount that failed after the probe is not run again either.
TEST(RealMediaSeekTest, ProbeIsNotRepeatedAfterAFailedSetUp) {
    const std::string cue = "1\n00:00:00,000 --> 00:00:01,000\nA\n\n";
    const std::string& subtitles_only = core_test::MakeMedia(
        "seek_subtitles_only.mkv",
        {"-i", InputFile("seek_one_cue.srt", std::vector<uint8_t>(cue.begin(), cue.end())), "-c:s",
         "srt"});
    DecoderPtr decoder = Created();
    ASSERT_TRUE(decoder);
    ASSERT_EQ(decoder->OpenUrl(subtitles_only.c_str(), false), 0);
    int32_t count = -1;
    EXPECT_EQ(decoder->GetStreamCount(&count), MEDLOX_E_NO_AUDIO_OR_VIDEO);
    access_test::LogCapture log;
    EXPECT_EQ(decoder->GetStreamCount(&count), MEDLOX_E_INVALID_ARGUMENT);
    EXPECT_EQ(decoder->OpenUrl(AvAvi().c_str(), false), MEDLOX_E_INVALID_ARGUMENT);
    const std::vector<access_test::LogEntry> entries = log.Entries();
    EXPECT_TRUE(LoggedAt(entries, "ERROR  ",
                         "CMedlox::GetStreamCount(): Streams Already Set Up! IOID[0]\r\n"));
    EXPECT_FALSE(LoggedAt(entries, "ERROR  ",
                          "CMedlox::GetStreamCount(): No Valid Audio or Video Found! IOID[0]\r\n"));
}

}  // namespace
