// SPDX-License-Identifier: LGPL-2.1-or-later
// The audio stage (AudioPath) end to end: the PCM as decoded from packets
// of known frames, the stereo mix by channel role with its weights, shifts
// and clamp in every 4- and 6-channel layout, counts a host pipeline does
// not take (remixed to stereo or 5.1), a track that cannot be used, one
// that changes its layout and rate mid-stream, and a stereo track picked
// while the mix is on.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "access_test_support.h"
#include "child_process.h"
#include "delivery_test_support.h"
#include "temp_dir.h"
#include "test_media.h"

namespace {

using namespace delivery_test;

constexpr int kRate = kLayoutRate;
constexpr int kFrames = kLayoutFrames;

std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    return samples;
}

// The ffmpeg tool's own remix of a source's first audio track.
std::vector<int16_t> RemixedByFFmpeg(const std::string& path, const std::string& layout) {
    test_support::TempDir dir;
    std::string out = dir / "remixed.raw";
    std::string output;
    int status =
        test_support::RunProgram("/usr/bin/ffmpeg",
                                 {"-nostdin", "-loglevel", "error", "-y", "-i", path, "-map",
                                  "0:a:0", "-ch_layout", layout, "-f", "s16le", out},
                                 {}, &output);
    EXPECT_EQ(status, 0) << output;
    std::string bytes = test_support::ReadFile(out);
    return Samples(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

int16_t Clamp(int value) {
    return static_cast<int16_t>(value < -32768 ? -32768 : value > 32767 ? 32767 : value);
}

// ---- Packets of known frames ----------------------------------------------------------------

// The stereo frames the mix makes of kQuadPattern and kSixPattern by
// channel role: (FL + BL) >> 1, (FR + BR) >> 1 for quad; FL + 10 * FC / 7 +
// (BL >> 1) and FR + 10 * FC / 7 + (BR >> 1), clamped, for 5.1, where FFmpeg
// hands out FL, FR, FC, LFE, BL, BR.
const std::vector<std::vector<int16_t>> kQuadStereo = {
    {200, 300}, {-1, -2}, {32767, 32767}, {-32768, -32768}};
const std::vector<std::vector<int16_t>> kSixStereo = {
    {3000, -1001}, {32767, 32767}, {-32768, -32768}, {-1, -5}};

TEST(AudioPathTest, SamplesCarryThePcmOfTheirPackets) {
    const struct {
        const char* name;
        const std::string& path;
        bool describe;  // GetStreamInfo before decoding, as a host does
        bool stereo;    // STREAM_CMD_RESAMPLE_STEREO_AUDIO
        std::vector<uint8_t> expected;
        std::vector<uint32_t> lengths;  // per sample; empty: not checked
    } cases[] = {
        {"six channels as decoded, 240,000 bytes in one sample",
         SixNut(),
         true,
         false,
         RepeatFrames(kSixPattern, kSixFrames),
         {240000, 48000}},
        {"six channels to stereo",
         SixNut(),
         true,
         true,
         RepeatFrames(kSixStereo, kSixFrames),
         {80000, 16000}},
        {"four channels to stereo",
         QuadWav(),
         true,
         true,
         RepeatFrames(kQuadStereo, kQuadFrames),
         {}},
        // The bytes per sample are still unknown: the PCM goes out unchanged.
        {"stereo asked before GetStreamInfo",
         SixNut(),
         false,
         true,
         RepeatFrames(kSixPattern, kSixFrames),
         {240000, 48000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DecoderPtr decoder = OpenSource(c.path, c.describe);
        ASSERT_TRUE(decoder);
        if (c.stereo) {
            EXPECT_EQ(decoder->StreamIoctl(STREAM_CMD_RESAMPLE_STEREO_AUDIO, 1, 0), 0);
        }
        std::vector<Record> records = ReadToEnd(decoder.get());
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.back().nResult, records.back().status);
        records.pop_back();

        EXPECT_EQ(Concatenate(records), c.expected);
        if (!c.lengths.empty()) {
            std::vector<uint32_t> lengths;
            for (const Record& record : records) lengths.push_back(record.dwLength);
            EXPECT_EQ(lengths, c.lengths);
        }
        // Each sample starts where the frames before it end (8,000 frames
        // per second, 1,250 units of 100 ns each).
        const size_t output_frame_bytes =
            c.expected.size() / (c.path == SixNut() ? kSixFrames : kQuadFrames);
        int64_t frames_before = 0;
        for (const Record& record : records) {
            EXPECT_EQ(record.status, 0);
            EXPECT_EQ(record.wStreamNum, 0);
            EXPECT_EQ(record.dwFlags, SAMPLE_FLAGS_BASE);
            EXPECT_EQ(record.stime, frames_before * 1250);
            const int64_t frames = record.dwLength / output_frame_bytes;
            EXPECT_EQ(record.duration, frames * 1250);
            frames_before += frames;
        }
    }
}

// ---- Channel layouts, counts and tracks ---------------------------------------------------------

TEST(AudioPathTest, StereoMixTakesEveryChannelByItsRole) {
    // Positions in FFmpeg's order of the front pair, the centre and the
    // surround pair; -1 where the layout has none. LFE is never mixed.
    struct Case {
        const char* layout;
        int channels;
        int front_left, front_right, centre, surround_left, surround_right;
    };
    const Case cases[] = {
        {"5.1", 6, 0, 1, 2, 4, 5},        // FL FR FC LFE BL BR
        {"5.1(side)", 6, 0, 1, 2, 4, 5},  // FL FR FC LFE SL SR
        {"6.0", 6, 0, 1, 2, 4, 5},        // FL FR FC BC SL SR: the side pair
        {"hexagonal", 6, 0, 1, 2, 3, 4},  // FL FR FC BL BR BC: the back pair
        {"quad", 4, 0, 1, -1, 2, 3},      // FL FR BL BR
        {"4.0", 4, 0, 1, 2, 3, 3},        // FL FR FC BC: the back centre on both sides
        {"3.1", 4, 0, 1, 2, -1, -1},      // FL FR FC LFE
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        const std::vector<int16_t> in = DistinctLevels(c.channels);
        auto at = [&](int position) {
            return position >= 0 ? int{in[static_cast<size_t>(position)]} : 0;
        };
        int16_t left = 0;
        int16_t right = 0;
        if (c.centre >= 0) {
            const int centre = 10 * at(c.centre) / 7;
            left = Clamp(at(c.front_left) + centre + (at(c.surround_left) >> 1));
            right = Clamp(at(c.front_right) + centre + (at(c.surround_right) >> 1));
        } else {
            left = static_cast<int16_t>((at(c.front_left) + at(c.surround_left)) >> 1);
            right = static_cast<int16_t>((at(c.front_right) + at(c.surround_right)) >> 1);
        }

        const std::string& path = LayoutWav(c.layout, c.channels);
        DecoderPtr decoder = OpenSource(path);
        ASSERT_TRUE(decoder);
        StreamInfo info = {};
        ASSERT_EQ(decoder->GetStreamInfo(0, &info), MEDLOX_OK);
        EXPECT_EQ(info.nChannels, c.channels);
        // Without the mix the PCM keeps FFmpeg's order.
        EXPECT_EQ(Samples(Concatenate(OfStream(ReadToEnd(decoder.get()), 0))),
                  Samples(RepeatFrames({in}, kFrames)));

        decoder = OpenSource(path);
        ASSERT_TRUE(decoder);
        decoder->StreamIoctl(STREAM_CMD_RESAMPLE_STEREO_AUDIO, 1, 0);
        EXPECT_EQ(Samples(Concatenate(OfStream(ReadToEnd(decoder.get()), 0))),
                  Samples(RepeatFrames({{left, right}}, kFrames)));
    }
}

TEST(AudioPathTest, CountsAHostDoesNotTakeAreRemixed) {
    struct Case {
        const char* layout;
        int channels;
        int delivered;
        const char* delivered_layout;  // as the ffmpeg tool names it
    };
    const Case cases[] = {
        {"2.1", 3, 2, "stereo"},          {"3.0", 3, 2, "stereo"},    {"5.0", 5, 6, "5.1"},
        {"5.0(side)", 5, 6, "5.1(side)"}, {"6.1", 7, 6, "5.1(side)"}, {"7.1", 8, 6, "5.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        const std::string& path = LayoutMovWithVideo(c.layout, c.channels);
        access_test::LogCapture log;
        DecoderPtr decoder = OpenSource(path);
        ASSERT_TRUE(decoder);
        EXPECT_TRUE(Logged(log.Texts(), "Audio: " + std::to_string(c.channels) +
                                            " Channels Delivered As " +
                                            std::to_string(c.delivered) + "\r\n"));
        StreamInfo info = {};
        ASSERT_EQ(decoder->GetStreamInfo(1, &info), MEDLOX_OK);  // video is stream 0 in the file
        EXPECT_EQ(info.nType, 1);
        EXPECT_EQ(info.nChannels, c.delivered);
        EXPECT_EQ(info.nSampleRate, kRate);

        std::vector<Record> records = ReadToEnd(decoder.get());
        std::vector<Record> audio = OfStream(records, 1);
        const std::vector<int16_t> pcm = Samples(Concatenate(audio));
        const std::vector<int16_t> expected = RemixedByFFmpeg(path, c.delivered_layout);
        ASSERT_EQ(pcm.size(), expected.size());
        for (size_t i = 0; i < pcm.size(); ++i) {
            ASSERT_NEAR(pcm[i], expected[i], 1) << "sample " << i;
        }
    }
}

// A stereo film with a 7.1 second track, and one whose first track has more
// channels than any host takes: both open, and the usable tracks play.
TEST(AudioPathTest, ATrackThatCannotBeUsedDoesNotStopTheOthers) {
    const std::string& stereo_then_seven_one = StereoThenSevenOneMov();
    DecoderPtr decoder = OpenSource(stereo_then_seven_one);
    ASSERT_TRUE(decoder);
    int32_t count = 0;
    decoder->GetAudioCount(&count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(decoder->SetAudioIndex(1), 1);
    StreamInfo info = {};
    ASSERT_EQ(decoder->GetStreamInfo(1, &info), MEDLOX_OK);
    EXPECT_EQ(info.nType, 1);
    EXPECT_EQ(info.nChannels, 6);
    std::vector<Record> audio = OfStream(ReadToEnd(decoder.get()), 1);
    EXPECT_EQ(Concatenate(audio).size(), static_cast<size_t>(kFrames) * 6 * 2);

    const std::string& ten_then_stereo = TenChannelsThenStereoMkv();
    access_test::LogCapture log;
    decoder = OpenSource(ten_then_stereo);
    ASSERT_TRUE(decoder);
    EXPECT_TRUE(Logged(log.Texts(), "Audio: Channels == 10\n"));
    decoder->GetAudioCount(&count);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(decoder->GetStreamInfo(0, &info), MEDLOX_OK);
    EXPECT_EQ(info.nChannels, 2);
    EXPECT_EQ(Samples(Concatenate(OfStream(ReadToEnd(decoder.get()), 0))),
              Samples(RepeatFrames({DistinctLevels(2)}, kFrames)));
}

// One transport stream whose AC-3 track goes stereo 48 kHz, 5.1, stereo,
// then 44.1 and 32 kHz, each part one second; and one that starts in 5.1.
TEST(AudioPathTest, ATrackKeepsItsLayoutAndRateWhenItsFramesChange) {
    struct Case {
        const char* name;
        const std::string& path;
        bool stereo_mix;
        int changes;  // format changes the log reports
    };
    const std::string& from_stereo = ChangingTs(
        "real_changing_stereo", {{2, 48000}, {6, 48000}, {2, 48000}, {2, 44100}, {2, 32000}});
    const std::string& from_six =
        ChangingTs("real_changing_six", {{6, 48000}, {2, 48000}, {6, 44100}, {6, 32000}});
    const Case cases[] = {
        {"from stereo", from_stereo, false, 4},
        {"from stereo, mix asked", from_stereo, true, 4},
        {"from 5.1", from_six, false, 3},
        {"from 5.1, mixed to stereo", from_six, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        access_test::LogCapture log;
        DecoderPtr decoder = OpenSource(c.path);
        ASSERT_TRUE(decoder);
        StreamInfo info = {};
        ASSERT_EQ(decoder->GetStreamInfo(0, &info), MEDLOX_OK);
        if (c.stereo_mix) decoder->StreamIoctl(STREAM_CMD_RESAMPLE_STEREO_AUDIO, 1, 0);
        const bool mixed = c.stereo_mix && info.nChannels > 2;
        const int channels = mixed ? 2 : info.nChannels;

        std::vector<Record> audio = OfStream(ReadToEnd(decoder.get()), 0);
        ASSERT_FALSE(audio.empty());
        int64_t played = 0;  // 100 ns, from the packets' own durations
        for (const Record& record : audio) played += record.duration;
        const double frames = static_cast<double>(Concatenate(audio).size()) / (2.0 * channels);
        const double seconds = frames / info.nSampleRate;
        EXPECT_NEAR(seconds, static_cast<double>(played) / 1e7, 0.03)
            << frames << " frames at " << info.nSampleRate << " Hz in " << channels << " channels";

        int changes = 0;
        for (const std::string& text : log.Texts()) {
            if (text.rfind("Audio Format Changed: ", 0) == 0) ++changes;
        }
        EXPECT_EQ(changes, c.changes);
    }
}

// The mix stays asked for; a track of two channels goes out as it is.
TEST(AudioPathTest, AStereoTrackPickedWhileTheMixIsOnPlaysUnchanged) {
    const std::string& path = SixThenStereoMkv();
    DecoderPtr decoder = OpenSource(path);
    ASSERT_TRUE(decoder);
    decoder->StreamIoctl(STREAM_CMD_RESAMPLE_STEREO_AUDIO, 1, 0);
    decoder->SetAudioIndex(1);
    StreamInfo info = {};
    ASSERT_EQ(decoder->GetStreamInfo(0, &info), MEDLOX_OK);
    EXPECT_EQ(info.nChannels, 2);
    EXPECT_EQ(Samples(Concatenate(OfStream(ReadToEnd(decoder.get()), 0))),
              Samples(RepeatFrames({DistinctLevels(2)}, kFrames)));
}

}  // namespace
