// SPDX-License-Identifier: LGPL-2.1-or-later
// Video samples end to end: lossless pictures in each output format against
// the converter's result for the known planes, sources that are not 8-bit
// 4:2:0 against FFmpeg's own conversion, every picture of a stream with
// B-frames, and the picture adjustment.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/picture_adjust.h"
#include "delivery_test_support.h"
#include "test_media.h"

extern "C" {
#include <libavutil/error.h>
}

namespace {

using namespace delivery_test;

TEST(VideoDecodeTest, LosslessPicturesMatchTheConverterInEveryOutputType) {
    const VideoOutputType types[] = {VIDEO_OUTPUT_YV12, VIDEO_OUTPUT_RGB32, VIDEO_OUTPUT_RGB565,
                                     VIDEO_OUTPUT_YUY2};
    for (VideoOutputType type : types) {
        SCOPED_TRACE("output type " + std::to_string(type));
        DecoderPtr decoder = OpenSource(AvAvi());
        ASSERT_TRUE(decoder);
        EXPECT_EQ(decoder->StreamIoctl(STREAM_CMD_SET_OUTPUT_TYPE, static_cast<int32_t>(type), 0),
                  0);
        std::vector<Record> video = OfStream(ReadToEnd(decoder.get()), 0);
        ASSERT_EQ(video.size(), static_cast<size_t>(kAvPictures));
        for (int k = 0; k < kAvPictures; ++k) {
            EXPECT_EQ(video[k].data, Convert(KnownI420(k), type)) << "picture " << k;
        }
    }
    // YV12 spelled out, without the converter: Y, then V, then U.
    EXPECT_EQ(Convert(KnownI420(3), VIDEO_OUTPUT_YV12), KnownYV12(3));
}

// The converter reads 8-bit 4:2:0 planes only; other pictures go through
// swscale first. (Full-range pictures, yuvj420p among them, are brought to
// limited range: real_media_colour_test.cpp.)
TEST(VideoDecodeTest, PicturesOfOtherLayoutsArriveAsFFmpegConvertsThem) {
    const struct {
        const char* name;
        const std::string& path;
        std::vector<uint8_t> (*known)(
            int);  // the exact 4:2:0 picture, when the source is made of known bytes
    } cases[] = {
        {"yuv422p", Yuv422Nut(), Yuv422AsYV12},
        {"yuv420p10le", Yuv420P10Nut(), KnownYV12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ReferencePicture> reference = DecodeWithFFmpeg(c.path);
        ASSERT_EQ(reference.size(), 3u);
        DecoderPtr decoder = OpenSource(c.path);
        ASSERT_TRUE(decoder);
        std::vector<Record> video = OfStream(ReadToEnd(decoder.get()), 0);
        ASSERT_EQ(video.size(), reference.size());
        for (size_t k = 0; k < video.size(); ++k) {
            EXPECT_EQ(video[k].data, reference[k].yv12) << "picture " << k;
            if (c.known != nullptr) {
                EXPECT_EQ(video[k].data, c.known(static_cast<int>(k))) << "picture " << k;
            }
        }
    }
}

// The decoder holds pictures back for reordering; the last ones come out
// only when it is drained at the end of the source.
TEST(VideoDecodeTest, EveryPictureOfAStreamWithBFramesIsDelivered) {
    std::vector<ReferencePicture> reference = DecodeWithFFmpeg(BFramesMp4());
    ASSERT_EQ(reference.size(), 25u);
    DecoderPtr decoder = OpenSource(BFramesMp4());
    ASSERT_TRUE(decoder);
    std::vector<Record> records = ReadToEnd(decoder.get());
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().status, AVERROR_EOF);
    EXPECT_EQ(records.back().dwLength, 0u);

    std::vector<Record> video = OfStream(records, 0);
    EXPECT_EQ(video.size() + 1, records.size());
    ASSERT_EQ(video.size(), reference.size());
    for (size_t k = 0; k < video.size(); ++k) {
        SCOPED_TRACE("picture " + std::to_string(k));
        EXPECT_EQ(video[k].data, reference[k].yv12);
        EXPECT_EQ(video[k].dwFlags,
                  SAMPLE_FLAGS_BASE | (reference[k].key ? SAMPLE_FLAG_VIDEO_KEY : 0u));
        if (k > 0) {
            EXPECT_GT(video[k].stime, video[k - 1].stime);
        }
    }
}

// Adjustment works on copies sized by the video height that GetStreamInfo
// reports; before that height is known the pictures go out unadjusted.
TEST(VideoDecodeTest, PictureAdjustmentNeedsTheVideoHeight) {
    const struct {
        const char* name;
        bool describe;
        bool adjusted;
    } cases[] = {
        {"after GetStreamInfo", true, true},
        {"before GetStreamInfo", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DecoderPtr decoder = OpenSource(AvAvi(), c.describe);
        ASSERT_TRUE(decoder);
        decoder->SetPictureAdjust(ADJUST_BRIGHTNESS, 30);
        decoder->SetPictureAdjust(ADJUST_SATURATION, -40);
        std::vector<Record> video = OfStream(ReadToEnd(decoder.get()), 0);
        ASSERT_EQ(video.size(), static_cast<size_t>(kAvPictures));
        for (int k = 0; k < kAvPictures; ++k) {
            std::vector<uint8_t> expected = KnownYV12(k);
            if (c.adjusted) {
                CPictureAdjust adjust;
                adjust.SetValue(ADJUST_BRIGHTNESS, 30);
                adjust.SetValue(ADJUST_SATURATION, -40);
                uint8_t* v = expected.data() + kLumaSize;
                adjust.Apply(expected.data(), kLumaSize, v, kChromaSize, v + kChromaSize,
                             kChromaSize);
            }
            EXPECT_EQ(video[k].data, expected) << "picture " << k;
        }
    }
}

}  // namespace

namespace {

// The packed and RGB blitters read the chroma planes at half the luma
// pitch. A picture laid out otherwise (a 4:4:4 source brought to 4:2:0, a
// raw picture of odd width) must reach them as the same picture, not as
// shifted rows: its RGB32 output equals that of the same 4:2:0 picture
// stored plainly.
TEST(VideoDecodeTest, PicturesWhoseChromaPitchIsNotHalfTheLumaPitchConvertAsTheSamePicture) {
    const struct {
        const char* name;
        const char* size;
        const char* source_format;
    } cases[] = {
        {"4:4:4", "160x120", "yuv444p"},
        {"4:2:0 of odd width", "71x48", "yuv420p"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = std::string("testsrc2=size=") + c.size + ":rate=10:duration=0.3";
        const std::string tag = std::string(c.source_format) + "_" + c.size;
        const std::string& source = core_test::MakeMedia(
            "pitch_" + tag + ".nut",
            {"-f", "lavfi", "-i", input, "-pix_fmt", c.source_format, "-c:v", "rawvideo"});
        const std::string& plain = core_test::MakeMedia(
            "pitch_" + tag + "_plain.nut",
            {"-i", source, "-pix_fmt", "yuv420p", "-sws_flags", "bicubic", "-c:v", "rawvideo"});
        std::vector<std::vector<uint8_t>> outputs;
        for (const std::string& path : {source, plain}) {
            DecoderPtr decoder = OpenSource(path);
            ASSERT_TRUE(decoder);
            decoder->StreamIoctl(STREAM_CMD_SET_OUTPUT_TYPE, VIDEO_OUTPUT_RGB32, 0);
            outputs.push_back(Concatenate(OfStream(ReadToEnd(decoder.get()), 0)));
        }
        ASSERT_FALSE(outputs[0].empty());
        EXPECT_TRUE(outputs[0] == outputs[1]);
    }
}

}  // namespace
