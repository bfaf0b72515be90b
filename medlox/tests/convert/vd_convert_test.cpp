// SPDX-License-Identifier: LGPL-2.1-or-later
#include "convert/vd_convert.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "access/fault_guard.h"
#include "access/guarded_heap.h"
#include "convert/blitters.h"
#include "convert/cpu_flags.h"
#include "convert/row_functions.h"
#include "log/log_writer.h"
#include "platform/session_switch.h"
#include "reference.h"
#include "temp_dir.h"

namespace {

// A picture with FFmpeg-like line sizes (wider than the picture).
struct Source {
    // The members are initialized in the order they are declared, not the order of the
    // constructor's list. The line sizes must come before the planes, whose lengths are computed
    // from them, and the order y, u, v fixes which bytes of the generator go to which plane.
    int width, height;
    // With the default padding, a width of 853 is rounded up to 854, which gives a luma line of
    // 886 bytes and chroma lines of 443. A chroma line is therefore exactly half a luma line, and
    // the blitters, which are handed the luma line size alone, depend on that.
    int linesize[3];
    std::vector<uint8_t> y, u, v;
    // The luma line size is even, as the decoder's are.
    Source(int w, int h, std::mt19937& rng, int pad = 32)
        : width(w),
          height(h),
          linesize{((w + 1) & ~1) + pad, (((w + 1) & ~1) + pad) / 2, (((w + 1) & ~1) + pad) / 2},
          y(ref::RandomBytes(static_cast<size_t>(linesize[0]) * h, rng)),
          u(ref::RandomBytes(static_cast<size_t>(linesize[1]) * ((h + 1) / 2), rng)),
          v(ref::RandomBytes(static_cast<size_t>(linesize[2]) * ((h + 1) / 2), rng)) {}
    // The result borrows the planes, so this Source must outlive it and its vectors must not be
    // resized while it is in use. Without the size, width and height are passed as 0 and the
    // converter has just the line sizes to go by.
    I420Picture Picture(bool with_size = true) const {
        return {{y.data(), u.data(), v.data()},
                {linesize[0], linesize[1], linesize[2]},
                with_size ? width : 0,
                with_size ? height : 0};
    }
    // The same picture in the blitters' reference form (chroma pitch P/2).
    ref::Picture Ref() const {
        // The reference constructor wants a generator for its planes, but whatever it fills in is
        // replaced below, so the state of this one does not matter.
        std::mt19937 unused;
        ref::Picture p(width, height, linesize[0], unused);
        // The length comes from the reference plane, so the source plane must hold at least that
        // many bytes.
        p.y.assign(y.begin(), y.begin() + p.y.size());
        p.u.assign(u.begin(), u.begin() + p.u.size());
        p.v.assign(v.begin(), v.begin() + p.v.size());
        return p;
    }
};

// Takes ownership of the buffer DoConvert hands out and frees it at the end of the scope, also
// when an ASSERT leaves the test early. Do not copy one: both copies would free the same buffer.
struct Output {
    uint8_t* buffer = nullptr;
    // A value no conversion reports, so a test can tell that a failed call left the size alone.
    int32_t size = -7;
    ~Output() {
        if (buffer) TRY_free(buffer, "test", __LINE__, nullptr);
    }
    // Copies the bytes, so the vector stays valid after the buffer is freed. Call it after a
    // successful conversion: the initial size of -7 is no valid range.
    std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(buffer, buffer + size); }
};

// The output size starts out as the picture's size. Tests that crop or enlarge call SetOutputWidth
// and SetOutputHeight on the result before they convert.
CVDConvert MakeConverter(int width, int height, VideoOutputType type) {
    CVDConvert convert;
    convert.Init(width, height);
    convert.SetOutputType(type);
    return convert;
}

TEST(VDConvertTest, ConstructionDefaults) {
    CVDConvert c;
    EXPECT_EQ(c.nOutputType, VIDEO_OUTPUT_YV12);
    // A new converter has no layout yet. The flag makes the first DoConvert compute one, after
    // which it is cleared, as ReportedSizes checks.
    EXPECT_TRUE(c.bLayoutDirty);
    EXPECT_FALSE(c.bClearBeforeCopy);
    // The OR of the fields is 0 exactly when each of them is 0, so one comparison covers them all,
    // though a failure does not say which field was set.
    EXPECT_EQ(c.nOriWidth | c.nActualHeight | c.nActualChromaHeight | c.nOutputWidth |
                  c.nOutputHeight | c.nBufferSize | c.nRGB555Size | c.nPixelCount | c.nOutputPitch |
                  c.nLumaSize | c.nLumaPitch | c.nPlane2Size | c.nPlane2Pitch | c.nPlane3Size |
                  c.nPlane3Pitch,
              0);
}

