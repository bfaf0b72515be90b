// SPDX-License-Identifier: LGPL-2.1-or-later
// Audio samples end to end from pcm_s16le sources made of known frames: the
// PCM as decoded, the quad and six-channel stereo downmix with its weights,
// shifts and clamp, packets larger than the old fixed output block, and the
// sample times.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "delivery_test_support.h"

namespace {

using namespace delivery_test;

// The stereo frames the mix makes of kQuadPattern and kSixPattern by
// channel role: (FL + BL) >> 1, (FR + BR) >> 1 for quad; FL + 10 * FC / 7 +
// (BL >> 1) and FR + 10 * FC / 7 + (BR >> 1), clamped, for 5.1, where FFmpeg
// hands out FL, FR, FC, LFE, BL, BR.
const std::vector<std::vector<int16_t>> kQuadStereo = {
    {200, 300}, {-1, -2}, {32767, 32767}, {-32768, -32768}};
const std::vector<std::vector<int16_t>> kSixStereo = {
    {3000, -1001}, {32767, 32767}, {-32768, -32768}, {-1, -5}};

TEST(AudioDecodeTest, SamplesCarryThePcmOfTheirPackets) {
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

}  // namespace
