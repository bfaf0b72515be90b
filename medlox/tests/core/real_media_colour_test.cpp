// SPDX-License-Identifier: LGPL-2.1-or-later
// Pictures tagged BT.601, BT.709 or nothing, in limited and full range, end
// to end against the ffmpeg tool's own conversion of the same file with the
// matrix and range written out.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "delivery_test_support.h"
#include "reference.h"
#include "test_media.h"

namespace {

using namespace delivery_test;

struct ColourClip {
    const char* name;
    const char* file;
    int width, height;
    // ffmpeg's encoding arguments after the source.
    std::vector<std::string> encode;
    // The matrix and range ffmpeg is told to read it with.
    const char* matrix;
    const char* range;
    // What ffmpeg does first: 4:2:2 to 4:2:0, as the decoder does.
    const char* first = "";
};

const std::vector<std::string> kTagged601 = {"-color_primaries", "smpte170m",   "-color_trc",
                                             "smpte170m",        "-colorspace", "smpte170m"};
const std::vector<std::string> kTagged709 = {"-color_primaries", "bt709", "-color_trc", "bt709",
                                             "-colorspace",      "bt709"};

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<std::string> kH264 = {"-c:v",     "libx264",  "-preset",
                                        "veryfast", "-pix_fmt", "yuv420p"};
const std::vector<std::string> kH264Full = {"-c:v",     "libx264",  "-preset",
                                            "veryfast", "-pix_fmt", "yuvj420p"};

// Limited-range clips, RGB outputs only.
const ColourClip kLimitedClips[] = {
    {"BT.601 SD", "colour_601_sd.mp4", 720, 576, Join(kH264, kTagged601), "bt601", "tv"},
    {"BT.709 SD", "colour_709_sd.mp4", 720, 576, Join(kH264, kTagged709), "bt709", "tv"},
    {"BT.470BG HD", "colour_470bg_hd.mp4", 1280, 720, Join(kH264, {"-colorspace", "bt470bg"}),
     "bt601", "tv"},
    {"BT.709 HD", "colour_709_hd.mp4", 1920, 1080, Join(kH264, kTagged709), "bt709", "tv"},
    {"untagged HD", "colour_untagged_hd.mp4", 1280, 720, kH264, "bt601", "tv"},
};

// Full-range clips, every output type.
const ColourClip kFullClips[] = {
    {"yuvj420p h264", "colour_full_h264.mp4", 640, 360, kH264Full, "bt601", "pc"},
    {"yuvj420p mjpeg",
     "colour_full_mjpeg.avi",
     640,
     360,
     {"-c:v", "mjpeg", "-q:v", "3", "-pix_fmt", "yuvj420p"},
     "bt601",
     "pc"},
    {"yuv420p tagged full range (vp9)",
     "colour_full_vp9.webm",
     640,
     360,
     {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-pix_fmt", "yuv420p",
      "-color_range", "pc"},
     "bt601",
     "pc"},
    {"yuvj420p BT.709 HD", "colour_full_709_hd.mp4", 1280, 720, Join(kH264Full, kTagged709),
     "bt709", "pc"},
    {"yuvj422p mjpeg (through swscale)",
     "colour_full_422_mjpeg.avi",
     640,
     360,
     {"-c:v", "mjpeg", "-q:v", "3", "-pix_fmt", "yuvj422p"},
     "bt601",
     "pc",
     "format=yuvj420p,"},
};

constexpr int kPictures = 2;
// The test pattern's colours are mostly saturated, where levels and
// matrices clamp alike; softened, most pixels lie in between.
const std::string kMidTones = "eq=contrast=0.7:saturation=0.8";

const std::string& MakeClip(const ColourClip& clip) {
    const std::string size = std::to_string(clip.width) + "x" + std::to_string(clip.height);
    return core_test::MakeMedia(
        clip.file, Join({"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=10," + kMidTones,
                         "-frames:v", std::to_string(kPictures)},
                        clip.encode));
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The ffmpeg tool's pictures of the clip in `pix_fmt`, read with the clip's
// matrix and range (and written in limited range for YUV).
std::vector<uint8_t> FFmpegPictures(const ColourClip& clip, const std::string& pix_fmt) {
    std::string scale = std::string(clip.first) + "scale=in_color_matrix=" + clip.matrix +
                        ":in_range=" + clip.range;
    if (pix_fmt == "yuv420p") scale += ":out_range=tv";
    return ReadFile(core_test::MakeMedia(
        std::string(clip.file) + "." + pix_fmt,
        {"-i", MakeClip(clip), "-vf", scale, "-pix_fmt", pix_fmt, "-f", "rawvideo"}));
}

std::vector<Record> DecodeAs(const std::string& path, VideoOutputType type) {
    DecoderPtr decoder = OpenSource(path);
    if (!decoder) return {};
    decoder->StreamIoctl(STREAM_CMD_SET_OUTPUT_TYPE, static_cast<int32_t>(type), 0);
    return OfStream(ReadToEnd(decoder.get()), 0);
}

// Differences of the bytes that carry a value (`values(i)`), over all of a
// clip's pictures.
struct Difference {
    double sum = 0;
    int max = 0;
    size_t count = 0;
    double Mean() const { return count ? sum / count : 0; }
    void Add(int ours, int theirs) {
        const int d = std::abs(ours - theirs);
        sum += d;
        max = std::max(max, d);
        ++count;
    }
};

void Report(const ColourClip& clip, const char* what, const Difference& d) {
    printf("%-34s %-7s against ffmpeg: mean %.2f, max %d\n", clip.name, what, d.Mean(), d.max);
}

// Our pictures of `type`, each as the bytes ffmpeg's picture of the same
// size gives in `pix_fmt` (with `bytes` bytes a pixel), compared by `add`.
template <class Compare>
Difference CompareAll(const ColourClip& clip, VideoOutputType type, const std::string& pix_fmt,
                      size_t theirs_size, Compare compare) {
    Difference d;
    const std::vector<uint8_t> theirs = FFmpegPictures(clip, pix_fmt);
    const std::vector<Record> ours = DecodeAs(MakeClip(clip), type);
    EXPECT_EQ(ours.size(), static_cast<size_t>(kPictures));
    EXPECT_EQ(theirs.size(), kPictures * theirs_size);
    for (size_t k = 0; k < ours.size() && (k + 1) * theirs_size <= theirs.size(); ++k) {
        compare(ours[k].data, theirs.data() + k * theirs_size, &d);
    }
    return d;
}

Difference CompareRGB(const ColourClip& clip, VideoOutputType type) {
    const size_t pixels = static_cast<size_t>(clip.width) * clip.height;
    return CompareAll(clip, type, "bgra", 4 * pixels,
                      [&](const std::vector<uint8_t>& ours, const uint8_t* bgra, Difference* d) {
                          for (size_t i = 0; i < pixels; ++i) {
                              const uint8_t* want = bgra + 4 * i;
                              if (type == VIDEO_OUTPUT_RGB32 || type == VIDEO_OUTPUT_RGB24) {
                                  const size_t bytes = type == VIDEO_OUTPUT_RGB32 ? 4 : 3;
                                  ASSERT_GE(ours.size(), (i + 1) * bytes);
                                  for (int c = 0; c < 3; ++c) d->Add(ours[bytes * i + c], want[c]);
                              } else {
                                  // 5-bit fields against ffmpeg's colours cut to 5 bits;
                                  // RGB565's green takes bits 10..6.
                                  ASSERT_GE(ours.size(), 2 * i + 2);
                                  const int word = ours[2 * i] | ours[2 * i + 1] << 8;
                                  const int shift = type == VIDEO_OUTPUT_RGB565 ? 1 : 0;
                                  d->Add(word & 31, want[0] >> 3);
                                  d->Add((word >> (5 + shift)) & 31, want[1] >> 3);
                                  d->Add((word >> (10 + shift)) & 31, want[2] >> 3);
                              }
                          }
                      });
}

// The YUV outputs of a full-range clip against ffmpeg's limited-range
// yuv420p: the planar ones directly, the 4:2:2 ones against the blitter's
// formula applied to ffmpeg's planes.
Difference CompareYUV(const ColourClip& clip, VideoOutputType type) {
    const int w = clip.width, h = clip.height;
    const size_t luma = static_cast<size_t>(w) * h, chroma = luma / 4;
    return CompareAll(
        clip, type, "yuv420p", luma + 2 * chroma,
        [&](const std::vector<uint8_t>& ours, const uint8_t* i420, Difference* d) {
            std::vector<uint8_t> want;
            if (type == VIDEO_OUTPUT_YV12) {
                want.assign(i420, i420 + luma);
                want.insert(want.end(), i420 + luma + chroma, i420 + luma + 2 * chroma);
                want.insert(want.end(), i420 + luma, i420 + luma + chroma);
            } else if (type == VIDEO_OUTPUT_NV12) {
                want.assign(i420, i420 + luma);
                for (size_t i = 0; i < chroma; ++i) {
                    want.push_back(i420[luma + i]);
                    want.push_back(i420[luma + chroma + i]);
                }
            } else {
                ref::Picture picture(w, h, 0, 0, 0);
                for (int r = 0; r < h; ++r) {
                    std::copy_n(i420 + static_cast<size_t>(r) * w, w,
                                picture.y.begin() + static_cast<size_t>(r) * picture.pitch);
                }
                for (int r = 0; r < h / 2; ++r) {
                    const size_t at = static_cast<size_t>(r) * (w / 2);
                    std::copy_n(i420 + luma + at, w / 2,
                                picture.u.begin() + static_cast<size_t>(r) * (picture.pitch / 2));
                    std::copy_n(i420 + luma + chroma + at, w / 2,
                                picture.v.begin() + static_cast<size_t>(r) * (picture.pitch / 2));
                }
                want = ref::I420ToYUY2(picture, ref::Blend::kAvg, 2 * w);
                if (type == VIDEO_OUTPUT_UYVY) want = ref::SwapWords(want, want.size() / 2);
            }
            ASSERT_EQ(ours.size(), want.size());
            for (size_t i = 0; i < want.size(); ++i) d->Add(ours[i], want[i]);
        });
}

// The HD clips check the matrix (RGB32) and the levels (YV12) at HD sizes;
// the smaller ones every output type, which keeps the sanitizer build quick.
bool EveryType(const ColourClip& clip) { return clip.width <= 720; }

// The RGB outputs of limited-range pictures take the matrix of their tag,
// BT.601 when there is none.
TEST(RealMediaColourTest, RGBOutputsFollowTheMatrixTag) {
    const VideoOutputType types[] = {VIDEO_OUTPUT_RGB32, VIDEO_OUTPUT_RGB24, VIDEO_OUTPUT_RGB565,
                                     VIDEO_OUTPUT_RGB555};
    for (const ColourClip& clip : kLimitedClips) {
        SCOPED_TRACE(clip.name);
        for (VideoOutputType type : types) {
            if (!EveryType(clip) && type != VIDEO_OUTPUT_RGB32) continue;
            SCOPED_TRACE("output type " + std::to_string(type));
            const Difference d = CompareRGB(clip, type);
            if (type == VIDEO_OUTPUT_RGB32) Report(clip, "RGB32", d);
            EXPECT_LE(d.max, type == VIDEO_OUTPUT_RGB32 || type == VIDEO_OUTPUT_RGB24 ? 2 : 1);
        }
    }
}

// Full-range pictures in every output type: the RGB outputs with the
// full-range coefficients, the YUV outputs brought to limited range.
TEST(RealMediaColourTest, FullRangePicturesArriveWithTheRightLevelsInEveryOutputType) {
    const VideoOutputType rgb_types[] = {VIDEO_OUTPUT_RGB32, VIDEO_OUTPUT_RGB24,
                                         VIDEO_OUTPUT_RGB565, VIDEO_OUTPUT_RGB555};
    const VideoOutputType yuv_types[] = {VIDEO_OUTPUT_YV12, VIDEO_OUTPUT_NV12, VIDEO_OUTPUT_YUY2,
                                         VIDEO_OUTPUT_UYVY};
    for (const ColourClip& clip : kFullClips) {
        SCOPED_TRACE(clip.name);
        for (VideoOutputType type : rgb_types) {
            if (!EveryType(clip) && type != VIDEO_OUTPUT_RGB32) continue;
            SCOPED_TRACE("output type " + std::to_string(type));
            const Difference d = CompareRGB(clip, type);
            if (type == VIDEO_OUTPUT_RGB32) Report(clip, "RGB32", d);
            EXPECT_LE(d.max, type == VIDEO_OUTPUT_RGB32 || type == VIDEO_OUTPUT_RGB24 ? 2 : 1);
        }
        for (VideoOutputType type : yuv_types) {
            if (!EveryType(clip) && type != VIDEO_OUTPUT_YV12) continue;
            SCOPED_TRACE("output type " + std::to_string(type));
            const Difference d = CompareYUV(clip, type);
            if (type == VIDEO_OUTPUT_YV12) Report(clip, "YV12", d);
            EXPECT_LE(d.max, 1);
        }
    }
}

}  // namespace
