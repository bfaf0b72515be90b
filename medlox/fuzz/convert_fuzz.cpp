// SPDX-License-Identifier: LGPL-2.1-or-later
// The picture conversions on random sizes and settings, with every buffer
// exactly as large as the conversion may touch, so that the sanitizer sees
// any byte read or written outside it:
//   - CVDConvert: stream size, a run of output width/height/type changes,
//     coded-height updates and pictures of random size and line sizes,
//     optionally through the picture adjustment first; the packed and RGB
//     outputs checked against the formulas, odd sizes included;
//   - RGB2YUY2 and RGB2YV12: random sizes, pitches (negative and zero
//     ones for RGB2YUY2) and depths, checked against the formulas.
// The first byte picks the conversion, the second the kernel level.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "access/guarded_heap.h"
#include "convert/cpu_flags.h"
#include "convert/picture_adjust.h"
#include "convert/vd_convert.h"
#include "fuzz_bytes.h"
#include "medlox/rgb_to_yuv.h"
#include "reference.h"

namespace {

constexpr int kMaxSize = 80;
constexpr int kMaxSteps = 8;

// A picture as the decoder hands it over: planes of whole rows. The packed
// and RGB conversions read pixels only, so for them each plane ends right
// after the last pixel of its last row.
struct Planes {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> plane[3];
    I420Picture picture = {};

