// SPDX-License-Identifier: LGPL-2.1-or-later
// Opening a source and setting up its streams (open.cpp): the components a
// host is offered, how they are numbered, every failure a host can meet,
// calls made out of their order, and a film chosen over its cover.

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/error.h>
}

extern "C" {
#include <libavformat/avformat.h>
}

#include "decoder_test_support.h"
#include "delivery_test_support.h"

namespace {

using namespace decoder_test;
using namespace delivery_test;
using access_test::LogCapture;
using testing::Contains;
using testing::ElementsAre;

// The value an int32_t field has when all four of its bytes are 0x5A. A field that still compares
// equal to it after a call was not written. It reads the same in either byte order, and it must
// change together with the byte in UntouchedInfo.
constexpr int32_t kUntouched = 0x5A5A5A5A;

// Fills the whole struct by bytes, the reserved fields included, so that a test can tell a field
// GetStreamInfo left alone from one it set to 0.
StreamInfo UntouchedInfo() {
    StreamInfo info;
    std::memset(&info, 0x5A, sizeof(info));
    return info;
}

class OpenTest : public DecoderTest {};

// The two failing rows both pass live as true, and their outcome shows the order inside OpenUrl: a
// null URL is refused before the flag is stored, so IsLive stays false, while a missing file fails
// after it is stored.
TEST_F(OpenTest, OpenUrlResultAndLiveFlag) {
    struct Case {
        const char* name;
        std::string url;
        // A std::string cannot hold a null pointer, so a separate flag asks for one.
        bool null_url;
        bool live;
        int32_t result;
        bool is_live;
        std::vector<std::string> log;
    };
    const std::string missing = "/nonexistent/medlox/clip.mkv";
    const Case cases[] = {
        {"null url", "", true, true, MEDLOX_E_INVALID_ARGUMENT, false, {}},
        // The live flag is kept even when the open fails.
        {"missing file",
         missing,
         false,
         true,
         AVERROR(ENOENT),
         true,
         {Error("CMedlox::OpenUrl(): Open Input File Failed nRet = " +
                std::to_string(AVERROR(ENOENT)) + "! IOID[0]\r\n")}},
        {"file, live", TwoAudioMedia(), false, true, MEDLOX_OK, true, {}},
        {"file, not live", TwoAudioMedia(), false, false, MEDLOX_OK, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A decoder takes one source in its life, so each row needs a new one. The log capture
        // starts after it is made and therefore holds only what OpenUrl and IsLive write.
        DecoderPtr decoder = NewDecoder();
        LogCapture log;
        EXPECT_EQ(decoder->OpenUrl(c.null_url ? nullptr : c.url.c_str(), c.live), c.result);
        EXPECT_EQ(decoder->IsLive(), c.is_live);
        // The whole list is compared, so the rows with an empty list also require that Logged
        // returns no line for them.
        EXPECT_THAT(Logged(log), testing::ElementsAreArray(c.log));
    }
}

// The count starts at 7, a value no call here would produce, so finding 7 afterwards shows that a
// refused call did not write through the pointer.
TEST_F(OpenTest, GetStreamCountNeedsAnOpenSourceAndAPointer) {
    const std::string invalid = Error("CMedlox::GetStreamCount(): Invald Arg! IOID[0]\r\n");
    {
        SCOPED_TRACE("not opened");
        DecoderPtr decoder = NewDecoder();
        int32_t count = 7;
        LogCapture log;
        EXPECT_EQ(decoder->GetStreamCount(&count), MEDLOX_E_INVALID_ARGUMENT);
        EXPECT_EQ(count, 7);
        EXPECT_THAT(Logged(log), ElementsAre(invalid));
    }
    {
        SCOPED_TRACE("open failed");
        DecoderPtr decoder = NewDecoder();
        // Only the sign matters here; the exact code is checked in OpenUrlResultAndLiveFlag. A
        // failed open leaves the decoder as if nothing had been opened, so the probe is refused
        // with the same code as above.
        EXPECT_LT(decoder->OpenUrl("/nonexistent/medlox/clip.mkv", false), 0);
        int32_t count = 7;
        EXPECT_EQ(decoder->GetStreamCount(&count), MEDLOX_E_INVALID_ARGUMENT);
        EXPECT_EQ(count, 7);
    }
    {
        SCOPED_TRACE("null pointer");
        DecoderPtr decoder = NewDecoder();
        ASSERT_EQ(decoder->OpenUrl(TwoAudioMedia().c_str(), false), MEDLOX_OK);
        // Captured from here on, after the successful open, so the one expected line can only come
        // from the refused GetStreamCount.
        LogCapture log;
        EXPECT_EQ(decoder->GetStreamCount(nullptr), MEDLOX_E_INVALID_ARGUMENT);
        EXPECT_THAT(Logged(log), ElementsAre(invalid));
    }
}

// All three files open without error; what is wrong with them shows only when GetStreamCount looks
// at their streams. Each reason has its own result code, so a host can tell an empty container
// from one with only subtitles and from sound it cannot be given.
TEST_F(OpenTest, SourcesWithoutAPlayableStreamFailTheProbe) {
    test_support::TempDir dir;
    const std::string metadata_only = dir / "tags.txt";
    // The first line is the signature by which FFmpeg recognises its metadata text format. Such a
    // file opens as a valid source but carries only tags, which gives the case with no streams at
    // all.
    test_support::WriteFile(metadata_only, ";FFMETADATA1\ntitle=nothing to play\n");
    const std::string subtitles_only = WriteSubtitleFile(dir);
    struct Case {
        const char* name;
        std::string path;
        int32_t result;
        std::vector<std::string> expected_lines;
    };
    const Case cases[] = {
        {"no streams",
         metadata_only,
         MEDLOX_E_NO_STREAMS,
         {Error("CMedlox::GetStreamCount(): No Streams Found! IOID[0]\r\n")}},
        {"subtitles only",
         subtitles_only,
         MEDLOX_E_NO_AUDIO_OR_VIDEO,
         {Error("CMedlox::GetStreamCount(): No Valid Audio or Video Found! IOID[0]\r\n")}},
        {"10 audio channels",
         ChannelsMedia(10),
         MEDLOX_E_AUDIO_CHANNELS,
         {Trace("Audio: Channels == 10\n"),
          Error("CMedlox::GetStreamCount(): Open Audio Stream Failed! nRet = -9275\r\n")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecoderPtr decoder = NewDecoder();
        ASSERT_EQ(decoder->OpenUrl(c.path.c_str(), false), MEDLOX_OK);
        LogCapture log;
        int32_t count = 7;
        EXPECT_EQ(decoder->GetStreamCount(&count), c.result);
        EXPECT_EQ(count, 7);  // written only on success
        std::vector<std::string> lines = Logged(log);
        // The probe may log other lines as well, so each expected line only has to be present, at
        // any place.
        for (const std::string& line : c.expected_lines) {
            EXPECT_THAT(lines, Contains(line));
        }
        StreamInfo info = UntouchedInfo();
        // After a failed set-up not even number 0 is valid. This holds for the 10 channel file
        // too, although an audio stream was found in it.
        EXPECT_EQ(decoder->GetStreamInfo(0, &info), MEDLOX_E_STREAM_OUT_OF_RANGE);
    }
}

// Components and streams are counted apart: GetStreamCount gives 1 because all audio streams share
// one component, while GetAudioCount gives 2 because a host can choose between the tracks.
TEST_F(OpenTest, TwoAudioStreamsWithoutVideoMakeOneComponent) {
    Prepared prepared = Prepare(TwoAudioMedia());
    ASSERT_EQ(prepared.nCountResult, MEDLOX_OK);
    EXPECT_EQ(prepared.nCount, 1);
    CMedlox& inside = Inside(prepared.decoder);
    EXPECT_THAT(inside.Audio().Tracks(), ElementsAre(0, 1));
    EXPECT_EQ(inside.Audio().Index(), 0);
    EXPECT_EQ(inside.Video().Index(), -1);
    // Both tracks have an open codec after the probe, not just the current one.
    for (int index : {0, 1}) {
        ASSERT_NE(inside.Audio().Codec(index), nullptr) << index;
        EXPECT_TRUE(avcodec_is_open(inside.Audio().Codec(index))) << index;
    }
    EXPECT_EQ(inside.Video().Converter(), nullptr);
    ASSERT_NE(inside.Timestamps(), nullptr);
    EXPECT_EQ(inside.Timestamps()->HasVideo(), 0);
    EXPECT_EQ(inside.Timestamps()->HasAudio(), 1);

    int32_t audio_count = 0;
    EXPECT_EQ(prepared.decoder->GetAudioCount(&audio_count), MEDLOX_OK);
    EXPECT_EQ(audio_count, 2);

    // Stream number 0 is the first audio stream; only the audio fields are written.
    StreamInfo info = UntouchedInfo();
    ASSERT_EQ(prepared.decoder->GetStreamInfo(0, &info), MEDLOX_OK);
    EXPECT_EQ(info.nType, 1);
    EXPECT_EQ(info.nChannels, 1);
    EXPECT_EQ(info.nSampleRate, 8000);
    EXPECT_EQ(info.nBitsPerSample, 16);
    EXPECT_EQ(info.nWidth, kUntouched);
    EXPECT_EQ(info.nHeight, kUntouched);
    EXPECT_THAT(info.nReserved1, testing::Each(kUntouched));
    EXPECT_THAT(info.nReserved2, testing::Each(kUntouched));
    // One channel of 16 bits makes 2 bytes.
    EXPECT_EQ(inside.Audio().BytesPerSample(), 2);
}

// The file holds audio at 0 and 1, subtitles at 2 and 3 and an attachment at 4. The attachment is
// logged as an error, yet GetStreamCount still succeeds.
TEST_F(OpenTest, SubtitleStreamsAreListedAndOtherStreamsSkipped) {
    DecoderPtr decoder = NewDecoder();
    ASSERT_EQ(decoder->OpenUrl(TwoAudioMedia().c_str(), false), MEDLOX_OK);
    LogCapture log;
    int32_t count = 0;
    ASSERT_EQ(decoder->GetStreamCount(&count), MEDLOX_OK);
    CMedlox& inside = Inside(decoder);
    // These are the stream indexes in the container, not positions in the list of subtitles.
    EXPECT_THAT(inside.Subtitles().Streams(), ElementsAre(2, 3));
    // The factor turns stream ticks into units of 100 ns: one tick of 1/1000 s is 1 ms, which is
    // 10,000 such units.
    EXPECT_DOUBLE_EQ(inside.Subtitles().Factor(), 10000.0);  // time base 1/1000
    int32_t subtitle_count = 0;
    EXPECT_EQ(decoder->GetSubtitleCount(&subtitle_count), MEDLOX_OK);
    EXPECT_EQ(subtitle_count, 2);
    std::vector<std::string> lines = Logged(log);
    EXPECT_THAT(lines,
                Contains(Trace(
                    "CMedlox::GetStreamCount(): Subtitle Stream Index = 2,Total Subtitle[1]\r\n")));
    EXPECT_THAT(lines,
                Contains(Trace(
                    "CMedlox::GetStreamCount(): Subtitle Stream Index = 3,Total Subtitle[2]\r\n")));
    // Stream 4 is an attachment (type 4).
    EXPECT_THAT(lines,
                Contains(Error(
                    "CMedlox::GetStreamCount(): Not Process Stream Index[4] Type[4]!IOID[0]\r\n")));
}

// The video and the current audio stream are numbered 0 and 1 in the order of their container
// indexes. With audio 0 current, the audio comes before video 1 and is number 0; with audio 2
// current, the video becomes number 0 and the audio number 1. Numbers and formats a host read
// before SetAudioIndex may therefore no longer hold after it.
TEST_F(OpenTest, StreamNumbersFollowStreamIndexesAndTheCurrentAudioStream) {
    DecoderPtr decoder = NewDecoder();
    ASSERT_EQ(decoder->OpenUrl(AudioVideoAudioMedia().c_str(), false), MEDLOX_OK);
    int32_t count = 0;
    ASSERT_EQ(decoder->GetStreamCount(&count), MEDLOX_OK);
    EXPECT_EQ(count, 2);

    struct Expected {
        int32_t type;
        int32_t sample_rate;  // audio
        int32_t channels;     // audio: those of the current stream, which its PCM has
    };
    // Asks for both numbers and compares only the fields that belong to the reported type, so the
    // zeros in a video row are never looked at. An ASSERT that fails in here leaves the lambda,
    // not the test.
    auto check = [&](const Expected(&numbers)[2]) {
        for (int32_t number = 0; number < 2; ++number) {
            SCOPED_TRACE("stream number " + std::to_string(number));
            StreamInfo info = UntouchedInfo();
            ASSERT_EQ(decoder->GetStreamInfo(number, &info), MEDLOX_OK);
            EXPECT_EQ(info.nType, numbers[number].type);
            if (info.nType == 0) {
                EXPECT_EQ(info.nWidth, 64);
                EXPECT_EQ(info.nHeight, 48);
                EXPECT_EQ(info.nSampleRate, kUntouched);
            } else {
                EXPECT_EQ(info.nSampleRate, numbers[number].sample_rate);
                EXPECT_EQ(info.nChannels, numbers[number].channels);
                EXPECT_EQ(info.nBitsPerSample, 16);
                EXPECT_EQ(info.nWidth, kUntouched);
            }
        }
    };
    // Streams: audio 0, video 1, audio 2.
    {
        SCOPED_TRACE("first audio stream current");
        check({{1, 8000, 2}, {0, 0, 0}});
    }
    {
        SCOPED_TRACE("an audio number out of range changes nothing");
        // The call returns 1 here just as it does for a valid number, so the result does not tell
        // whether the track changed. Only the check that follows shows that it did not.
        EXPECT_EQ(decoder->SetAudioIndex(5), 1);
        check({{1, 8000, 2}, {0, 0, 0}});
    }
    {
        SCOPED_TRACE("audio stream 2 current");
        // The argument counts audio streams only: 1 means the second of them, which is stream 2 of
        // the container.
        EXPECT_EQ(decoder->SetAudioIndex(1), 1);
        check({{0, 0, 0}, {1, 11025, 1}});
    }
}

// The sizes are those of a 64 by 48 picture with no padding added on output. Chroma has half the
// height of luma, hence 24 lines.
TEST_F(OpenTest, VideoSetsUpTheConverterAtTheCodedSize) {
    DecoderPtr decoder = NewDecoder();
    ASSERT_EQ(decoder->OpenUrl(AudioVideoAudioMedia().c_str(), false), MEDLOX_OK);
    LogCapture log;
    int32_t count = 0;
    ASSERT_EQ(decoder->GetStreamCount(&count), MEDLOX_OK);
    CMedlox& inside = Inside(decoder);
    const CVDConvert* convert = inside.Video().Converter();
    ASSERT_NE(convert, nullptr);
    EXPECT_EQ(convert->nOriWidth, 64);
    EXPECT_EQ(convert->nOutputWidth, 64);
    EXPECT_EQ(convert->nActualHeight, 48);
    EXPECT_EQ(convert->nOutputHeight, 48);
    EXPECT_EQ(convert->nActualChromaHeight, 24);
    EXPECT_EQ(inside.Video().Index(), 1);
    // In units of 100 ns: 10,000,000 divided by 25 is 400,000, or 40 ms.
    EXPECT_DOUBLE_EQ(inside.Video().FrameDuration(), 400000.0);  // 25 frames per second
    ASSERT_NE(inside.Timestamps(), nullptr);
    EXPECT_EQ(inside.Timestamps()->HasVideo(), 1);
    EXPECT_EQ(inside.Timestamps()->HasAudio(), 1);
    std::vector<std::string> lines = Logged(log);
    EXPECT_THAT(lines, Contains(Trace("Video Ori Width : 64\n")));
    EXPECT_THAT(lines, Contains(Trace("Video Ori Height: 48\n")));
}

// GetStreamInfo reports the channels of the delivered PCM, not those of the file. Remixing goes
// both ways: 3 channels go down to 2, 5 go up to 6, and 7 and 8 go down to 6, while 4 and 6 stay
// as they are.
TEST_F(OpenTest, AudioChannelCounts) {
    // Counts a host pipeline does not take are remixed; above 8 the track
    // cannot be delivered, and it is the only one.
    struct Case {
        int channels;
        int32_t result;
        int delivered;
    };
    const Case cases[] = {
        {3, MEDLOX_OK, 2},
        {4, MEDLOX_OK, 4},
        {5, MEDLOX_OK, 6},
        {6, MEDLOX_OK, 6},
        {7, MEDLOX_OK, 6},
        {8, MEDLOX_OK, 6},
        {9, MEDLOX_E_AUDIO_CHANNELS, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels");
        Prepared prepared = Prepare(ChannelsMedia(c.channels));
        ASSERT_EQ(prepared.nOpenResult, MEDLOX_OK);
        EXPECT_EQ(prepared.nCountResult, c.result);
        // With 9 channels the open succeeds and the probe fails, so there is no component to
        // describe and the 0 in that row is not compared.
        if (c.result == MEDLOX_OK) {
            StreamInfo info = UntouchedInfo();
            ASSERT_EQ(prepared.decoder->GetStreamInfo(0, &info), MEDLOX_OK);
            EXPECT_EQ(info.nType, 1);
            EXPECT_EQ(info.nChannels, c.delivered);
            EXPECT_EQ(info.nSampleRate, 8000);
        }
    }
}

// Both conditions are needed. The second row takes away the live flag and the third the ASF
// container, and either change alone ends the waiting.
TEST_F(OpenTest, OnlyALiveAsfSourceWaitsForAKeyFrame) {
    struct Case {
        const char* name;
        std::string path;
        bool live;
        int wait_for_key_frame;
    };
    const Case cases[] = {
        {"asf, live", AsfMedia(), true, 1},
        {"asf, not live", AsfMedia(), false, 0},
        {"mp4, live", AudioVideoAudioMedia(), true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecoderPtr decoder = Ready(c.path, c.live);
        EXPECT_EQ(Inside(decoder).Video().WaitsForKeyFrame(), c.wait_for_key_frame != 0);
    }
}

// Every row is opened as live, so Live is 1 throughout and only the container can account for a
// difference in IsFlv.
TEST_F(OpenTest, TimestampsKnowAnFlvSource) {
    struct Case {
        const char* name;
        std::string path;
        int is_flv;
    };
    const Case cases[] = {
        {"flv", FlvMedia(), 1},
        {"asf", AsfMedia(), 0},
        {"mp4", AudioVideoAudioMedia(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecoderPtr decoder = Ready(c.path, true);
        ASSERT_NE(Inside(decoder).Timestamps(), nullptr);
        EXPECT_EQ(Inside(decoder).Timestamps()->IsFlv(), c.is_flv);
        EXPECT_EQ(Inside(decoder).Timestamps()->Live(), 1);
    }
}

// Two components make 0 and 1 the valid numbers, so 2 is the first one past the end. The null
// pointer comes with the valid number 0, so the range check cannot be what refuses it.
TEST_F(OpenTest, GetStreamInfoChecksItsArguments) {
    DecoderPtr decoder = Ready(AudioVideoAudioMedia());
    struct Case {
        int32_t number;
        bool null_info;
        int32_t result;
    };
    const Case cases[] = {
        {-1, false, MEDLOX_E_STREAM_OUT_OF_RANGE},
        {2, false, MEDLOX_E_STREAM_OUT_OF_RANGE},  // the component count
        {0, true, MEDLOX_E_INVALID_ARGUMENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        StreamInfo info = UntouchedInfo();
        EXPECT_EQ(decoder->GetStreamInfo(c.number, c.null_info ? nullptr : &info), c.result);
        EXPECT_EQ(info.nType, kUntouched);
    }
}

// ---- Calls out of order ----------------------------------------------------------------

// A source stays open for the decoder's life: a second OpenUrl, or a second
// GetStreamCount, is refused and the first source plays on to its end.
TEST_F(OpenTest, SecondOpenOrProbeIsRefused) {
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
    // What an undisturbed decoder gives for the same file: its samples, and the offset found for
    // 0.5 s, which is 5,000,000 units of 100 ns. Every case below must match both.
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
        // The second OpenUrl names a different file. Had it replaced the source, the offset and
        // samples compared below would come from that file and not match.
        const int32_t result = c.second == Call::kOpenUrl
                                   ? decoder->OpenUrl(BFramesMp4().c_str(), false)
                                   : decoder->GetStreamCount(&second_count);
        EXPECT_EQ(result, MEDLOX_E_INVALID_ARGUMENT);
        EXPECT_EQ(second_count, -1);
        EXPECT_TRUE(LoggedAt(log.Entries(), "ERROR  ", c.logged));

        // Here the open was refused before any probe, so the first GetStreamCount runs only now.
        // Its success shows that the refusal did not harm the open source.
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
        // This must stop the test on a mismatch, because the loop below uses the same index for
        // both lists.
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
TEST_F(OpenTest, ProbeIsNotRepeatedAfterAFailedSetUp) {
    const std::string& subtitles_only = SubtitlesOnlyMkv();
    DecoderPtr decoder = Created();
    ASSERT_TRUE(decoder);
    ASSERT_EQ(decoder->OpenUrl(subtitles_only.c_str(), false), 0);
    int32_t count = -1;
    EXPECT_EQ(decoder->GetStreamCount(&count), MEDLOX_E_NO_AUDIO_OR_VIDEO);
    // Starts after the first failure, whose own log line is therefore not captured. If the message
    // about no valid audio or video appears from here on, the set-up must have run a second time.
    access_test::LogCapture log;
    EXPECT_EQ(decoder->GetStreamCount(&count), MEDLOX_E_INVALID_ARGUMENT);
    // Even a source that offered no component keeps the decoder occupied, so playing another file
    // takes a new decoder.
    EXPECT_EQ(decoder->OpenUrl(AvAvi().c_str(), false), MEDLOX_E_INVALID_ARGUMENT);
    const std::vector<access_test::LogEntry> entries = log.Entries();
    EXPECT_TRUE(LoggedAt(entries, "ERROR  ",
                         "CMedlox::GetStreamCount(): Streams Already Set Up! IOID[0]\r\n"));
    EXPECT_FALSE(LoggedAt(entries, "ERROR  ",
                          "CMedlox::GetStreamCount(): No Valid Audio or Video Found! IOID[0]\r\n"));
}

// ---- The film, not its cover --------------------------------------------------------

// Covers and thumbnails are stored as video streams of one attached picture.
constexpr size_t kFilmYV12 = kWidth * kHeight * 3 / 2;

// A cover counts as a video stream, so taking the first video stream would pick it in the MP4
// file, where it is stream 0. The MKV row has the cover at stream 2 instead.
TEST_F(OpenTest, TheFilmIsChosenOverItsCover) {
    const struct {
        const char* name;
        std::string path;
        int cover_index;
    } cases[] = {
        {"mp4, cover at stream 0", FilmMp4CoverFirst(), 0},
        {"mkv, cover attached", FilmMkvWithCover(), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DecoderPtr decoder = OpenSource(c.path);
        ASSERT_TRUE(decoder);
        const AVStream* cover = Inside(decoder).Source().Stream(c.cover_index);
        ASSERT_NE(cover, nullptr);
        // Checks the test file itself: without this flag on the stream, the rest would not show
        // that a cover was passed over.
        ASSERT_NE(cover->disposition & AV_DISPOSITION_ATTACHED_PIC, 0);
        StreamInfo info = {};
        // The lower container index gets number 0, so the film's number depends on whether it lies
        // before or after the sound.
        const int number =
            Inside(decoder).Video().Index() < Inside(decoder).Audio().Index() ? 0 : 1;
        ASSERT_EQ(decoder->GetStreamInfo(number, &info), 0);
        EXPECT_EQ(info.nType, 0);
        EXPECT_EQ(info.nWidth, kWidth);
        EXPECT_EQ(info.nHeight, kHeight);
        const std::vector<Record> video = OfStream(ReadToEnd(decoder.get()), number);
        // Ten pictures are the film's; a cover holds a single one.
        ASSERT_EQ(video.size(), 10u);
        for (const Record& picture : video) EXPECT_EQ(picture.dwLength, kFilmYV12);
    }
}

// A song whose cover cannot be decoded plays its sound; the cover is
// dropped with one log line.
TEST_F(OpenTest, ADamagedCoverLeavesTheSoundPlaying) {
    // The cover is dropped while the streams are set up, so the capture has to begin before
    // OpenSource.
    access_test::LogCapture log;
    DecoderPtr decoder = OpenSource(SongWithDamagedCover());
    ASSERT_TRUE(decoder);
    int count = 0;
    for (const std::string& text : log.Texts()) {
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix and leaves the rest of the line free.
        if (text.rfind("CMedlox::GetStreamCount(): Skip Attached Picture Stream Index[1]", 0) == 0)
            ++count;
    }
    EXPECT_EQ(count, 1);
    EXPECT_EQ(Inside(decoder).Video().Index(), -1);
    EXPECT_EQ(Inside(decoder).Video().Stream(), nullptr);
    StreamInfo info = {};
    ASSERT_EQ(decoder->GetStreamInfo(0, &info), 0);
    EXPECT_EQ(info.nType, 1);
    // The dropped cover takes no number: the sound is the only component, so 1 is already out of
    // range.
    EXPECT_EQ(decoder->GetStreamInfo(1, &info), MEDLOX_E_STREAM_OUT_OF_RANGE);
    const std::vector<Record> sound = OfStream(ReadToEnd(decoder.get()), 0);
    size_t bytes = 0;
    for (const Record& record : sound) bytes += record.dwLength;
    // 2 bytes times 8,000 samples times 1.8 s is 28,800 bytes, against 32,000 for the full 2 s.
    EXPECT_GT(bytes, 2u * 8000 * 18 / 10);  // nearly all of the 2 s of mono PCM
}

}  // namespace
