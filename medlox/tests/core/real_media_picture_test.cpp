// SPDX-License-Identifier: LGPL-2.1-or-later
// Pictures of odd sizes end to end: 853x480 (16:9 at SD height) and a
// height of 361, in every output type, against the conversion formulas
// applied to FFmpeg's own decoding of the same file.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "convert/cpu_flags.h"
#include "delivery_test_support.h"
#include "reference.h"
#include "test_media.h"

namespace {

using namespace delivery_test;

struct Clip {
    const char* name;
    int width, height;
    const char* codec;
    const char* extension;
};

// rawvideo hands its planes over at the picture's own pitch, which the
// decoder brings to the converter's layout through swscale for an odd
// width; ffv1 decodes into FFmpeg's padded buffers, which reach the
// converter as they are.
const Clip kClips[] = {
    {"853x480 rawvideo", 853, 480, "rawvideo", "nut"},
    {"640x361 rawvideo", 640, 361, "rawvideo", "nut"},
    {"853x480 ffv1", 853, 480, "ffv1", "mkv"},
    {"641x361 ffv1", 641, 361, "ffv1", "mkv"},
};

std::string SizeText(const Clip& clip) {
    return std::to_string(clip.width) + "x" + std::to_string(clip.height);
}

const std::string& MakeClip(const Clip& clip) {
    const std::string size = SizeText(clip);
    return core_test::MakeMedia(
        "odd_" + size + "_" + clip.codec + "." + clip.extension,
        {"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=5:duration=0.6", "-pix_fmt",
         "yuv420p", "-c:v", clip.codec});
}

// FFmpeg's decoding of the clip: whole 4:2:0 pictures, chroma planes of
// ceil(W/2) x ceil(H/2), as the reference pictures of the formulas.
std::vector<ref::Picture> DecodedPictures(const Clip& clip, const std::string& path) {
    const std::string& raw = core_test::MakeMedia(
        "odd_" + SizeText(clip) + "_" + clip.codec + ".yuv",
        {"-i", path, "-fps_mode", "passthrough", "-pix_fmt", "yuv420p", "-f", "rawvideo"});
    std::ifstream file(raw, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    const int w = clip.width, h = clip.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
    const size_t picture_size = static_cast<size_t>(w) * h + 2 * static_cast<size_t>(cw) * ch;
    std::vector<ref::Picture> pictures;
    for (size_t at = 0; at + picture_size <= bytes.size(); at += picture_size) {
        ref::Picture picture(w, h, 0, 0, 0);
        const uint8_t* plane = bytes.data() + at;
        for (int r = 0; r < h; ++r, plane += w)
            std::copy(plane, plane + w, picture.y.begin() + r * picture.pitch);
        for (std::vector<uint8_t>* chroma : {&picture.u, &picture.v}) {
            for (int r = 0; r < ch; ++r, plane += cw) {
                std::copy(plane, plane + cw, chroma->begin() + r * (picture.pitch / 2));
            }
        }
        pictures.push_back(std::move(picture));
    }
    return pictures;
}

TEST(RealMediaPictureTest, OddSizesArriveInEveryOutputTypeAsTheFormulasGiveThem) {
    const VideoOutputType types[] = {VIDEO_OUTPUT_YV12,   VIDEO_OUTPUT_NV12,  VIDEO_OUTPUT_YUY2,
                                     VIDEO_OUTPUT_UYVY,   VIDEO_OUTPUT_RGB32, VIDEO_OUTPUT_RGB24,
                                     VIDEO_OUTPUT_RGB565, VIDEO_OUTPUT_RGB555};
    for (const Clip& clip : kClips) {
        SCOPED_TRACE(clip.name);
        const std::string& path = MakeClip(clip);
        const std::vector<ref::Picture> pictures = DecodedPictures(clip, path);
        ASSERT_EQ(pictures.size(), 3u);
        for (VideoOutputType type : types) {
            SCOPED_TRACE("output type " + std::to_string(type));
            DecoderPtr decoder = OpenSource(path);
            ASSERT_TRUE(decoder);
            StreamInfo info = {};
            ASSERT_EQ(decoder->GetStreamInfo(0, &info), MEDLOX_OK);
            EXPECT_EQ(info.nWidth, clip.width);
            EXPECT_EQ(info.nHeight, clip.height);
            decoder->StreamIoctl(STREAM_CMD_SET_OUTPUT_TYPE, static_cast<int32_t>(type), 0);
            const std::vector<Record> video = OfStream(ReadToEnd(decoder.get()), 0);
            ASSERT_EQ(video.size(), pictures.size());
            for (size_t k = 0; k < video.size(); ++k) {
                SCOPED_TRACE("picture " + std::to_string(k));
                EXPECT_EQ(static_cast<int64_t>(video[k].dwLength),
                          ref::SampleSize(type, info.nWidth, info.nHeight));
                const std::vector<uint8_t> want =
                    ref::OutputPicture(type, pictures[k], clip.width, clip.height, g_nCPUFlags);
                EXPECT_EQ(video[k].data.size(), want.size());
                if (video[k].data.size() != want.size()) continue;
                const auto diff = std::mismatch(want.begin(), want.end(), video[k].data.begin());
                EXPECT_TRUE(diff.first == want.end())
                    << "byte " << (diff.first - want.begin()) << " is " << int(*diff.second)
                    << ", not " << int(*diff.first);
            }
        }
    }
}

}  // namespace