    Planes(FuzzBytes* bytes, bool decoder_layout, bool pixels_only) {
        width = bytes->Range(1, kMaxSize);
        height = bytes->Range(1, kMaxSize);
        const int chroma_width = (width + 1) / 2;
        const int chroma_rows = (height + 1) / 2;
        int linesize[3];
        linesize[0] = ((width + 1) & ~1) + 2 * bytes->Range(0, 8);
        if (decoder_layout) {
            // What the blitters need and the decoder always gives them.
            linesize[1] = linesize[2] = linesize[0] / 2;
        } else {
            linesize[1] = chroma_width + bytes->Range(0, 8);
            linesize[2] = chroma_width + bytes->Range(0, 8);
        }
        const int rows[3] = {height, chroma_rows, chroma_rows};
        const int last_row[3] = {width, chroma_width, chroma_width};
        for (int i = 0; i < 3; ++i) {
            plane[i].resize(static_cast<size_t>(linesize[i]) * (rows[i] - 1) +
                            (pixels_only ? last_row[i] : linesize[i]));
            for (uint8_t& b : plane[i]) b = bytes->Byte();
            picture.data[i] = plane[i].data();
            picture.linesize[i] = linesize[i];
        }
        picture.nWidth = width;
        picture.nHeight = height;
    }
};

void Convert(CVDConvert* convert, CPictureAdjust* adjust, FuzzBytes* bytes) {
    const VideoOutputType type = convert->nOutputType;
    const bool planar = type == VIDEO_OUTPUT_YV12 || type == VIDEO_OUTPUT_NV12;
    Planes source(bytes, !planar || bytes->Bool(), !planar);
    if (bytes->Bool()) {
        // The decoder adjusts copies of whole planes: Y, V, U.
        adjust->SetValue(1 << bytes->Range(0, 3), static_cast<int8_t>(bytes->Byte()));
        adjust->Apply(source.plane[0].data(), static_cast<int32_t>(source.plane[0].size()),
                      source.plane[2].data(), static_cast<int32_t>(source.plane[2].size()),
                      source.plane[1].data(), static_cast<int32_t>(source.plane[1].size()));
    }
    const int32_t w = convert->nOutputWidth;
    const int32_t h = convert->nOutputHeight;
    uint8_t* buffer = nullptr;
    int32_t size = 0;
    const int32_t result = convert->DoConvert(source.picture, &buffer, &size);
    if (type < VIDEO_OUTPUT_YV12 || type > VIDEO_OUTPUT_RGB555) {
        FUZZ_CHECK(result == -1 && buffer == nullptr);
        return;
    }
    if (w < 0 || h < 0) {
        FUZZ_CHECK(result == -9999 && buffer == nullptr);
        return;
    }
    FUZZ_CHECK(result == 0);
    FUZZ_CHECK(size == ref::SampleSize(type, w, h));
    FUZZ_CHECK(size == 0 || buffer != nullptr);
    // Every byte reported must be there (the sanitizer checks).
    volatile uint8_t sum = 0;
    for (int32_t i = 0; i < size; ++i) sum = static_cast<uint8_t>(sum + buffer[i]);
    if (!planar) {
        // The planes in the reference's form: the layout is the decoder's.
        ref::Picture picture(source.width, source.height, 0, 0, 0);
        picture.pitch = source.picture.linesize[0];
        picture.y = source.plane[0];
        picture.u = source.plane[1];
        picture.v = source.plane[2];
        const std::vector<uint8_t> want = ref::OutputPicture(type, picture, w, h, g_nCPUFlags);
        FUZZ_CHECK(want.size() == static_cast<size_t>(size));
        FUZZ_CHECK(size == 0 || memcmp(buffer, want.data(), want.size()) == 0);
    } else {
        // Luma rows are plain copies of the picture's rows.
        const int rows = std::min({convert->nActualHeight, h, source.height});
        const int bytes_per_row = std::min(w, source.picture.linesize[0]);
        for (int r = 0; r < rows; ++r) {
            FUZZ_CHECK(memcmp(buffer + static_cast<ptrdiff_t>(r) * w,
                              source.plane[0].data() +
                                  static_cast<ptrdiff_t>(r) * source.picture.linesize[0],
                              static_cast<size_t>(bytes_per_row)) == 0);
        }
    }
    TRY_free(buffer, "convert_fuzz", __LINE__, nullptr);
}

void FuzzVDConvert(FuzzBytes* bytes) {
    CVDConvert convert;
    CPictureAdjust adjust;
    convert.Init(bytes->Range(1, kMaxSize), bytes->Range(1, kMaxSize));
    for (int step = 0; step < kMaxSteps && bytes->Left() > 0; ++step) {
        switch (bytes->Byte() % 5) {
            case 0:
                convert.SetOutputWidth(bytes->Range(-1, kMaxSize));
                break;
            case 1:
                convert.SetOutputHeight(bytes->Range(-1, kMaxSize));
                break;
            case 2:
                convert.SetOutputType(bytes->Byte() % 10);
                break;
            case 3:
                convert.UpdateActualHeight(bytes->Range(1, kMaxSize));
                break;
            default:
                Convert(&convert, &adjust, bytes);
                break;
        }
    }
}

int Depth(FuzzBytes* bytes) {
    static const int kDepths[] = {24, 32, 24, 32, 16, 8};
    return kDepths[bytes->Byte() % 6];
}

// A pitch that RGB2YUY2, rounding it down to a multiple of 4, still takes
// for at least `row` bytes; of either sign, or 0 (every row on the first).
int32_t YUY2Pitch(FuzzBytes* bytes, int row, bool allow_zero) {
    if (allow_zero && bytes->Byte() % 8 == 0) return 0;
    const int32_t magnitude = ((row + 3) & ~3) + bytes->Range(0, 11);
    return bytes->Bool() ? -magnitude : magnitude;
}

int32_t Rounded(int32_t pitch) { return (pitch >> 2) * 4; }

// A buffer of `rows` rows of `row` bytes at a pitch, and where row 0 is.
struct Rows {
    std::vector<uint8_t> bytes;
    ptrdiff_t first = 0;