// The sizes are those of tightly packed rows. YV12 at 853x480 has 409440 luma bytes and two chroma
// planes of 427x240, 102480 bytes each, which makes 614400. RGB565 at 5x3 takes 3 rows of 10
// bytes, or 30; rows padded to a multiple of 4 would give 36.
TEST(VDConvertTest, ReportedSizes) {
    const struct {
        VideoOutputType type;
        int w, h, size;
    } cases[] = {{VIDEO_OUTPUT_YV12, 720, 576, 622080},
                 {VIDEO_OUTPUT_NV12, 176, 144, 38016},
                 {VIDEO_OUTPUT_YUY2, 176, 144, 50688},
                 {VIDEO_OUTPUT_UYVY, 176, 144, 50688},
                 {VIDEO_OUTPUT_RGB32, 176, 144, 101376},
                 {VIDEO_OUTPUT_RGB24, 176, 144, 76032},
                 {VIDEO_OUTPUT_RGB565, 176, 144, 50688},
                 {VIDEO_OUTPUT_RGB555, 176, 144, 50688},
                 // Odd sizes: chroma planes of ceil(W/2) x ceil(H/2), 4:2:2 rows of
                 // ceil(W/2) pairs.
                 {VIDEO_OUTPUT_YV12, 853, 480, 614400},
                 {VIDEO_OUTPUT_NV12, 640, 361, 346880},
                 {VIDEO_OUTPUT_YV12, 3, 3, 17},
                 {VIDEO_OUTPUT_YUY2, 853, 480, 819840},
                 {VIDEO_OUTPUT_UYVY, 5, 3, 36},
                 {VIDEO_OUTPUT_RGB32, 853, 480, 1637760},
                 {VIDEO_OUTPUT_RGB24, 640, 361, 693120},
                 {VIDEO_OUTPUT_RGB565, 5, 3, 30},
                 {VIDEO_OUTPUT_RGB555, 853, 361, 615866}};
    std::mt19937 rng(9);
    for (const auto& c : cases) {
        Source source(c.w, c.h, rng);
        CVDConvert convert = MakeConverter(c.w, c.h, c.type);
        Output out;
        ASSERT_EQ(convert.DoConvert(source.Picture(), &out.buffer, &out.size), 0);
        EXPECT_EQ(out.size, c.size) << c.type;
        EXPECT_FALSE(convert.bLayoutDirty);
    }
}

TEST(VDConvertTest, UnknownTypesReturnMinusOne) {
    std::mt19937 rng(10);
    Source source(16, 16, rng);
    for (VideoOutputType type : {0u, 9u, 0xFFFFFFFFu}) {
        CVDConvert convert = MakeConverter(16, 16, type);
        // A marker that is never dereferenced. The pointer is a plain local and not an Output,
        // whose destructor would try to free it.
        uint8_t* buffer = reinterpret_cast<uint8_t*>(0x1234);
        int32_t size = 77;
        EXPECT_EQ(convert.DoConvert(source.Picture(), &buffer, &size), -1);
        EXPECT_EQ(buffer, reinterpret_cast<uint8_t*>(0x1234));
        EXPECT_EQ(size, 77);
    }
}

TEST(VDConvertTest, OversizedLayoutIsOutOfMemory) {
    std::mt19937 rng(11);
    Source source(16, 16, rng);
    for (VideoOutputType type : {VIDEO_OUTPUT_YV12, VIDEO_OUTPUT_RGB32, VIDEO_OUTPUT_YUY2}) {
        CVDConvert convert = MakeConverter(16, 16, type);
        // 100000 x 100000 is 10^10 bytes for the luma plane alone, beyond the 2147483647 an
        // int32_t size can report. The 16x16 source is never the limit here: the layout itself has
        // to be refused.
        convert.SetOutputWidth(100000);
        convert.SetOutputHeight(100000);
        Output out;
        EXPECT_EQ(convert.DoConvert(source.Picture(), &out.buffer, &out.size), -9999);
        EXPECT_EQ(out.buffer, nullptr);
    }
}

