// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <cstdint>

// Row kernels of the conversions. Each formula has a plain C row, which is
// the reference, and optional rows for wider instruction sets that give the
// same bytes. Every row handles any width it is given (the wide rows cover
// it with AnyRow, row_any.h), and none reads or writes past the pixels it
// is asked for.
//
// Two RGB formulas exist, and which one a picture gets is decided by the
// blitter, not here (below with BT.601's limited-range numbers; the rows
// take any matrix's from a table):
//  - "Lut": the per-pixel formula with the rounded terms TY, TB, TGU, TGV,
//    TR; RGB32's fourth byte is 0.
//  - "Q6": the 16-bit formula L = 74*(Y-16), (L + c*(C-128)) >> 6; RGB32's
//    fourth byte is a copy of G.
// RGB565 and RGB555 words are made from the clamped 8-bit colours, five
// bits of each; RGB565 leaves its sixth green bit (bit 5) at 0.

// One YUY2 (or UYVY) row with the chroma taken as is.
typedef void (*YUY2RowFn)(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst,
                          int width);
// One YUY2 (or UYVY) row whose chroma blends the farther row a with the
// nearer row b.
typedef void (*YUY2BlendRowFn)(const uint8_t* y, const uint8_t* ua, const uint8_t* ub,
                               const uint8_t* va, const uint8_t* vb, uint8_t* dst, int width);
typedef void (*MergeUVRowFn)(const uint8_t* u, const uint8_t* v, uint8_t* dst, int count);
// One YUY2 row from packed B,G,R(,x) pixels; ceil(width/2) pairs are
// written, an odd width repeating its last pixel.
typedef void (*RGBToYUY2RowFn)(const uint8_t* src, uint8_t* dst, int width);
// Two luma rows and one row of each chroma plane from two source rows;
// width in pixels, even.
typedef void (*RGBToYV12RowPairFn)(const uint8_t* src0, const uint8_t* src1, uint8_t* y0,
                                   uint8_t* y1, uint8_t* u, uint8_t* v, int width);

// The x1r5g5b5 word of one clamped colour: bit 15 zero, the top five bits
// of red, green and blue below it.
static inline unsigned RGB555Word(unsigned b, unsigned g, unsigned r) {
    return ((r << 7) & 0x7C00) | ((g << 2) & 0x03E0) | (b >> 3);
}

// ---- Any matrix and level range ----------------------------------------------
//
// The two RGB formulas with their coefficients taken from a table, one
// table per matrix and range (rgb_coefficients.h).

// One term of the per-pixel formula: (m * (x - offset) + round) >> shift,
// with the shift of its place (kLutShift*). The chroma offset is 128.
struct LutTermCoefficients {
    int m;
    int round;
};

constexpr int kLutShiftY = 8, kLutShiftB = 11, kLutShiftGU = 13, kLutShiftGV = 11, kLutShiftR = 12;
constexpr int kChromaZero = 128;
constexpr int kQ6Shift = 6;

struct YuvToRgbCoefficients {
    int luma_offset;  // 16 in limited range, 0 in full range
    // Per-pixel formula.
    LutTermCoefficients y, b, gu, gv, r;
    // 16-bit formula: L = q6_y * (Y - luma_offset), then
    // (L + q6_c * (C - 128)) >> kQ6Shift for each colour; q6_y below 128.
    int q6_y, q6_b, q6_gu, q6_gv, q6_r;
};

// BT.601, limited range: the table of pictures that say nothing else.
extern const YuvToRgbCoefficients kYuvToRgbBt601Limited;

static inline int LutTerm(const LutTermCoefficients& k, int x, int offset, int shift) {
    return (k.m * (x - offset) + k.round) >> shift;
}

typedef void (*RGBMatrixRowPairFn)(const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                                   const uint8_t* v, uint8_t* dst0, uint8_t* dst1, int width,
                                   const YuvToRgbCoefficients& k);

void LutRGB32MatrixRowPair_C(const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                             const uint8_t* v, uint8_t* dst0, uint8_t* dst1, int width,
                             const YuvToRgbCoefficients& k);
