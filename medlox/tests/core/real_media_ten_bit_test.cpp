// SPDX-License-Identifier: LGPL-2.1-or-later
// 10-bit 4:2:0 files end to end: each sample holds the decoder's 10-bit
// pictures narrowed as min((v + 2) >> 2, 255), in every output type, and
// stays within 1 of what the ffmpeg tool makes of them with -pix_fmt yuv420p.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "convert/cpu_flags.h"
#include "convert/picture_adjust.h"
#include "delivery_test_support.h"
#include "reference.h"
#include "test_media.h"

namespace {

using namespace delivery_test;

// The tests here make short 10-bit clips, have the ffmpeg tool decode each one to raw bytes, and
// cut those bytes into reference pictures to set against the samples of the decoder under test.
// For the exact comparisons the tool's 10-bit words are first narrowed by a rounding step written
// out in the test itself, so the expected bytes do not depend on the decoder's own narrowing. The
// tolerance test leaves that step out and takes the tool's 8-bit output as it is.
struct Clip {
    const char* name;
    int width, height;
    std::vector<std::string> codec;
    const char* extension;
};

// HEVC Main 10 (lossy, so every low bit occurs) and rawvideo of an odd
// size, which FFmpeg hands over at the picture's own pitch.
const Clip kClips[] = {
    {"64x48 hevc", 64, 48, {"-c:v", "libx265", "-x265-params", "log-level=error"}, "mkv"},
    {"37x35 rawvideo", 37, 35, {"-c:v", "rawvideo"}, "nut"},
};

// Size and encoder name go into the file name, as in ten_bit_64x48_libx265, so the clips do not
// share a file. codec[1] is the encoder because each codec list starts with "-c:v".
std::string Stem(const Clip& clip) {
    return "ten_bit_" + std::to_string(clip.width) + "x" + std::to_string(clip.height) + "_" +
           clip.codec[1];
}

const std::string& MakeClip(const Clip& clip) {
    // The source runs at 5 pictures a second for 0.6 s, which gives 5 * 0.6 = 3 pictures, the
    // count the first test insists on.
    std::vector<std::string> args = {"-f",
                                     "lavfi",
                                     "-i",
                                     "testsrc=size=" + std::to_string(clip.width) + "x" +
                                         std::to_string(clip.height) + ":rate=5:duration=0.6",
                                     "-pix_fmt",
                                     "yuv420p10le"};
    args.insert(args.end(), clip.codec.begin(), clip.codec.end());
    return core_test::MakeMedia(Stem(clip) + "." + clip.extension, args);
}

// The ffmpeg tool's decoding of the clip as raw pictures in `pix_fmt`.
std::vector<uint8_t> Decoded(const Clip& clip, const std::string& path, const char* pix_fmt) {
    // The pixel format is part of the name, so the 10-bit and 8-bit decodings of one clip stay
    // apart. passthrough keeps the tool from repeating or dropping pictures to hold a steady rate,
    // which would upset the pairing with the decoder's samples.
    const std::string& raw = core_test::MakeMedia(
        Stem(clip) + "_" + pix_fmt + ".raw",
        {"-i", path, "-fps_mode", "passthrough", "-pix_fmt", pix_fmt, "-f", "rawvideo"});
    std::ifstream file(raw, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
}

// Tightly packed I420 pictures (Y, U, V) one after another, as a reference
// picture each.
std::vector<ref::Picture> Pictures(const Clip& clip, const std::vector<uint8_t>& i420) {
    // Chroma sizes round up, so an odd picture keeps its last column and row: 37x35 has chroma
    // planes of 19x18, and one picture takes 1295 + 2 * 342 = 1979 bytes.
    const int w = clip.width, h = clip.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
    const size_t size = static_cast<size_t>(w) * h + 2 * static_cast<size_t>(cw) * ch;
    std::vector<ref::Picture> pictures;
    // Only whole pictures are taken: a shorter rest is left out, and empty input gives no
    // pictures.
    for (size_t at = 0; at + size <= i420.size(); at += size) {
        ref::Picture picture(w, h, 0, 0, 0);
        const uint8_t* plane = i420.data() + at;
        // The source rows are packed while the picture's rows lie pitch bytes apart, so each row
        // is copied by itself.
        for (int r = 0; r < h; ++r, plane += w)
            std::copy(plane, plane + w, picture.y.begin() + r * picture.pitch);
        // plane already stands at the end of the luma and runs on from U into V, so the order of
        // this list has to match the order in the file.
        for (std::vector<uint8_t>* chroma : {&picture.u, &picture.v}) {
            for (int r = 0; r < ch; ++r, plane += cw)
                std::copy(plane, plane + cw, chroma->begin() + r * (picture.pitch / 2));
        }
        pictures.push_back(std::move(picture));
    }
    return pictures;
}

// The rounding rule applied to raw little-endian 10-bit words.
std::vector<uint8_t> Narrowed(const std::vector<uint8_t>& words) {
    std::vector<uint8_t> bytes(words.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The shift binds tighter than the or, so the second byte becomes the high part: FF 03
        // gives 1023.
        const int v = words[2 * i] | words[2 * i + 1] << 8;
        // Adding 2 rounds to the nearest value: 513 gives 515 >> 2 = 128, and 514 gives 516 >> 2 =
        // 129. The top needs the limit, as 1023 gives 1025 >> 2 = 256, which would wrap to 0 in a
        // byte.
        bytes[i] = static_cast<uint8_t>(std::min((v + 2) >> 2, 255));
    }
    return bytes;
}

// Type and brightness are set before the first read, so they hold from the first sample on. A
// source that does not open gives an empty result, which the callers' count checks then report.
std::vector<Record> Samples(const std::string& path, VideoOutputType type, int brightness = 0) {
    DecoderPtr decoder = OpenSource(path);
    if (!decoder) return {};
    decoder->StreamIoctl(STREAM_CMD_SET_OUTPUT_TYPE, static_cast<int32_t>(type), 0);
    if (brightness != 0) decoder->SetPictureAdjust(ADJUST_BRIGHTNESS, brightness);
    return OfStream(ReadToEnd(decoder.get()), 0);
}

void ExpectBytes(const std::vector<uint8_t>& want, const std::vector<uint8_t>& got) {
    // This has to come first, because std::mismatch walks got over the whole length of want. A
    // failure leaves only this function; the caller goes on with its next picture.
    ASSERT_EQ(got.size(), want.size());
    const auto diff = std::mismatch(want.begin(), want.end(), got.begin());
    // The message is built only on failure, so the iterators are not dereferenced when they stand
    // at the end.
    EXPECT_TRUE(diff.first == want.end()) << "byte " << (diff.first - want.begin()) << " is "
                                          << int(*diff.second) << ", not " << int(*diff.first);
}

TEST(RealMediaTenBitTest, SamplesHoldTheNarrowedPicturesInEveryOutputType) {
    const VideoOutputType types[] = {VIDEO_OUTPUT_YV12,   VIDEO_OUTPUT_NV12,  VIDEO_OUTPUT_YUY2,
                                     VIDEO_OUTPUT_UYVY,   VIDEO_OUTPUT_RGB32, VIDEO_OUTPUT_RGB24,
                                     VIDEO_OUTPUT_RGB565, VIDEO_OUTPUT_RGB555};
    for (const Clip& clip : kClips) {
        SCOPED_TRACE(clip.name);
        const std::string& path = MakeClip(clip);
        const std::vector<ref::Picture> pictures =
            Pictures(clip, Narrowed(Decoded(clip, path, "yuv420p10le")));
        // The fixed count keeps the test from passing with nothing compared when both sides come
        // out empty.
        ASSERT_EQ(pictures.size(), 3u);
        for (VideoOutputType type : types) {
            SCOPED_TRACE("output type " + std::to_string(type));
            const std::vector<Record> video = Samples(path, type);
            ASSERT_EQ(video.size(), pictures.size());
            for (size_t k = 0; k < video.size(); ++k) {
                SCOPED_TRACE("picture " + std::to_string(k));
                ExpectBytes(
                    ref::OutputPicture(type, pictures[k], clip.width, clip.height, g_nCPUFlags),
                    video[k].data);
            }
        }
    }
}

TEST(RealMediaTenBitTest, YV12IsWithinOneOfTheFFmpegToolsEightBitPictures) {
    for (const Clip& clip : kClips) {
        SCOPED_TRACE(clip.name);
        const std::string& path = MakeClip(clip);
        const std::vector<ref::Picture> tool = Pictures(clip, Decoded(clip, path, "yuv420p"));
        const std::vector<Record> video = Samples(path, VIDEO_OUTPUT_YV12);
        ASSERT_EQ(video.size(), tool.size());
        for (size_t k = 0; k < video.size(); ++k) {
            const std::vector<uint8_t> want =
                ref::OutputPicture(VIDEO_OUTPUT_YV12, tool[k], clip.width, clip.height, 0);
            ASSERT_EQ(video[k].data.size(), want.size());
            int largest = 0;
            for (size_t i = 0; i < want.size(); ++i) {
                // Bytes widen to int before the subtraction, so 100 - 101 is -1 and counts as a
                // difference of 1, not 255.
                largest = std::max(largest, std::abs(want[i] - video[k].data[i]));
            }
            EXPECT_LE(largest, 1) << "picture " << k;
        }
    }
}

// With a picture adjustment the narrowed planes are adjusted as 8-bit
// planes are.
TEST(RealMediaTenBitTest, AdjustmentMapsTheNarrowedPlanes) {
    // The size must be even on both sides, because the chroma size below is taken as luma / 4:
    // 3072 / 4 = 768 = 32 * 24. For 37x35 this would give 323 instead of 342.
    const Clip& clip = kClips[0];
    const std::string& path = MakeClip(clip);
    const std::vector<ref::Picture> pictures =
        Pictures(clip, Narrowed(Decoded(clip, path, "yuv420p10le")));
    const std::vector<Record> video = Samples(path, VIDEO_OUTPUT_YV12, 40);
    ASSERT_EQ(video.size(), pictures.size());
    // A second adjustment object with the same setting works on the expected 8-bit planes in
    // place, so the test compares against the adjustment code itself and not against fixed
    // numbers.
    CPictureAdjust adjust;
    adjust.SetValue(ADJUST_BRIGHTNESS, 40);
    const size_t luma = static_cast<size_t>(clip.width) * clip.height, chroma = luma / 4;
    for (size_t k = 0; k < video.size(); ++k) {
        std::vector<uint8_t> want =
            ref::OutputPicture(VIDEO_OUTPUT_YV12, pictures[k], clip.width, clip.height, 0);
        adjust.Apply(want.data(), static_cast<int32_t>(luma), want.data() + luma,
                     static_cast<int32_t>(chroma), want.data() + luma + chroma,
                     static_cast<int32_t>(chroma));
        SCOPED_TRACE("picture " + std::to_string(k));
        ExpectBytes(want, video[k].data);
    }
}

}  // namespace