// Every product of the layout must fit, not only W·H: with a height of 0
// the buffer is empty, yet a row can still be wider than 32 bits, and
// W·H·4 of the largest sizes does not fit even 64 bits. A layout that does
// not fit is refused; one that just fits gives an empty picture.
TEST(VDConvertTest, LayoutThatDoesNotFitIsOutOfMemory) {
    // The widths sit on either side of 2147483647 bytes per row. For RGB24, 715827882 x 3 is
    // 2147483646 and fits, while 715827883 x 3 is 2147483649 and does not. For RGB32, 2^29 x 4 is
    // 2^31, one too many, and one pixel less gives 2147483644.
    const struct {
        VideoOutputType type;
        int32_t width, height;
        int32_t result;
    } cases[] = {
        {VIDEO_OUTPUT_YUY2, 1 << 30, 0, -9999},
        {VIDEO_OUTPUT_UYVY, 1 << 30, 0, -9999},
        {VIDEO_OUTPUT_RGB32, 1 << 29, 0, -9999},
        {VIDEO_OUTPUT_RGB32, (1 << 29) - 1, 0, 0},
        {VIDEO_OUTPUT_RGB24, 715827883, 0, -9999},
        {VIDEO_OUTPUT_RGB24, 715827882, 0, 0},
        {VIDEO_OUTPUT_RGB565, 1 << 30, 0, -9999},
        {VIDEO_OUTPUT_RGB555, 1 << 30, 0, -9999},
        {VIDEO_OUTPUT_RGB555, 715827882, 0, 0},
        {VIDEO_OUTPUT_YV12, INT32_MAX, 0, 0},
        // NV12's chroma rows of an odd width are W+1 bytes.
        {VIDEO_OUTPUT_NV12, INT32_MAX, 0, -9999},
        {VIDEO_OUTPUT_NV12, INT32_MAX - 1, 0, 0},
        {VIDEO_OUTPUT_RGB32, INT32_MAX, INT32_MAX, -9999},
        {VIDEO_OUTPUT_YUY2, INT32_MAX, INT32_MAX, -9999},
        {VIDEO_OUTPUT_YV12, INT32_MAX, INT32_MAX, -9999},
    };
    std::mt19937 rng(18);
    Source source(16, 16, rng);
    for (const auto& c : cases) {
        // The converter is made with height 0 because SetOutputHeight(0) falls back to the actual
        // height. Made with the source's 16 rows, the table's height of 0 could turn into 16 and
        // the layout would no longer be empty.
        CVDConvert convert = MakeConverter(16, 0, c.type);
        convert.SetOutputWidth(c.width);
        convert.SetOutputHeight(c.height);
        Output out;
        ASSERT_EQ(convert.DoConvert(source.Picture(), &out.buffer, &out.size), c.result)
            << c.type << " " << c.width << "x" << c.height;
        // An accepted empty layout is recognized by its size of 0. Whether it comes with a buffer
        // is left open, and Output copes with both.
        if (c.result == 0) {
            EXPECT_EQ(out.size, 0) << c.type;
        } else {
            EXPECT_EQ(out.buffer, nullptr) << c.type;
        }
    }
}

// 176x144 YV12: Y at 0, V at 25344, U at 31680.
TEST(VDConvertTest, YV12AndNV12Planes) {
    std::mt19937 rng(12);
    Source source(176, 144, rng);
    CVDConvert yv12 = MakeConverter(176, 144, VIDEO_OUTPUT_YV12);
    Output out;
    ASSERT_EQ(yv12.DoConvert(source.Picture(), &out.buffer, &out.size), 0);
    // Rows are compared one at a time because the pitches differ: a source luma row is 176 + 32 =
    // 208 bytes long, an output row 176. The same holds for chroma, with 104 and 88.
    for (int r = 0; r < 144; ++r) {
        ASSERT_EQ(memcmp(out.buffer + r * 176, source.y.data() + r * source.linesize[0], 176), 0)
            << r;
    }
    for (int r = 0; r < 72; ++r) {
        ASSERT_EQ(memcmp(out.buffer + 25344 + r * 88, source.v.data() + r * source.linesize[2], 88),
                  0);
        ASSERT_EQ(memcmp(out.buffer + 31680 + r * 88, source.u.data() + r * source.linesize[1], 88),
                  0);
    }

    CVDConvert nv12 = MakeConverter(176, 144, VIDEO_OUTPUT_NV12);
    Output interleaved;
    ASSERT_EQ(nv12.DoConvert(source.Picture(), &interleaved.buffer, &interleaved.size), 0);
    // The YV12 luma was checked against the source above, so it can stand in for it here. The
    // first output must stay alive until this comparison is done.
    ASSERT_EQ(memcmp(interleaved.buffer, out.buffer, 25344), 0);
    for (int r = 0; r < 72; ++r) {
        // An NV12 chroma row holds 88 pairs in 176 bytes, U first and V second, whereas YV12 puts
        // the whole V plane before the U plane.
        for (int k = 0; k < 88; ++k) {
            ASSERT_EQ(interleaved.buffer[25344 + r * 176 + 2 * k],
                      source.u[r * source.linesize[1] + k]);
            ASSERT_EQ(interleaved.buffer[25344 + r * 176 + 2 * k + 1],
                      source.v[r * source.linesize[2] + k]);
        }
    }
}

// An output wider than the line size copies linesize bytes per row; the
// rest of the row is black.
TEST(VDConvertTest, YV12WiderThanTheLineSize) {
    std::mt19937 rng(13);
    // Without padding the line sizes are 64 and 32, so an output 80 wide asks for more than a
    // source row holds. The picture is passed without its size below, which leaves the line size
    // as the bound of the copy.
    Source source(64, 16, rng, 0);
    CVDConvert convert = MakeConverter(64, 16, VIDEO_OUTPUT_YV12);
    convert.SetOutputWidth(80);
    Output out;
    ASSERT_EQ(convert.DoConvert(source.Picture(false), &out.buffer, &out.size), 0);
    for (int r = 0; r < 16; ++r) {
        ASSERT_EQ(memcmp(out.buffer + r * 80, source.y.data() + r * 64, 64), 0);
        for (int x = 64; x < 80; ++x) ASSERT_EQ(out.buffer[r * 80 + x], 0);
    }
    // The luma plane ends at 80 x 16 = 1280. A chroma plane is 8 rows of 40 bytes, and 320 is a
    // multiple of 40, so a single modulo gives the column in both planes. Columns 32 to 39 lie
    // past the source line and must hold 128, the neutral chroma value.
    for (int i = 1280; i < out.size; ++i) {
        int x = (i - 1280) % 40;
        if (x >= 32) {
            ASSERT_EQ(out.buffer[i], 128) << i;
        }
    }
}