    Rows(int rows, int row, int32_t pitch) {
        if (rows <= 0) return;
        const ptrdiff_t step = pitch < 0 ? -static_cast<ptrdiff_t>(pitch) : pitch;
        bytes.resize(static_cast<size_t>(step * (rows - 1) + row));
        first = pitch < 0 ? step * (rows - 1) : 0;
    }
    uint8_t* Row(int r, int32_t pitch) {
        return bytes.data() + first + static_cast<ptrdiff_t>(r) * pitch;
    }
};

void FuzzRGB2YUY2(FuzzBytes* bytes) {
    const int width = bytes->Range(-1, kMaxSize);
    const int height = bytes->Range(-1, 8);
    const int depth = Depth(bytes);
    const int bpp = depth == 32 ? 4 : 3;
    const int src_row = width > 0 ? width * bpp : 0;
    const int dst_row = width > 0 ? 4 * ((width + 1) / 2) : 0;
    const int32_t src_pitch = YUY2Pitch(bytes, src_row, true);
    const int32_t dst_pitch = YUY2Pitch(bytes, dst_row, false);
    Rows src(height, src_row, Rounded(src_pitch));
    Rows dst(height, dst_row, Rounded(dst_pitch));
    for (uint8_t& b : src.bytes) b = bytes->Byte();
    const std::vector<uint8_t> before = dst.bytes;
    uint8_t* src_first = src.bytes.empty() ? nullptr : src.Row(0, Rounded(src_pitch));
    uint8_t* dst_first = dst.bytes.empty() ? nullptr : dst.Row(0, Rounded(dst_pitch));
    const bool converted =
        RGB2YUY2(width, height, dst_first, dst_pitch, src_first, src_pitch, depth);
    if (depth != 24 && depth != 32) {
        FUZZ_CHECK(!converted && dst.bytes == before);
        return;
    }
    FUZZ_CHECK(converted);
    std::vector<uint8_t> expected(static_cast<size_t>(dst_row));
    for (int r = 0; r < height && width > 0; ++r) {
        ref::RGBToYUY2Row(src.Row(r, Rounded(src_pitch)), bpp, width, expected.data());
        FUZZ_CHECK(memcmp(dst.Row(r, Rounded(dst_pitch)), expected.data(), expected.size()) == 0);
    }
}

void FuzzRGB2YV12(FuzzBytes* bytes) {
    const int width = bytes->Range(-2, kMaxSize);
    const int height = bytes->Range(-2, 10);
    const int depth = Depth(bytes);
    const int bpp = depth == 32 ? 4 : 3;
    // Rows are converted 16 pixels at a time: every buffer holds that many.
    const int width16 = width > 0 ? (width + 15) & ~15 : 0;
    const int32_t src_pitch = width16 * bpp + bytes->Range(0, 9);
    const int32_t luma_pitch = width16 + bytes->Range(0, 9);
    const int32_t chroma_pitch = luma_pitch / 2;
    const bool even = width % 2 == 0 && height % 2 == 0;
    const int rows = even ? std::max(height, 0) : 0;
    Rows src(rows, width16 * bpp, src_pitch);
    Rows y(rows, width16, luma_pitch);
    Rows u(rows / 2, width16 / 2, chroma_pitch);
    Rows v(rows / 2, width16 / 2, chroma_pitch);
    for (uint8_t& b : src.bytes) b = bytes->Byte();
    auto data = [](Rows& r) { return r.bytes.empty() ? nullptr : r.bytes.data(); };
    const bool converted =
        RGB2YV12(width, height, data(y), data(u), data(v), luma_pitch, data(src), src_pitch, depth);
    if (!even || (depth != 24 && depth != 32)) {
        FUZZ_CHECK(!converted);
        return;
    }
    FUZZ_CHECK(converted);
    std::vector<uint8_t> expected[4];
    for (int i = 0; i < 4; ++i)
        expected[i].resize(static_cast<size_t>(i < 2 ? width16 : width16 / 2));
    for (int j = 0; j < rows / 2 && width16 > 0; ++j) {
        ref::RGBToYV12RowPair(src.Row(2 * j, src_pitch), src.Row(2 * j + 1, src_pitch), bpp,
                              width16, expected[0].data(), expected[1].data(), expected[2].data(),
                              expected[3].data());
        FUZZ_CHECK(memcmp(y.Row(2 * j, luma_pitch), expected[0].data(), expected[0].size()) == 0);
        FUZZ_CHECK(memcmp(y.Row(2 * j + 1, luma_pitch), expected[1].data(), expected[1].size()) ==
                   0);
        FUZZ_CHECK(memcmp(u.Row(j, chroma_pitch), expected[2].data(), expected[2].size()) == 0);
        FUZZ_CHECK(memcmp(v.Row(j, chroma_pitch), expected[3].data(), expected[3].size()) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint32_t> levels = ref::KernelLevels();
    FuzzBytes bytes(data, size);
    const uint8_t mode = bytes.Byte();
    ref::ScopedCPU cpu(g_nCPUFlags, levels[bytes.Byte() % levels.size()]);
    switch (mode % 3) {
        case 0:
            FuzzVDConvert(&bytes);
            break;
        case 1:
            FuzzRGB2YUY2(&bytes);
            break;
        default:
            FuzzRGB2YV12(&bytes);
            break;
    }
    return 0;
}
