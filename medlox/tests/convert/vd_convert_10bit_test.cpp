// SPDX-License-Identifier: LGPL-2.1-or-later
// 10-bit pictures through the converter: every output type, at every
// kernel level, gives the bytes the 8-bit picture it narrows to gives.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "access/guarded_heap.h"
#include "convert/cpu_flags.h"
#include "convert/vd_convert.h"
#include "reference.h"

namespace {

// A 10-bit word that narrows to `value`: any of the four that round to it
// (and for 255 also those that round past it and are clamped).
uint16_t WordFor(uint8_t value, std::mt19937& rng) {
    const int word = 4 * value - 2 + static_cast<int>(rng() % (value == 255 ? 6 : 4));
    return static_cast<uint16_t>(std::clamp(word, 0, 1023));
}

// An 8-bit picture with line sizes wider than the picture (the padding
// random too), and the same picture as 10-bit planes, yuv420p10 and P010,
// whose every word (padding included) narrows to the 8-bit byte.
struct Pictures {
    int width, height;
    int linesize[3];
    std::vector<uint8_t> y, u, v;
    std::vector<uint16_t> y10, u10, v10, y_p010, uv_p010;

    // `pixels_only`: each plane ends right after the last pixel of its last
    // row, as far as the packed and RGB conversions may read.
    Pictures(int w, int h, std::mt19937& rng, bool pixels_only = false)
        : width(w), height(h), linesize{((w + 1) & ~1) + 6, ((w + 1) & ~1) / 2 + 3, 0} {
        linesize[2] = linesize[1];
        const int chroma_rows = (h + 1) / 2;
        y = ref::RandomBytes(static_cast<size_t>(linesize[0]) * h, rng);
        u = ref::RandomBytes(static_cast<size_t>(linesize[1]) * chroma_rows, rng);
        v = ref::RandomBytes(static_cast<size_t>(linesize[2]) * chroma_rows, rng);
        for (uint8_t b : y) {
            y10.push_back(WordFor(b, rng));
            y_p010.push_back(static_cast<uint16_t>(WordFor(b, rng) << 6 | rng() % 64));
        }
        for (size_t i = 0; i < u.size(); ++i) {
            u10.push_back(WordFor(u[i], rng));
            v10.push_back(WordFor(v[i], rng));
            uv_p010.push_back(static_cast<uint16_t>(WordFor(u[i], rng) << 6 | rng() % 64));
            uv_p010.push_back(static_cast<uint16_t>(WordFor(v[i], rng) << 6 | rng() % 64));
        }
        if (pixels_only) {
            const size_t luma = static_cast<size_t>(linesize[0]) * (h - 1) + w;
            const size_t chroma =
                static_cast<size_t>(linesize[1]) * (chroma_rows - 1) + (w + 1) / 2;
            for (auto* plane : {&y10, &y_p010}) plane->resize(luma);
            for (auto* plane : {&u10, &v10}) plane->resize(chroma);
            uv_p010.resize(2 * chroma);
            y.resize(luma);
            u.resize(chroma);
            v.resize(chroma);
        }
    }
    I420Picture Eight() const {
        return {
            {y.data(), u.data(), v.data()}, {linesize[0], linesize[1], linesize[2]}, width, height};
    }
    TenBitPicture Planar() const {
        return {TenBitPicture::kPlanar,
                {Bytes(y10), Bytes(u10), Bytes(v10)},
                {2 * linesize[0], 2 * linesize[1], 2 * linesize[2]},
                width,
                height};
    }
    TenBitPicture P010() const {
        return {TenBitPicture::kP010,
                {Bytes(y_p010), Bytes(uv_p010), nullptr},
                {2 * linesize[0], 4 * linesize[1], 0},
                width,
                height};
    }
    static const uint8_t* Bytes(const std::vector<uint16_t>& words) {
        return reinterpret_cast<const uint8_t*>(words.data());
    }
};

struct Output {
    uint8_t* buffer = nullptr;
    int32_t size = -7;
    int32_t result = 0;
    ~Output() {
        if (buffer) TRY_free(buffer, "test", __LINE__, nullptr);
    }
    std::vector<uint8_t> Bytes() const {
        return buffer ? std::vector<uint8_t>(buffer, buffer + size) : std::vector<uint8_t>();
    }
};

struct Setting {
    int out_w, out_h;
    // The coded height shrank to this (0: it did not), so that the planar
    // outputs are cleared and copy fewer rows.
    int actual_height;
};

template <class Picture>
void Convert(const Picture& picture, VideoOutputType type, const Setting& setting, int w, int h,
             Output* out) {
    CVDConvert convert;
    convert.Init(w, h);
    convert.SetOutputType(type);
    convert.SetOutputWidth(setting.out_w);
    convert.SetOutputHeight(setting.out_h);
    if (setting.actual_height > 0) convert.UpdateActualHeight(setting.actual_height);
    // Twice: the second picture runs on the layout and scratch of the first.
    for (int k = 0; k < 2; ++k) {
        if (out->buffer) TRY_free(out->buffer, "test", __LINE__, nullptr);
        out->buffer = nullptr;
        out->result = convert.DoConvert(picture, &out->buffer, &out->size);
    }
}

TEST(VDConvert10BitTest, EveryOutputTypeGivesTheBytesOfTheNarrowedPicture) {
    const VideoOutputType types[] = {VIDEO_OUTPUT_YV12,   VIDEO_OUTPUT_NV12,  VIDEO_OUTPUT_YUY2,
                                     VIDEO_OUTPUT_UYVY,   VIDEO_OUTPUT_RGB32, VIDEO_OUTPUT_RGB24,
                                     VIDEO_OUTPUT_RGB565, VIDEO_OUTPUT_RGB555};
    // Heights across several strips with an odd rest, widths that end in
    // part of a row's block, the smallest pictures.
    const struct { int w, h; } sizes[] = {{64, 48}, {37, 35}, {96, 2}, {1, 1}, {2, 3}, {130, 41}};
    // The SSE chroma blend, MMX's, and a processor the 4:2:2 blitter refuses.
    const uint32_t flags[] = {CPU_MMX | CPU_SSE, CPU_MMX, 0};
    std::mt19937 rng(30);
    for (const auto& size : sizes) {
        const Pictures pictures(size.w, size.h, rng);
        const Setting settings[] = {
            {size.w, size.h, 0},
            {size.w + 5, size.h + 3, 0},
            {std::max(1, size.w - 1), std::max(1, size.h - 1), std::max(1, size.h - 1)},
        };
        for (uint32_t level : ref::KernelLevels()) {
            for (uint32_t flag : flags) {
                ref::ScopedCPU cpu(flag, level);
                for (VideoOutputType type : types) {
                    for (const Setting& setting : settings) {
                        const std::string at =
                            std::to_string(size.w) + "x" + std::to_string(size.h) + " type " +
                            std::to_string(type) + " level " + std::to_string(level) + " flags " +
                            std::to_string(flag) + " output " + std::to_string(setting.out_w) +
                            "x" + std::to_string(setting.out_h);
                        Output eight, planar, p010;
                        Convert(pictures.Eight(), type, setting, size.w, size.h, &eight);
                        Convert(pictures.Planar(), type, setting, size.w, size.h, &planar);
                        Convert(pictures.P010(), type, setting, size.w, size.h, &p010);
                        ASSERT_EQ(planar.result, eight.result) << at;
                        ASSERT_EQ(p010.result, eight.result) << at;
                        if (eight.result != 0) continue;
                        ASSERT_EQ(planar.Bytes(), eight.Bytes()) << "yuv420p10 " << at;
                        ASSERT_EQ(p010.Bytes(), eight.Bytes()) << "p010 " << at;
                    }
                }
            }
        }
    }
}

// Random sizes, output sizes and shrunk heights, with the packed and RGB
// sources ending at their last pixel, so that a sanitizer sees any read
// past what the conversion may touch.
TEST(VDConvert10BitTest, RandomSizesGiveTheBytesOfTheNarrowedPicture) {
    std::mt19937 rng(32);
    const std::vector<uint32_t> levels = ref::KernelLevels();
    for (int k = 0; k < 300; ++k) {
        const int w = 1 + static_cast<int>(rng() % 80), h = 1 + static_cast<int>(rng() % 80);
        const auto type = static_cast<VideoOutputType>(1 + rng() % 8);
        const bool planar = type == VIDEO_OUTPUT_YV12 || type == VIDEO_OUTPUT_NV12;
        const Pictures pictures(w, h, rng, !planar);
        const Setting setting = {static_cast<int>(rng() % 90), static_cast<int>(rng() % 90),
                                 rng() % 3 == 0 ? 1 + static_cast<int>(rng() % 80) : 0};
        ref::ScopedCPU cpu(CPU_MMX | CPU_SSE, levels[rng() % levels.size()]);
        Output eight, planar_out, p010;
        Convert(pictures.Eight(), type, setting, w, h, &eight);
        Convert(pictures.Planar(), type, setting, w, h, &planar_out);
        Convert(pictures.P010(), type, setting, w, h, &p010);
        const std::string at = std::to_string(w) + "x" + std::to_string(h) + " type " +
                               std::to_string(type) + " output " + std::to_string(setting.out_w) +
                               "x" + std::to_string(setting.out_h) + " actual height " +
                               std::to_string(setting.actual_height);
        ASSERT_EQ(eight.result, 0) << at;
        ASSERT_EQ(planar_out.result, 0) << at;
        ASSERT_EQ(p010.result, 0) << at;
        ASSERT_EQ(planar_out.Bytes(), eight.Bytes()) << "yuv420p10 " << at;
        ASSERT_EQ(p010.Bytes(), eight.Bytes()) << "p010 " << at;
    }
}

struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

// FFmpeg frames of the two 10-bit formats take the 10-bit path, with their
// own line sizes; other formats do not.
TEST(VDConvert10BitTest, FramesOfTheTenBitFormatsAreNarrowed) {
    const struct {
        AVPixelFormat format;
        TenBitPicture::Layout layout;
    } cases[] = {{AV_PIX_FMT_YUV420P10LE, TenBitPicture::kPlanar},
                 {AV_PIX_FMT_P010LE, TenBitPicture::kP010}};
    std::mt19937 rng(31);
    for (const auto& c : cases) {
        std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
        ASSERT_TRUE(frame);
        frame->format = c.format;
        frame->width = 37;
        frame->height = 21;
        ASSERT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
        const int planes = c.layout == TenBitPicture::kP010 ? 2 : 3;
        for (int plane = 0; plane < planes; ++plane) {
            const int rows = plane == 0 ? frame->height : (frame->height + 1) / 2;
            auto* words = reinterpret_cast<uint16_t*>(frame->data[plane]);
            for (size_t i = 0; i < static_cast<size_t>(frame->linesize[plane]) / 2 * rows; ++i) {
                words[i] = static_cast<uint16_t>(rng());
            }
        }
        TenBitPicture picture = {};
        ASSERT_TRUE(TenBitFromFrame(frame.get(), &picture));
        EXPECT_EQ(picture.layout, c.layout);
        for (VideoOutputType type : {VIDEO_OUTPUT_YV12, VIDEO_OUTPUT_NV12, VIDEO_OUTPUT_RGB32}) {
            Output from_frame, from_picture;
            CVDConvert a, b;
            for (CVDConvert* convert : {&a, &b}) {
                convert->Init(frame->width, frame->height);
                convert->SetOutputType(type);
            }
            from_frame.result = a.DoConvert(frame.get(), &from_frame.buffer, &from_frame.size);
            from_picture.result = b.DoConvert(picture, &from_picture.buffer, &from_picture.size);
            ASSERT_EQ(from_frame.result, 0);
            ASSERT_EQ(from_picture.result, 0);
            EXPECT_EQ(from_frame.Bytes(), from_picture.Bytes()) << c.format << " type " << type;
        }
    }
    std::unique_ptr<AVFrame, FrameFree> eight(av_frame_alloc());
    ASSERT_TRUE(eight);
    eight->format = AV_PIX_FMT_YUV420P;
    TenBitPicture untouched = {};
    EXPECT_FALSE(TenBitFromFrame(eight.get(), &untouched));
}

}  // namespace