// After the coded height shrank, rows below nActualHeight are black in
// every later picture.
TEST(VDConvertTest, ShrunkHeightIsFilledBlack) {
    std::mt19937 rng(14);
    for (VideoOutputType type : {VIDEO_OUTPUT_YV12, VIDEO_OUTPUT_NV12}) {
        CVDConvert convert = MakeConverter(32, 32, type);
        // Reporting the height the converter already has is not a shrink and must not turn the
        // clearing on.
        convert.UpdateActualHeight(32);
        EXPECT_FALSE(convert.bClearBeforeCopy);
        convert.UpdateActualHeight(20);
        EXPECT_TRUE(convert.bClearBeforeCopy);
        EXPECT_EQ(convert.nActualHeight, 20);
        EXPECT_EQ(convert.nActualChromaHeight, 10);
        convert.UpdateActualHeight(24);  // never grows
        EXPECT_EQ(convert.nActualHeight, 20);
        // The second picture shows that the clearing goes on after the first conversion and is not
        // used up by it.
        for (int picture = 0; picture < 2; ++picture) {
            Source source(32, 32, rng);
            Output out;
            ASSERT_EQ(convert.DoConvert(source.Picture(), &out.buffer, &out.size), 0);
            for (int r = 0; r < 32; ++r) {
                for (int x = 0; x < 32; ++x) {
                    uint8_t want = r < 20 ? source.y[r * source.linesize[0] + x] : 0;
                    ASSERT_EQ(out.buffer[r * 32 + x], want) << r;
                }
            }
            // Chroma rows 10..15: one plane of 32-byte rows, or two of 16.
            for (int i = 1024; i < out.size; ++i) {
                // For YV12 the modulo folds the two planes of 16 x 16 = 256 bytes onto one
                // another. Byte 1440 is 416 past the luma, 160 into the second plane, and so in
                // row 10, the first that must be black. For NV12 the row is simply the offset
                // divided by 32.
                int row = type == VIDEO_OUTPUT_NV12 ? (i - 1024) / 32 : ((i - 1024) % 256) / 16;
                if (row >= 10) {
                    ASSERT_EQ(out.buffer[i], 128) << i;
                }
            }
        }
    }
}

TEST(VDConvertTest, OutputHeightZeroMeansActualHeight) {
    CVDConvert convert = MakeConverter(64, 48, VIDEO_OUTPUT_YV12);
    // The actual height now differs from the 48 given to Init, so the fallback below shows which
    // of the two is used.
    convert.UpdateActualHeight(40);
    convert.SetOutputHeight(0);
    EXPECT_EQ(convert.nOutputHeight, 40);
    convert.SetOutputWidth(0);
    EXPECT_EQ(convert.nOutputWidth, 64);
    // Changing the output size only marks the layout as stale; it is computed again by the next
    // DoConvert.
    EXPECT_TRUE(convert.bLayoutDirty);
}