void LutRGB24MatrixRowPair_C(const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                             const uint8_t* v, uint8_t* dst0, uint8_t* dst1, int width,
                             const YuvToRgbCoefficients& k);
void LutRGB565MatrixRowPair_C(const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                              const uint8_t* v, uint8_t* dst0, uint8_t* dst1, int width,
                              const YuvToRgbCoefficients& k);
void LutRGB555MatrixRowPair_C(const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                              const uint8_t* v, uint8_t* dst0, uint8_t* dst1, int width,
                              const YuvToRgbCoefficients& k);
void Q6RGB32MatrixRowPair_C(const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                            const uint8_t* v, uint8_t* dst0, uint8_t* dst1, int width,
                            const YuvToRgbCoefficients& k);
void Q6RGB24MatrixRowPair_C(const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                            const uint8_t* v, uint8_t* dst0, uint8_t* dst1, int width,
                            const YuvToRgbCoefficients& k);
void Q6RGB555MatrixRowPair_C(const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                             const uint8_t* v, uint8_t* dst0, uint8_t* dst1, int width,
                             const YuvToRgbCoefficients& k);
void LutRGB32MatrixRowPair_AVX2(const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                                const uint8_t* v, uint8_t* dst0, uint8_t* dst1, int width,
                                const YuvToRgbCoefficients& k);
void LutRGB24MatrixRowPair_AVX2(const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                                const uint8_t* v, uint8_t* dst0, uint8_t* dst1, int width,
                                const YuvToRgbCoefficients& k);
void LutRGB565MatrixRowPair_AVX2(const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                                 const uint8_t* v, uint8_t* dst0, uint8_t* dst1, int width,
                                 const YuvToRgbCoefficients& k);
void LutRGB555MatrixRowPair_AVX2(const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                                 const uint8_t* v, uint8_t* dst0, uint8_t* dst1, int width,
                                 const YuvToRgbCoefficients& k);
void Q6RGB32MatrixRowPair_AVX2(const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                               const uint8_t* v, uint8_t* dst0, uint8_t* dst1, int width,
                               const YuvToRgbCoefficients& k);
void Q6RGB24MatrixRowPair_AVX2(const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                               const uint8_t* v, uint8_t* dst0, uint8_t* dst1, int width,
                               const YuvToRgbCoefficients& k);
void Q6RGB555MatrixRowPair_AVX2(const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                                const uint8_t* v, uint8_t* dst0, uint8_t* dst1, int width,
                                const YuvToRgbCoefficients& k);

// One output row from one luma row and its chroma row: the pair rows' bytes
// for one row. The blitters take these for the 16-bit formula's RGB32 and
// RGB24, so that a pass streams one luma row in and one output row out.
// (The per-pixel formula and RGB565 keep the pairs: they are bound by
// arithmetic, which the pairs share between two rows.)
typedef void (*RGBMatrixRowFn)(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst,
                               int width, const YuvToRgbCoefficients& k);
void Q6RGB32MatrixRow_C(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst,
                        int width, const YuvToRgbCoefficients& k);
void Q6RGB24MatrixRow_C(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst,
                        int width, const YuvToRgbCoefficients& k);
void Q6RGB32MatrixRow_AVX2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst,
                           int width, const YuvToRgbCoefficients& k);
void Q6RGB24MatrixRow_AVX2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst,
                           int width, const YuvToRgbCoefficients& k);

// ---- Full-range levels to limited range, in place ------------------------------
//
// Y' = 16 + round(219 * Y / 255) and C' = 128 + round(224 * (C - 128) / 255)
// (no value falls on a half), computed as 16 + ((1759 * Y + 1006) >> 11)
// and 128 + ((1799 * (C - 128) + 1021) >> 11), which give those values for
// every byte.
struct LevelMap {
    int offset, m, round, add;
};
constexpr int kLevelShift = 11;
constexpr LevelMap kLimitedLuma = {0, 1759, 1006, 16};
constexpr LevelMap kLimitedChroma = {128, 1799, 1021, 128};
static inline int MapLevel(const LevelMap& k, int x) {
    return k.add + ((k.m * (x - k.offset) + k.round) >> kLevelShift);
}

