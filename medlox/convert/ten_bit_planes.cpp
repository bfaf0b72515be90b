// SPDX-License-Identifier: LGPL-2.1-or-later
#include "convert/ten_bit_planes.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "convert/kernels.h"
#include "convert/vd_convert.h"

namespace {

// Rows a strip covers: enough to keep the scratch in the caches, even, so
// that every strip starts on a chroma row of its own.
constexpr int kStripRows = 16;
// Rows a 4:2:2 strip takes on each side of its own.
constexpr int kContextRows = 2;

// The stride is in bytes, so the row offset is added before the cast to words; widening it first
// keeps row times stride from overflowing an int.
const uint16_t* Words(const uint8_t* plane, int linesize, int row) {
    return reinterpret_cast<const uint16_t*>(plane + static_cast<ptrdiff_t>(row) * linesize);
}

uint8_t* OutRow(uint8_t* plane, int pitch, int row) {
    return plane + static_cast<ptrdiff_t>(row) * pitch;
}

// Picks between two sets of the same row functions, streamed or cached. A caller that takes rows
// from here ends with FinishRows and the same `into`, since the streamed set needs the fence.
const NarrowRows& RowsFor(NarrowInto into) {
    const RowKernels& kernels = SelectRowKernels();
    return into == NarrowInto::kSample ? kernels.narrow_streamed : kernels.narrow_cached;
}

// Once the rows of a plane are written (row_10bit.h).
void FinishRows(NarrowInto into) {
    // Streamed stores are weakly ordered: without the fence, another thread told that the buffer
    // is ready could still read old bytes. Cached rows are ordinary stores and need none.
    if (into == NarrowInto::kSample) StoreFence();
}

}  // namespace

// The result borrows the frame's planes and owns nothing, so it must not outlive the frame's data.
bool TenBitFromFrame(const AVFrame* frame, TenBitPicture* picture) {
    TenBitPicture::Layout layout;
    if (frame->format == AV_PIX_FMT_YUV420P10LE) {
        layout = TenBitPicture::kPlanar;
    } else if (frame->format == AV_PIX_FMT_P010LE) {
        layout = TenBitPicture::kP010;
    } else {
        return false;
    }
    *picture = {layout,
                {frame->data[0], frame->data[1], frame->data[2]},
                {frame->linesize[0], frame->linesize[1], frame->linesize[2]},
                frame->width,
                frame->height};
    return true;
}

int TenBitRowSamples(const TenBitPicture& picture, int plane) {
    // A U,V pair takes two words, 4 bytes: a linesize of 3840 holds 960 pairs. Planes 1 and 2 both
    // answer from linesize[1], because this layout has no third plane.
    if (picture.layout == TenBitPicture::kP010 && plane != 0) return picture.linesize[1] / 4;
    return picture.linesize[plane] / 2;
}

void NarrowLumaRows(NarrowInto into, const TenBitPicture& picture, int first_row, int rows,
                    int count, uint8_t* out, int pitch) {
    if (count <= 0) return;
    const NarrowRows& kernels = RowsFor(into);
    const NarrowRowFn narrow =
        picture.layout == TenBitPicture::kP010 ? kernels.narrow_p010 : kernels.narrow_10;
    for (int r = 0; r < rows; ++r) {
        // `first_row` moves only the source; the output is always filled from its own row 0.
        narrow(Words(picture.data[0], picture.linesize[0], first_row + r), OutRow(out, pitch, r),
               count);
    }
    FinishRows(into);
}

void NarrowChromaRows(NarrowInto into, const TenBitPicture& picture, int first_row, int rows,
                      int u_count, uint8_t* u_out, int u_pitch, int v_count, uint8_t* v_out,
                      int v_pitch) {
    const NarrowRows& kernels = RowsFor(into);
    if (picture.layout == TenBitPicture::kP010) {
        // One source row holds both; a row writes what both outputs take.
        const int count = std::min(u_count, v_count);
        // With 960 U and 959 V samples asked for, 959 pairs are split, and the last U byte of the
        // row is left as it was.
        if (count <= 0) return;
        for (int r = 0; r < rows; ++r) {
            kernels.split_uv_p010(Words(picture.data[1], picture.linesize[1], first_row + r),
                                  OutRow(u_out, u_pitch, r), OutRow(v_out, v_pitch, r), count);
        }
        FinishRows(into);
        return;
    }
    for (int r = 0; r < rows; ++r) {
        const int row = first_row + r;
        // Each plane has its own count, so one that asks for nothing does not keep the other from
        // being written.
        if (u_count > 0) {
            kernels.narrow_10(Words(picture.data[1], picture.linesize[1], row),
                              OutRow(u_out, u_pitch, r), u_count);
        }
        if (v_count > 0) {
            kernels.narrow_10(Words(picture.data[2], picture.linesize[2], row),
                              OutRow(v_out, v_pitch, r), v_count);
        }
    }
    FinishRows(into);
}