// Packed and RGB outputs equal the formulas of the processor's path; UYVY
// swaps YUY2's bytes and RGB555 repacks RGB24.
TEST(VDConvertTest, PackedOutputsFollowTheFormulas) {
    std::mt19937 rng(15);
    Source source(96, 20, rng);
    ref::Picture picture = source.Ref();
    // Fixes the processor flags the converter sees, so that it takes the path the reference
    // formulas below are written for, whatever machine runs the test.
    ref::ScopedCPU cpu(CPU_MMX | CPU_SSE);
    // The last argument of each formula is the row pitch, 96 pixels times the bytes per pixel. The
    // order of the rows matters: cases[0] and cases[2] are used again below as the YUY2 and RGB24
    // pictures.
    const struct {
        VideoOutputType type;
        std::vector<uint8_t> want;
    } cases[] = {
        {VIDEO_OUTPUT_YUY2, ref::I420ToYUY2(picture, ref::Blend::kAvg, 192)},
        {VIDEO_OUTPUT_RGB32, ref::I420ToRGB(picture, 32, ref::RGBPath::kQ6, 384)},
        {VIDEO_OUTPUT_RGB24, ref::I420ToRGB(picture, 24, ref::RGBPath::kQ6, 288)},
        {VIDEO_OUTPUT_RGB565, ref::I420ToRGB(picture, 16, ref::RGBPath::kLut, 192)},
    };
    for (const auto& c : cases) {
        CVDConvert convert = MakeConverter(96, 20, c.type);
        Output out;
        ASSERT_EQ(convert.DoConvert(source.Picture(), &out.buffer, &out.size), 0);
        EXPECT_EQ(out.Bytes(), c.want) << c.type;
    }

    CVDConvert uyvy = MakeConverter(96, 20, VIDEO_OUTPUT_UYVY);
    Output swapped;
    ASSERT_EQ(uyvy.DoConvert(source.Picture(), &swapped.buffer, &swapped.size), 0);
    auto want = cases[0].want;
    for (size_t i = 0; i < want.size(); i += 2) std::swap(want[i], want[i + 1]);
    EXPECT_EQ(swapped.Bytes(), want);

    CVDConvert rgb555 = MakeConverter(96, 20, VIDEO_OUTPUT_RGB555);
    Output packed;
    ASSERT_EQ(rgb555.DoConvert(source.Picture(), &packed.buffer, &packed.size), 0);
    ASSERT_EQ(packed.size, 96 * 20 * 2);
    EXPECT_EQ(rgb555.nPixelCount, 96 * 20);
    const auto& rgb24 = cases[2].want;
    for (int i = 0; i < 96 * 20; ++i) {
        // RGB24 is stored as blue, green, red.
        int b = rgb24[3 * i], g = rgb24[3 * i + 1], r = rgb24[3 * i + 2];
        // The top 5 bits of each channel are kept. With r = 200, g = 100 and b = 50 the parts are
        // 0x6400, 0x0180 and 0x0006, and the word is 0x6586, stored with its low byte 0x86 first.
        int word = ((r << 7) & 0x7C00) | ((g << 2) & 0x03E0) | (b >> 3);
        ASSERT_EQ(packed.buffer[2 * i] | (packed.buffer[2 * i + 1] << 8), word) << i;
    }
}

// Odd sizes convert in every output type: the last column and row take the
// chroma of their 2x2 block, a 4:2:2 row of an odd width repeats its last
// pixel, and the reported size is that of the bytes. Odd pictures cropped
// and in larger outputs included, on every path and kernel level.
TEST(VDConvertTest, OddSizesFollowTheFormulas) {
    const struct {
        int width, height, out_width, out_height;
    } sizes[] = {{853, 480, 853, 480}, {640, 361, 640, 361}, {853, 361, 853, 361},
                 {3, 3, 3, 3},         {5, 2, 5, 2},         {2, 5, 2, 5},
                 {1, 1, 1, 1},         {40, 22, 39, 21},     {41, 23, 64, 30}};
    const VideoOutputType types[] = {VIDEO_OUTPUT_YV12,   VIDEO_OUTPUT_NV12,  VIDEO_OUTPUT_YUY2,
                                     VIDEO_OUTPUT_UYVY,   VIDEO_OUTPUT_RGB32, VIDEO_OUTPUT_RGB24,
                                     VIDEO_OUTPUT_RGB565, VIDEO_OUTPUT_RGB555};
    std::mt19937 rng(20);
    for (const auto& size : sizes) {
        Source source(size.width, size.height, rng);
        const ref::Picture picture = source.Ref();
        const bool larger = size.out_width > size.width || size.out_height > size.height;
        for (uint32_t flags : {CPU_MMX | CPU_SSE, CPU_MMX, 0u}) {
            for (VideoOutputType type : types) {
                const bool planar = type == VIDEO_OUTPUT_YV12 || type == VIDEO_OUTPUT_NV12;
                const bool packed422 = type == VIDEO_OUTPUT_YUY2 || type == VIDEO_OUTPUT_UYVY;
                // 4:2:2 is refused without MMX, as RefusedPictureIsDropped checks. A planar copy
                // is bounded by the line size and not by the picture's width, so columns past the
                // picture can hold the source's padding, and the larger planar outputs are left
                // out here.
                if ((planar && larger) || (packed422 && flags == 0)) continue;
                // Computed once for each set of flags, outside the loop over the levels: the flags
                // may change the rounding, but the kernel levels must agree to the byte.
                const auto want =
                    ref::OutputPicture(type, picture, size.out_width, size.out_height, flags);
                for (uint32_t level : ref::KernelLevels()) {
                    ref::ScopedCPU cpu(flags, level);
                    CVDConvert convert = MakeConverter(size.width, size.height, type);
                    convert.SetOutputWidth(size.out_width);
                    convert.SetOutputHeight(size.out_height);
                    SCOPED_TRACE(testing::Message()
                                 << "type " << type << " " << size.width << "x" << size.height
                                 << " in " << size.out_width << "x" << size.out_height << " flags "
                                 << flags << " level " << level);
                    Output out;
                    ASSERT_EQ(convert.DoConvert(source.Picture(), &out.buffer, &out.size), 0);
                    ASSERT_EQ(out.size, ref::SampleSize(type, size.out_width, size.out_height));
                    // This has to hold before the comparison below, because std::mismatch reads as
                    // many bytes from the expected picture as the converted one has.
                    ASSERT_EQ(out.size, static_cast<int32_t>(want.size()));
                    const auto got = out.Bytes();
                    const auto diff = std::mismatch(got.begin(), got.end(), want.begin());
                    ASSERT_TRUE(diff.first == got.end())
                        << "byte " << (diff.first - got.begin()) << " is " << int(*diff.first)
                        << ", not " << int(*diff.second);
                }
            }
        }
    }
}