// Which bytes of a row are luma: all, none, the even ones (YUY2) or the
// odd ones (UYVY).
enum class LevelBytes { kLuma, kChroma, kLumaFirst, kChromaFirst };

typedef void (*LimitLevelsRowFn)(uint8_t* bytes, int count, LevelBytes kind);
void LimitLevelsRow_C(uint8_t* bytes, int count, LevelBytes kind);
void LimitLevelsRow_AVX2(uint8_t* bytes, int count, LevelBytes kind);

// ---- RGB to YUV ---------------------------------------------------------------
//
// The weights of the two exports, each in one table; the wide rows derive
// their constants from these.
//
// RGB2YUY2, BT.709 limited range, rounded. Per pixel
//   Y = (b * B + g * G + r * R + Yuy2LumaRound(k)) >> kLumaShift,
// which adds luma_offset and a half, and per pair, with
// L = (Y0 + Y1 - 2 * luma_offset) * luma_scale,
//   dB = (((B0 + B1) << kPairShift) - L) >> kPairShift   (dR alike),
//   U = clamp((dB * u + Yuy2ChromaRound()) >> kChromaShift)  (V from dR with v),
// which adds 128 and a half.
struct RgbToYuy2Weights {
    static constexpr int kLumaShift = 15, kPairShift = 14, kChromaShift = 16;
    int b, g, r, luma_offset;
    int luma_scale, u, v;
};
// (Positional: the tests and benchmarks that include this are C++17.)
constexpr RgbToYuy2Weights kRgbToYuy2Bt709 = {
    2029,  20133, 5980,  16,  // b, g, r, luma_offset
    19077, 15511, 18276,      // luma_scale, u, v
};
static constexpr int Yuy2LumaRound(const RgbToYuy2Weights& k) {
    return (k.luma_offset << RgbToYuy2Weights::kLumaShift) +
           (1 << (RgbToYuy2Weights::kLumaShift - 1));
}
static constexpr int Yuy2ChromaRound() {
    return (kChromaZero << RgbToYuy2Weights::kChromaShift) +
           (1 << (RgbToYuy2Weights::kChromaShift - 1));
}

// RGB2YV12, BT.601 limited range, truncated. Per pixel
//   Y = ((yb * B + yg * G + yr * R) >> kLumaShift) + luma_offset,
// and per 2x2 block, from the sums SB, SG, SR of its four pixels,
//   U = ((ub * SB + ug * SG + ur * SR) >> kChromaShift) + 128  (V alike).
// The chroma weights of each sum to 0.
struct RgbToYv12Weights {
    static constexpr int kLumaShift = 8, kChromaShift = 10;
    int yb, yg, yr, luma_offset;
    int ub, ug, ur, vb, vg, vr;
};
constexpr RgbToYv12Weights kRgbToYv12Bt601 = {
    25,  129, 66,  16,  // yb, yg, yr, luma_offset
    112, -74, -38,      // ub, ug, ur
    -18, -94, 112,      // vb, vg, vr
};

void YUY2Row_C(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, int width);
// Chroma avg(max(avg(a, b) - 1, 0), b): the blend a processor with SSE
// gets. The blitters choose by the CPU flags, so that each kind of
// processor gives hosts the YUY2 bytes it always gave.
void YUY2RowBlendAvg_C(const uint8_t* y, const uint8_t* ua, const uint8_t* ub, const uint8_t* va,
                       const uint8_t* vb, uint8_t* dst, int width);
// Chroma (a + 3*b + 2) >> 2: the blend of a processor with MMX only.
void YUY2RowBlendQuarter_C(const uint8_t* y, const uint8_t* ua, const uint8_t* ub,
                           const uint8_t* va, const uint8_t* vb, uint8_t* dst, int width);
// The UYVY rows give the YUY2 rows' bytes with each pair swapped: U Y0 V Y1.
void UYVYRow_C(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, int width);
void UYVYRowBlendAvg_C(const uint8_t* y, const uint8_t* ua, const uint8_t* ub, const uint8_t* va,
                       const uint8_t* vb, uint8_t* dst, int width);
