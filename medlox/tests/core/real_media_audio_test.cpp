// SPDX-License-Identifier: LGPL-2.1-or-later
// Sound as broadcasts and downloads carry it: the stereo mix by channel
// role in every 4- and 6-channel layout, counts a host pipeline does not
// take (remixed to stereo or 5.1), a track that changes its layout and rate
// mid-stream, and a stereo track picked while the mix is on.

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

constexpr int kRate = 8000;
constexpr int kFrames = 4000;  // half a second

std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    return samples;
}

std::string FileNameOf(std::string layout) {
    for (char& c : layout) {
        if (c == '(' || c == ')' || c == '.') c = '_';
    }
    return layout;
}

// A distinct level on every channel, the same in every frame.
std::vector<int16_t> DistinctLevels(int channels) {
    std::vector<int16_t> levels;
    for (int k = 0; k < channels; ++k)
        levels.push_back(static_cast<int16_t>((k % 2 ? -1 : 1) * (k + 1) * 1111 + k));
    return levels;
}

// Audio only: PCM in a WAV whose header names the layout.
const std::string& LayoutWav(const std::string& layout, int channels) {
    return core_test::MakeMedia(
        "real_" + FileNameOf(layout) + ".wav",
        {"-f", "s16le", "-ar", std::to_string(kRate), "-ch_layout", layout, "-i",
         InputFile("real_" + FileNameOf(layout) + ".raw",
                   RepeatFrames({DistinctLevels(channels)}, kFrames)),
         "-c:a", "pcm_s16le"});
}

// Video and audio: MOV keeps the layout of its PCM.
const std::string& LayoutMovWithVideo(const std::string& layout, int channels) {
    return core_test::MakeMedia(
        "real_video_" + FileNameOf(layout) + ".mov",
        {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=0.5", "-f", "s16le", "-ar",
         std::to_string(kRate), "-ch_layout", layout, "-i",
         InputFile("real_" + FileNameOf(layout) + ".raw",
                   RepeatFrames({DistinctLevels(channels)}, kFrames)),
         "-c:v", "mpeg4", "-c:a", "pcm_s16le"});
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

TEST(RealMediaAudio, StereoMixTakesEveryChannelByItsRole) {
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

TEST(RealMediaAudio, CountsAHostDoesNotTakeAreRemixed) {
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
TEST(RealMediaAudio, ATrackThatCannotBeUsedDoesNotStopTheOthers) {
    const std::string& seven_one = LayoutMovWithVideo("7.1", 8);
    const std::string& stereo_then_seven_one = core_test::MakeMedia(
        "real_stereo_then_71.mov", {"-i", LayoutMovWithVideo("stereo", 2), "-i", seven_one, "-map",
                                    "0:v", "-map", "0:a", "-map", "1:a", "-c", "copy"});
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

    const std::string& ten_then_stereo = core_test::MakeMedia(
        "real_10ch_then_stereo.mkv",
        {"-f", "lavfi", "-i", "sine=sample_rate=8000:duration=0.5", "-i", LayoutWav("stereo", 2),
         "-filter_complex",
         "[0:a]pan=10C|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0|c6=c0|c7=c0|c8=c0|c9=c0[ten]", "-map",
         "[ten]", "-map", "1:a", "-c:a", "pcm_s16le"});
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
const std::string& ChangingTs(const std::string& name,
                              const std::vector<std::pair<int, int>>& parts) {
    std::string concat = "concat:";
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = core_test::MakeMedia(
            name + "_part" + std::to_string(i) + ".ts",
            {"-f", "lavfi", "-i",
             "sine=frequency=440:sample_rate=" + std::to_string(parts[i].second) + ":duration=1",
             "-ac", std::to_string(parts[i].first), "-c:a", "ac3", "-output_ts_offset",
             std::to_string(i)});
        concat += (i ? "|" : "") + part;
    }
    return core_test::MakeMedia(name + ".ts", {"-i", concat, "-c", "copy"});
}

TEST(RealMediaAudio, ATrackKeepsItsLayoutAndRateWhenItsFramesChange) {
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
TEST(RealMediaAudio, AStereoTrackPickedWhileTheMixIsOnPlaysUnchanged) {
    const std::string& path = core_test::MakeMedia(
        "real_six_then_stereo.mkv", {"-i", LayoutWav("5.1", 6), "-i", LayoutWav("stereo", 2),
                                     "-map", "0:a", "-map", "1:a", "-c:a", "pcm_s16le"});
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