// UYVY and RGB555 convert in one pass. Their bytes are those of the two-pass
// forms: YUY2 with every 16-bit word of the reported size swapped, and RGB24
// packed into words pixel by pixel. Odd output sizes and outputs larger
// than the picture included, on every path (4:2:2 needs MMX).
TEST(VDConvertTest, UYVYAndRGB555MatchTheirTwoPassForms) {
    // The output size comes first here, the reverse of the table in OddSizesFollowTheFormulas.
    // {39, 22, 40, 22} is thus a 40x22 picture cropped to 39 columns.
    const struct {
        int out_width, out_height, width, height;
    } sizes[] = {{96, 20, 96, 20}, {130, 6, 130, 6}, {64, 30, 40, 22},
                 {41, 23, 40, 22}, {39, 22, 40, 22}, {33, 8, 64, 8}};
    std::mt19937 rng(19);
    auto convert = [](const Source& source, int out_width, int out_height, VideoOutputType type) {
        CVDConvert converter = MakeConverter(source.width, source.height, type);
        converter.SetOutputWidth(out_width);
        converter.SetOutputHeight(out_height);
        Output out;
        // EXPECT and not ASSERT, since ASSERT can only be used in a function that returns void and
        // this lambda returns the bytes.
        EXPECT_EQ(converter.DoConvert(source.Picture(), &out.buffer, &out.size), 0);
        return out.Bytes();
    };
    for (const auto& size : sizes) {
        Source source(size.width, size.height, rng);
        for (uint32_t level : ref::KernelLevels()) {
            for (uint32_t flags : {CPU_MMX | CPU_SSE, CPU_MMX, 0u}) {
                // Both forms are converted under the same flags and level, so a difference can
                // only come from the one-pass code and not from another path's rounding.
                ref::ScopedCPU cpu(flags, level);
                const int w = size.out_width, h = size.out_height;
                const std::string at = std::to_string(w) + "x" + std::to_string(h) + " flags " +
                                       std::to_string(flags) + " level " + std::to_string(level);

                if (flags != 0) {
                    auto yuy2 = convert(source, w, h, VIDEO_OUTPUT_YUY2);
                    // SwapWords counts 16-bit words, hence half the byte size. This includes the
                    // pair that an odd width completes: 41 pixels take 21 pairs, or 84 bytes a
                    // row.
                    EXPECT_EQ(convert(source, w, h, VIDEO_OUTPUT_UYVY),
                              ref::SwapWords(yuy2, yuy2.size() / 2))
                        << at;
                }

                auto rgb24 = convert(source, w, h, VIDEO_OUTPUT_RGB24);
                std::vector<uint8_t> words(2 * static_cast<size_t>(w) * h);
                for (size_t i = 0; i < words.size() / 2; ++i) {
                    const int word =
                        ref::Word555({rgb24[3 * i], rgb24[3 * i + 1], rgb24[3 * i + 2]});
                    words[2 * i] = static_cast<uint8_t>(word);
                    words[2 * i + 1] = static_cast<uint8_t>(word >> 8);
                }
                EXPECT_EQ(convert(source, w, h, VIDEO_OUTPUT_RGB555), words) << at;
            }
        }
    }
}

