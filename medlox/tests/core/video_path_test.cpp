// SPDX-License-Identifier: LGPL-2.1-or-later
// The video stage (VideoPath) end to end: lossless pictures in each output
// type against the converter's result for the known planes, sources that
// are not 8-bit 4:2:0 against FFmpeg's own conversion, every picture of a
// stream with B-frames, the picture adjustment, chroma pitches, odd sizes,
// 10-bit pictures narrowed, and colour matrices and ranges against the
// ffmpeg tool's conversion of the same file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "convert/cpu_flags.h"
#include "convert/picture_adjust.h"
#include "delivery_test_support.h"
#include "reference.h"
#include "test_media.h"

extern "C" {
#include <libavutil/error.h>
}

namespace {

using namespace delivery_test;

// The first byte that differs, when one does.
void ExpectBytes(const std::vector<uint8_t>& want, const std::vector<uint8_t>& got) {
    ASSERT_EQ(got.size(), want.size());
    const auto diff = std::mismatch(want.begin(), want.end(), got.begin());
    EXPECT_TRUE(diff.first == want.end()) << "byte " << (diff.first - want.begin()) << " is "
                                          << int(*diff.second) << ", not " << int(*diff.first);
}

// ---- Pictures of known bytes ---------------------------------------------------------------

TEST(VideoPathTest, LosslessPicturesMatchTheConverterInEveryOutputType) {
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
// limited range: the colour cases below.)
TEST(VideoPathTest, PicturesOfOtherLayoutsArriveAsFFmpegConvertsThem) {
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
TEST(VideoPathTest, EveryPictureOfAStreamWithBFramesIsDelivered) {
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
TEST(VideoPathTest, PictureAdjustmentNeedsTheVideoHeight) {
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

// The packed and RGB blitters read the chroma planes at half the luma
// pitch. A picture laid out otherwise (a 4:4:4 source brought to 4:2:0, a
// raw picture of odd width) must reach them as the same picture, not as
// shifted rows: its RGB32 output equals that of the same 4:2:0 picture
// stored plainly.
TEST(VideoPathTest, PicturesWhoseChromaPitchIsNotHalfTheLumaPitchConvertAsTheSamePicture) {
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
        const std::string& source = PitchSource(c.size, c.source_format);
        const std::string& plain = PitchPlain(c.size, c.source_format);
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

// ---- Odd sizes ------------------------------------------------------------------------------

// Pictures of odd sizes: 853x480 (16:9 at SD height) and a height of 361, in
// every output type, against the conversion formulas applied to FFmpeg's own
// decoding of the same file.
namespace odd_sizes {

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
    return OddSizeMedia(clip.width, clip.height, clip.codec, clip.extension);
}

// FFmpeg's decoding of the clip: whole 4:2:0 pictures, chroma planes of
// ceil(W/2) x ceil(H/2), as the reference pictures of the formulas.
std::vector<ref::Picture> DecodedPictures(const Clip& clip, const std::string& path) {
    return I420Pictures(clip.width, clip.height,
                        ToolDecoding("odd_" + SizeText(clip) + "_" + clip.codec + ".yuv", path,
                                     {"-fps_mode", "passthrough", "-pix_fmt", "yuv420p"}));
}

TEST(VideoPathTest, OddSizesArriveInEveryOutputTypeAsTheFormulasGiveThem) {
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
                ExpectBytes(
                    ref::OutputPicture(type, pictures[k], clip.width, clip.height, g_nCPUFlags),
                    video[k].data);
            }
        }
    }
}

}  // namespace odd_sizes

// ---- 10-bit pictures ------------------------------------------------------------------------

// 10-bit 4:2:0 files: each sample holds the decoder's 10-bit pictures
// narrowed as min((v + 2) >> 2, 255), in every output type, and stays within
// 1 of what the ffmpeg tool makes of them with -pix_fmt yuv420p.
namespace ten_bit {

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

std::string Stem(const Clip& clip) {
    return "ten_bit_" + std::to_string(clip.width) + "x" + std::to_string(clip.height) + "_" +
           clip.codec[1];
}

const std::string& MakeClip(const Clip& clip) {
    return TenBitMedia(Stem(clip), clip.width, clip.height, clip.codec, clip.extension);
}

// The ffmpeg tool's decoding of the clip as raw pictures in `pix_fmt`.
std::vector<uint8_t> Decoded(const Clip& clip, const std::string& path, const char* pix_fmt) {
    return ToolDecoding(Stem(clip) + "_" + pix_fmt + ".raw", path,
                        {"-fps_mode", "passthrough", "-pix_fmt", pix_fmt});
}

// Tightly packed I420 pictures (Y, U, V) one after another, as a reference
// picture each.
std::vector<ref::Picture> Pictures(const Clip& clip, const std::vector<uint8_t>& i420) {
    return I420Pictures(clip.width, clip.height, i420);
}

// The rounding rule applied to raw little-endian 10-bit words.
std::vector<uint8_t> Narrowed(const std::vector<uint8_t>& words) {
    std::vector<uint8_t> bytes(words.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const int v = words[2 * i] | words[2 * i + 1] << 8;
        bytes[i] = static_cast<uint8_t>(std::min((v + 2) >> 2, 255));
    }
    return bytes;
}

std::vector<Record> Samples(const std::string& path, VideoOutputType type, int brightness = 0) {
    DecoderPtr decoder = OpenSource(path);
    if (!decoder) return {};
    decoder->StreamIoctl(STREAM_CMD_SET_OUTPUT_TYPE, static_cast<int32_t>(type), 0);
    if (brightness != 0) decoder->SetPictureAdjust(ADJUST_BRIGHTNESS, brightness);
    return OfStream(ReadToEnd(decoder.get()), 0);
}

TEST(VideoPathTest, SamplesHoldTheNarrowedPicturesInEveryOutputType) {
    const VideoOutputType types[] = {VIDEO_OUTPUT_YV12,   VIDEO_OUTPUT_NV12,  VIDEO_OUTPUT_YUY2,
                                     VIDEO_OUTPUT_UYVY,   VIDEO_OUTPUT_RGB32, VIDEO_OUTPUT_RGB24,
                                     VIDEO_OUTPUT_RGB565, VIDEO_OUTPUT_RGB555};
    for (const Clip& clip : kClips) {
        SCOPED_TRACE(clip.name);
        const std::string& path = MakeClip(clip);
        const std::vector<ref::Picture> pictures =
            Pictures(clip, Narrowed(Decoded(clip, path, "yuv420p10le")));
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

TEST(VideoPathTest, YV12IsWithinOneOfTheFFmpegToolsEightBitPictures) {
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
                largest = std::max(largest, std::abs(want[i] - video[k].data[i]));
            }
            EXPECT_LE(largest, 1) << "picture " << k;
        }
    }
}

// With a picture adjustment the narrowed planes are adjusted as 8-bit
// planes are.
TEST(VideoPathTest, AdjustmentMapsTheNarrowedPlanes) {
    const Clip& clip = kClips[0];
    const std::string& path = MakeClip(clip);
    const std::vector<ref::Picture> pictures =
        Pictures(clip, Narrowed(Decoded(clip, path, "yuv420p10le")));
    const std::vector<Record> video = Samples(path, VIDEO_OUTPUT_YV12, 40);
    ASSERT_EQ(video.size(), pictures.size());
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

}  // namespace ten_bit

// ---- Colour matrices and ranges ----------------------------------------------------------------

// Pictures tagged BT.601, BT.709 or nothing, in limited and full range,
// against the ffmpeg tool's own conversion of the same file with the matrix
// and range written out.
namespace colour {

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
    return ColourMedia(clip.file, clip.width, clip.height, kPictures, kMidTones, clip.encode);
}

// The ffmpeg tool's pictures of the clip in `pix_fmt`, read with the clip's
// matrix and range (and written in limited range for YUV).
std::vector<uint8_t> FFmpegPictures(const ColourClip& clip, const std::string& pix_fmt) {
    std::string scale = std::string(clip.first) + "scale=in_color_matrix=" + clip.matrix +
                        ":in_range=" + clip.range;
    if (pix_fmt == "yuv420p") scale += ":out_range=tv";
    return ToolDecoding(std::string(clip.file) + "." + pix_fmt, MakeClip(clip),
                        {"-vf", scale, "-pix_fmt", pix_fmt});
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

// Each RGB output of the clip within 2 (RGB32, RGB24) or 1 (the 5-bit
// fields) of ffmpeg's.
void ExpectRGBOutputsAsFFmpegGivesThem(const ColourClip& clip) {
    const VideoOutputType types[] = {VIDEO_OUTPUT_RGB32, VIDEO_OUTPUT_RGB24, VIDEO_OUTPUT_RGB565,
                                     VIDEO_OUTPUT_RGB555};
    for (VideoOutputType type : types) {
        if (!EveryType(clip) && type != VIDEO_OUTPUT_RGB32) continue;
        SCOPED_TRACE("output type " + std::to_string(type));
        const Difference d = CompareRGB(clip, type);
        if (type == VIDEO_OUTPUT_RGB32) Report(clip, "RGB32", d);
        EXPECT_LE(d.max, type == VIDEO_OUTPUT_RGB32 || type == VIDEO_OUTPUT_RGB24 ? 2 : 1);
    }
}

// The RGB outputs of limited-range pictures take the matrix of their tag,
// BT.601 when there is none.
TEST(VideoPathTest, RGBOutputsFollowTheMatrixTag) {
    for (const ColourClip& clip : kLimitedClips) {
        SCOPED_TRACE(clip.name);
        ExpectRGBOutputsAsFFmpegGivesThem(clip);
    }
}

// Full-range pictures in every output type: the RGB outputs with the
// full-range coefficients, the YUV outputs brought to limited range.
TEST(VideoPathTest, FullRangePicturesArriveWithTheRightLevelsInEveryOutputType) {
    const VideoOutputType yuv_types[] = {VIDEO_OUTPUT_YV12, VIDEO_OUTPUT_NV12, VIDEO_OUTPUT_YUY2,
                                         VIDEO_OUTPUT_UYVY};
    for (const ColourClip& clip : kFullClips) {
        SCOPED_TRACE(clip.name);
        ExpectRGBOutputsAsFFmpegGivesThem(clip);
        for (VideoOutputType type : yuv_types) {
            if (!EveryType(clip) && type != VIDEO_OUTPUT_YV12) continue;
            SCOPED_TRACE("output type " + std::to_string(type));
            const Difference d = CompareYUV(clip, type);
            if (type == VIDEO_OUTPUT_YV12) Report(clip, "YV12", d);
            EXPECT_LE(d.max, 1);
        }
    }
}

}  // namespace colour

}  // namespace