void NarrowMergedChromaRows(NarrowInto into, const TenBitPicture& picture, int first_row, int rows,
                            int pairs, uint8_t* out, int pitch) {
    if (pairs <= 0) return;
    const NarrowRows& kernels = RowsFor(into);
    for (int r = 0; r < rows; ++r) {
        const int row = first_row + r;
        // For 960 pairs this branch narrows 1920 consecutive words, while the planar one weaves
        // 960 words from each of two planes.
        if (picture.layout == TenBitPicture::kP010) {
            // The pairs are in place already: only narrowed.
            kernels.narrow_p010(Words(picture.data[1], picture.linesize[1], row),
                                OutRow(out, pitch, r), 2 * pairs);
        } else {
            kernels.merge_uv_10(Words(picture.data[1], picture.linesize[1], row),
                                Words(picture.data[2], picture.linesize[2], row),
                                OutRow(out, pitch, r), pairs);
        }
    }
    FinishRows(into);
}

// The pitch is the width rounded up to 64: 1921 gives 1984, and the chroma pitch of 992 holds the
// 961 samples needed.
bool TenBitStrips::Reserve(int width, int max_pitch) {
    // The blitters read chroma rows at half the luma pitch, which must hold
    // ceil(width/2) samples; rows start on cache lines.
    const int luma_pitch = (std::max(width, 1) + 63) / 64 * 64;
    const int rows = kStripRows + 2 * kContextRows;
    const size_t luma = static_cast<size_t>(luma_pitch) * rows;
    // A strip of 20 rows starts on an even row and so uses at most 10 chroma rows; the eleventh is
    // spare.
    const size_t chroma = static_cast<size_t>(luma_pitch / 2) * (rows / 2 + 1);
    const size_t saved = static_cast<size_t>(std::max(max_pitch, 0)) * kContextRows;
    try {
        scratch_.resize(luma + 2 * chroma + saved);
    } catch (const std::bad_alloc&) {
        // Drops the old scratch as well, and the zero pitch makes a later Convert return false
        // instead of using it.
        scratch_ = std::vector<uint8_t>();
        luma_pitch_ = 0;
        return false;
    }
    luma_pitch_ = luma_pitch;
    saved_bytes_ = static_cast<int>(saved);
    return true;
}

bool TenBitStrips::Convert(const I420Picture& source, int width, int height,
                           bool blends_chroma_rows, Blit blit, uint8_t* dst, int pitch) {
    if (source.pTenBit == nullptr) return false;
    const TenBitPicture& picture = *source.pTenBit;
    const int luma_pitch = luma_pitch_;
    // Also catches a Reserve that was never called, failed, or was made for a narrower picture.
    if (width <= 0 || height <= 0 || luma_pitch < width) return false;
    const int chroma_pitch = luma_pitch / 2;
    const int rows = kStripRows + 2 * kContextRows;
    uint8_t* luma = scratch_.data();
    // The scratch is cut in the order luma, U, V, saved rows; these offsets must stay in step with
    // the sizes summed in Reserve.
    uint8_t* u = luma + static_cast<ptrdiff_t>(luma_pitch) * rows;
    uint8_t* v = u + static_cast<ptrdiff_t>(chroma_pitch) * (rows / 2 + 1);
    uint8_t* saved = v + static_cast<ptrdiff_t>(chroma_pitch) * (rows / 2 + 1);
    const int context = blends_chroma_rows ? kContextRows : 0;
    const int chroma_width = (width + 1) / 2;

    // With 40 rows and blending, the strips own rows 0-15, 16-31 and 32-39 but convert 0-17, 14-33
    // and 30-39.
    for (int first = 0; first < height; first += kStripRows) {
        const int end = std::min(height, first + kStripRows);
        const int top = std::max(0, first - context);
        const int bottom = std::min(height, end + context);
        const int chroma_top = top / 2;
        // Rounded up so that an odd last row gets its chroma: rows 30 to 40 take chroma rows 15 to
        // 19, and a picture of 5 rows takes 3.
        const int chroma_rows = (bottom + 1) / 2 - chroma_top;
        NarrowLumaRows(NarrowInto::kScratch, picture, top, bottom - top, width, luma, luma_pitch);
        NarrowChromaRows(NarrowInto::kScratch, picture, chroma_top, chroma_rows, chroma_width, u,
                         chroma_pitch, chroma_width, v, chroma_pitch);
        // The copy carries over the colour and other settings; only planes, sizes and the 10-bit
        // link are replaced, as the strip now holds 8-bit samples.
        I420Picture strip = source;
        strip.data[0] = luma;
        strip.data[1] = u;
        strip.data[2] = v;
        strip.linesize[0] = luma_pitch;
        strip.linesize[1] = strip.linesize[2] = chroma_pitch;
        strip.nWidth = width;
        strip.nHeight = bottom - top;
        strip.pTenBit = nullptr;
        // The rows below the strip are written again, right, by the next
        // strip; the rows above it were right already and are kept.
        uint8_t* out = OutRow(dst, pitch, top);
        // Zero for the first strip and whenever nothing is blended; otherwise two output rows,
        // 7680 bytes at a pitch of 3840.
        const size_t kept = static_cast<size_t>(first - top) * pitch;
        // Keeps a pitch above the `max_pitch` given to Reserve from overrunning the saved area.
        if (kept > static_cast<size_t>(saved_bytes_)) return false;
        // Must come before the blit, which overwrites these rows. The previous strip wrote them
        // with their lower neighbours in view, whereas here they are the top edge.
        if (kept > 0) memcpy(saved, out, kept);
        if (!blit(width, bottom - top, strip, out, pitch)) return false;
        if (kept > 0) memcpy(out, saved, kept);
    }
    return true;
}