// An output larger than the decoded picture converts only what exists; the
// rest is black. The source planes end where the picture ends.
TEST(VDConvertTest, OutputLargerThanThePicture) {
    std::mt19937 rng(16);
    Source source(40, 22, rng, 8);
    // The last row is cut to the picture's 40 pixels: 48 x 21 + 40 = 1048 bytes instead of 1056,
    // and 260 instead of 264 for chroma. Reading the last row up to its line size would run past
    // the end of the vector. This must happen before Picture() takes the pointers.
    source.y.resize(static_cast<size_t>(source.linesize[0]) * 21 + 40);
    source.u.resize(static_cast<size_t>(source.linesize[1]) * 10 + 20);
    source.v.resize(static_cast<size_t>(source.linesize[2]) * 10 + 20);
    ref::ScopedCPU cpu(CPU_MMX | CPU_SSE);
    const struct {
        VideoOutputType type;
        int bpp;
    } cases[] = {{VIDEO_OUTPUT_YUY2, 2},  {VIDEO_OUTPUT_UYVY, 2},   {VIDEO_OUTPUT_RGB32, 4},
                 {VIDEO_OUTPUT_RGB24, 3}, {VIDEO_OUTPUT_RGB565, 2}, {VIDEO_OUTPUT_YV12, 0},
                 {VIDEO_OUTPUT_NV12, 0}};
    for (const auto& c : cases) {
        CVDConvert convert = MakeConverter(40, 22, c.type);
        convert.SetOutputWidth(64);
        convert.SetOutputHeight(30);
        Output out;
        ASSERT_EQ(convert.DoConvert(source.Picture(), &out.buffer, &out.size), 0) << c.type;
        if (c.bpp == 0) continue;  // planar: rows and line sizes bound the copy
        // The picture at its own size with rows of 40 x bpp bytes, made by calling the blitter
        // directly. The enlarged output must contain exactly these bytes in its top left corner.
        std::vector<uint8_t> inner(static_cast<size_t>(40) * c.bpp * 22);
        if (c.type == VIDEO_OUTPUT_YUY2 || c.type == VIDEO_OUTPUT_UYVY) {
            ASSERT_TRUE(BitBltFromI420ToYUY2(40, 22, source.y.data(), source.u.data(),
                                             source.v.data(), source.linesize[0], inner.data(),
                                             80));
            if (c.type == VIDEO_OUTPUT_UYVY) inner = ref::SwapWords(inner, inner.size() / 2);
        } else {
            ASSERT_TRUE(BitBltFromI420ToRGB(40, c.bpp * 8, 22, inner.data(), 40 * c.bpp,
                                            source.y.data(), source.u.data(), source.v.data(),
                                            source.linesize[0]));
        }
        const int pitch = 64 * c.bpp;
        for (int r = 0; r < 30; ++r) {
            for (int i = 0; i < pitch; ++i) {
                int want;
                if (r < 22 && i < 40 * c.bpp) {
                    want = inner[r * 40 * c.bpp + i];
                } else if (c.type == VIDEO_OUTPUT_YUY2) {
                    // Black in 4:2:2 is luma 0 and chroma 128. YUY2 has its chroma in the odd
                    // bytes and UYVY in the even ones, so clearing the buffer to a single value
                    // would tint it.
                    want = (i & 1) ? 128 : 0;
                } else if (c.type == VIDEO_OUTPUT_UYVY) {
                    want = (i & 1) ? 0 : 128;
                } else {
                    want = 0;
                }
                ASSERT_EQ(out.buffer[r * pitch + i], want)
                    << c.type << " row " << r << " byte " << i;
            }
        }
    }
}

// A picture the blitters refuse (4:2:2 without MMX) is not handed out as
// black: the conversion fails and keeps no buffer.
TEST(VDConvertTest, RefusedPictureIsDropped) {
    std::mt19937 rng(17);
    Source source(40, 22, rng);
    ref::ScopedCPU cpu(0);
    for (VideoOutputType type : {VIDEO_OUTPUT_YUY2, VIDEO_OUTPUT_UYVY}) {
        CVDConvert convert = MakeConverter(40, 22, type);
        Output out;
        EXPECT_EQ(convert.DoConvert(source.Picture(), &out.buffer, &out.size), MEDLOX_E_FAILED)
            << type;
        EXPECT_EQ(out.buffer, nullptr) << type;
        // The initial value of Output is still there, so a failed conversion does not write the
        // size either.
        EXPECT_EQ(out.size, -7) << type;
    }
}

// A fault inside a blitter is caught and reported; the picture is dropped.
TEST(VDConvertTest, FaultInBlitterDropsThePicture) {
    // Without the handlers the read below would end the whole test program instead of being
    // reported.
    if (!FaultGuardAvailable()) GTEST_SKIP() << "fault handlers refused";
    const size_t page = 4096;
    // No access at all, so the first read of a plane faults. The 64 KiB are far more than the 2048
    // luma bytes of a 64x32 picture, so the reads stay within the mapping and cannot hit unrelated
    // memory.
    void* mapping = mmap(nullptr, 16 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    const uint8_t* unreadable = static_cast<const uint8_t*>(mapping);
    I420Picture picture = {{unreadable, unreadable, unreadable}, {64, 32, 32}, 0, 0};
    // Logging on: the folder exists when the writer next opens its file.
    test_support::MakeDirs(MedloxLogFolder());
    // The order counts: the folder is made first, then a line is logged while the switch is reset,
    // and only then is the switch set, so that the writer goes from off to on with the folder in
    // place.
    auto log_switch = platform::SessionSwitch::CreateOrOpen(log_names::kSwitchEvent, nullptr);
    ASSERT_TRUE(log_switch);
    log_switch->Reset();
    g_LogWriter.Log(LOG_TRACE, "off\r\n");
    log_switch->Set();
    // The reports are compared as text, line numbers included, so they must not follow the code
    // when it moves. UYVY reports under DoYUY2 and RGB555 under DoRGB24, the functions they share
    // with those types.
    const struct {
        VideoOutputType type;
        const char* report;
        const char* line;
    } cases[] = {
        {VIDEO_OUTPUT_YUY2, "Func: CVDConvert::DoYUY2,Line: 398", "BitBltFromI420ToYUY2 except!"},
        {VIDEO_OUTPUT_UYVY, "Func: CVDConvert::DoYUY2,Line: 398", "BitBltFromI420ToYUY2 except!"},
        {VIDEO_OUTPUT_RGB32, "Func: CVDConvert::DoRGB32,Line: 477", "BitBltFromI420ToRGB except!"},
        {VIDEO_OUTPUT_RGB24, "Func: CVDConvert::DoRGB24,Line: 520", "BitBltFromI420ToRGB except!"},
        {VIDEO_OUTPUT_RGB565, "Func: CVDConvert::DoRGB565,Line: 560",
         "BitBltFromI420ToRGB except!"},
        {VIDEO_OUTPUT_RGB555, "Func: CVDConvert::DoRGB24,Line: 520", "BitBltFromI420ToRGB except!"},
    };
    for (const auto& c : cases) {
        CVDConvert convert = MakeConverter(64, 32, c.type);
        Output out;
        ASSERT_EQ(convert.DoConvert(picture, &out.buffer, &out.size), MEDLOX_E_FAILED) << c.type;
        EXPECT_EQ(out.buffer, nullptr) << c.type;
        std::string log = test_support::ReadFile(g_LogWriter.Path());
        // The log keeps growing over the cases, so the search starts from the end to find the
        // latest report. The message is then looked for from that point on, as it has to follow
        // its header.
        auto at = log.rfind(c.report);
        ASSERT_NE(at, std::string::npos) << c.type;
        EXPECT_NE(log.find(std::string(c.line) + "\r\n", at), std::string::npos) << c.type;
    }
    log_switch->Reset();
    munmap(mapping, 16 * page);
}

}  // namespace