void UYVYRowBlendQuarter_C(const uint8_t* y, const uint8_t* ua, const uint8_t* ub,
                           const uint8_t* va, const uint8_t* vb, uint8_t* dst, int width);
void MergeUVRow_C(const uint8_t* u, const uint8_t* v, uint8_t* dst, int count);
void BGR32ToYUY2Row_C(const uint8_t* src, uint8_t* dst, int width);
void BGR24ToYUY2Row_C(const uint8_t* src, uint8_t* dst, int width);
void BGR32ToYV12RowPair_C(const uint8_t* src0, const uint8_t* src1, uint8_t* y0, uint8_t* y1,
                          uint8_t* u, uint8_t* v, int width);
void BGR24ToYV12RowPair_C(const uint8_t* src0, const uint8_t* src1, uint8_t* y0, uint8_t* y1,
                          uint8_t* u, uint8_t* v, int width);

void YUY2Row_AVX2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, int width);
void YUY2RowBlendAvg_AVX2(const uint8_t* y, const uint8_t* ua, const uint8_t* ub, const uint8_t* va,
                          const uint8_t* vb, uint8_t* dst, int width);
void YUY2RowBlendQuarter_AVX2(const uint8_t* y, const uint8_t* ua, const uint8_t* ub,
                              const uint8_t* va, const uint8_t* vb, uint8_t* dst, int width);
void UYVYRow_AVX2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, int width);
void UYVYRowBlendAvg_AVX2(const uint8_t* y, const uint8_t* ua, const uint8_t* ub, const uint8_t* va,
                          const uint8_t* vb, uint8_t* dst, int width);
void UYVYRowBlendQuarter_AVX2(const uint8_t* y, const uint8_t* ua, const uint8_t* ub,
                              const uint8_t* va, const uint8_t* vb, uint8_t* dst, int width);
void MergeUVRow_AVX2(const uint8_t* u, const uint8_t* v, uint8_t* dst, int count);
void BGR32ToYUY2Row_AVX2(const uint8_t* src, uint8_t* dst, int width);
void BGR24ToYUY2Row_AVX2(const uint8_t* src, uint8_t* dst, int width);
void BGR32ToYV12RowPair_AVX2(const uint8_t* src0, const uint8_t* src1, uint8_t* y0, uint8_t* y1,
                             uint8_t* u, uint8_t* v, int width);
void BGR24ToYV12RowPair_AVX2(const uint8_t* src0, const uint8_t* src1, uint8_t* y0, uint8_t* y1,
                             uint8_t* u, uint8_t* v, int width);

// AVX-512 (F, BW, VNNI, VBMI) rows; narrower rows go to the AVX2 ones.
void YUY2Row_AVX512(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, int width);
void YUY2RowBlendAvg_AVX512(const uint8_t* y, const uint8_t* ua, const uint8_t* ub,
                            const uint8_t* va, const uint8_t* vb, uint8_t* dst, int width);
void YUY2RowBlendQuarter_AVX512(const uint8_t* y, const uint8_t* ua, const uint8_t* ub,
                                const uint8_t* va, const uint8_t* vb, uint8_t* dst, int width);
void UYVYRow_AVX512(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, int width);
void UYVYRowBlendAvg_AVX512(const uint8_t* y, const uint8_t* ua, const uint8_t* ub,
                            const uint8_t* va, const uint8_t* vb, uint8_t* dst, int width);
void UYVYRowBlendQuarter_AVX512(const uint8_t* y, const uint8_t* ua, const uint8_t* ub,
                                const uint8_t* va, const uint8_t* vb, uint8_t* dst, int width);
void BGR32ToYV12RowPair_AVX512(const uint8_t* src0, const uint8_t* src1, uint8_t* y0, uint8_t* y1,
                               uint8_t* u, uint8_t* v, int width);
void BGR24ToYV12RowPair_AVX512(const uint8_t* src0, const uint8_t* src1, uint8_t* y0, uint8_t* y1,
                               uint8_t* u, uint8_t* v, int width);