namespace {

// Where a full-range picture's YUV output holds the picture, its bytes are
// the limited-range levels of the limited-range conversion's bytes; the
// black around it stays black.
TEST(VDConvertTest, FullRangeYUVOutputsAreBroughtToLimitedRange) {
    std::mt19937 rng(21);
    const Source source(41, 22, rng, 8);
    I420Picture full = source.Picture();
    // The range is the one difference between the two inputs; both pictures point to the same
    // planes.
    full.colour.range = YuvRange::Full;
    ref::ScopedCPU cpu(CPU_MMX | CPU_SSE);
    const struct {
        VideoOutputType type;
        // The kind of each byte of the output, by its offset in the buffer.
        bool (*luma)(int32_t offset, int32_t luma_size);
    } cases[] = {
        {VIDEO_OUTPUT_YV12, [](int32_t at, int32_t luma) { return at < luma; }},
        {VIDEO_OUTPUT_NV12, [](int32_t at, int32_t luma) { return at < luma; }},
        {VIDEO_OUTPUT_YUY2, [](int32_t at, int32_t) { return at % 2 == 0; }},
        {VIDEO_OUTPUT_UYVY, [](int32_t at, int32_t) { return at % 2 == 1; }},
    };
    for (const auto& c : cases) {
        // 41 is the picture's own width, and 48 adds columns past it. The source lines are 42 + 8
        // = 50 bytes, so a planar row of 48 is filled from the line and has no black part.
        for (int out_width : {41, 48}) {
            SCOPED_TRACE(std::to_string(c.type) + " width " + std::to_string(out_width));
            CVDConvert limited = MakeConverter(41, 22, c.type);
            CVDConvert converted = MakeConverter(41, 22, c.type);
            limited.SetOutputWidth(out_width);
            converted.SetOutputWidth(out_width);
            Output a, b;
            ASSERT_EQ(limited.DoConvert(source.Picture(), &a.buffer, &a.size), 0);
            ASSERT_EQ(converted.DoConvert(full, &b.buffer, &b.size), 0);
            ASSERT_EQ(a.size, b.size);
            // Read after the conversion, because the layout fields are set by DoConvert.
            const int32_t luma_size = converted.nLumaSize;
            const bool planar = c.type == VIDEO_OUTPUT_YV12 || c.type == VIDEO_OUTPUT_NV12;
            // The bytes past the picture in a row of the 4:2:2 outputs.
            const int32_t pitch = planar ? 0 : 4 * ((out_width + 1) / 2);
            // The picture's 41 pixels take 21 pairs, or 84 bytes. At an output width of 48 the
            // pitch is 96 and bytes 84 to 95 of a row are black; at 41 the pitch is 84 and there
            // are none.
            const int32_t filled = 4 * ((41 + 1) / 2);
            for (int32_t i = 0; i < a.size; ++i) {
                // The planar test must come first: the pitch is 0 for planar outputs, and the
                // modulo would divide by zero.
                const bool black = !planar && i % pitch >= filled;
                const uint8_t x = a.buffer[i];
                // The level is mapped from the finished limited-range byte. Mapping the source
                // before the 4:2:2 chroma is blended could round differently and fail here.
                const int want =
                    black ? x : MapLevel(c.luma(i, luma_size) ? kLimitedLuma : kLimitedChroma, x);
                ASSERT_EQ(b.buffer[i], want) << "byte " << i;
            }
        }
    }
}

}  // namespace
