// SPDX-License-Identifier: LGPL-2.1-or-later
#include "convert/row_functions.h"

namespace {

// Saturates instead of letting the cast wrap: without the tests 256 would become 0 and -1 would
// become 255.
inline uint8_t Clamp255(int value) {
    return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

// Member order matters: both chroma functors fill this with positional braces as blue, green, red.
struct Rgb {
    uint8_t b, g, r;
};

// The chroma part of one 2x2 block, shared by its four pixels.
struct LutChroma {
    // Must stay declared ahead of b, g and r: members initialise in declaration order, and their
    // initialisers read the table through k. It is a reference, so the table has to outlive the
    // object, which here lives for one loop step.
    const YuvToRgbCoefficients& k;
    int b, g, r;
    // Each term is rounded and shifted by its own amount before any adding, and green is the sum
    // of two terms already rounded. Merging them under one shift would change output bytes.
    LutChroma(uint8_t u, uint8_t v, const YuvToRgbCoefficients& coefficients)
        : k(coefficients),
          b(LutTerm(k.b, u, kChromaZero, kLutShiftB)),
          g(LutTerm(k.gu, u, kChromaZero, kLutShiftGU) +
            LutTerm(k.gv, v, kChromaZero, kLutShiftGV)),
          r(LutTerm(k.r, v, kChromaZero, kLutShiftR)) {}
    // Luma below luma_offset can make ty negative, and strong chroma can push a sum past 255, so
    // clamping waits until the terms are added.
    Rgb operator()(uint8_t y) const {
        int ty = LutTerm(k.y, y, k.luma_offset, kLutShiftY);
        return {Clamp255(ty + b), Clamp255(ty + g), Clamp255(ty + r)};
    }
};

// Holds the chroma products unshifted, unlike LutChroma, so that luma and chroma are added at full
// precision and lose their fraction once.
struct Q6Chroma {
    const YuvToRgbCoefficients& k;
    int b, g, r;
    Q6Chroma(uint8_t u, uint8_t v, const YuvToRgbCoefficients& coefficients)
        : k(coefficients),
          b(k.q6_b * (u - kChromaZero)),
          g(k.q6_gu * (u - kChromaZero) + k.q6_gv * (v - kChromaZero)),
          r(k.q6_r * (v - kChromaZero)) {}
    Rgb operator()(uint8_t y) const {
        // With the limited-range factor 74 and neutral chroma, Y = 235 gives l = 74 * 219 = 16206,
        // and 16206 >> 6 = 253. White therefore comes out as 253, because the shift truncates and
        // no half is added.
        int l = k.q6_y * (y - k.luma_offset);
        return {Clamp255((l + b) >> kQ6Shift), Clamp255((l + g) >> kQ6Shift),
                Clamp255((l + r) >> kQ6Shift)};
    }
};

// The caller picks the fourth byte because the two formulas differ there: the Lut row passes 0,
// the Q6 rows pass the clamped green.
inline void Store32(uint8_t* dst, Rgb c, uint8_t fourth) {
    dst[0] = c.b;
    dst[1] = c.g;
    dst[2] = c.r;
    dst[3] = fourth;
}

// Writes exactly three bytes, so the last pixel of a row does not spill into whatever follows it.
inline void Store24(uint8_t* dst, Rgb c) {
    dst[0] = c.b;
    dst[1] = c.g;
    dst[2] = c.r;
}

// Puts the low byte first whatever the host's byte order, and works at any address because it
// stores single bytes.
inline void StoreWord(uint8_t* dst, unsigned word) {
    dst[0] = static_cast<uint8_t>(word);
    dst[1] = static_cast<uint8_t>(word >> 8);
}

// Green keeps only its top five bits, in bits 10..6, so bit 5 is always 0
// and white is 0xFFDF: all three colours take the same clamp and shift by
// 3, and hosts get the RGB565 words that BT.601 pictures have always given
// (the host guide promises them unchanged).
inline void Store565(uint8_t* dst, Rgb c) {
    // Blue 8, green 16, red 255 give 1, 2 and 31, so the word is 0xF800 | 0x0080 | 0x0001 =
    // 0xF881.
    StoreWord(dst, ((c.r >> 3) << 11) | ((c.g >> 3) << 6) | (c.b >> 3));
}

// RGB555Word takes blue first. White gives 0x7C00 | 0x03E0 | 0x001F = 0x7FFF.
inline void Store555(uint8_t* dst, Rgb c) { StoreWord(dst, RGB555Word(c.b, c.g, c.r)); }

// Walks a pair of rows block by block; store(dst, colour) writes one pixel.
template <class Chroma, int kBytes, class Store>
void RowPair(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v,
             uint8_t* dst0, uint8_t* dst1, int width, const YuvToRgbCoefficients& k, Store store) {
    // Steps by whole blocks, so an odd width leaves its last column unwritten and a width below 2
    // writes nothing.
    for (int x = 0; x + 1 < width; x += 2) {
        // Built once per block and then applied to four luma samples, which saves repeating the
        // chroma multiplications. Columns 6 and 7 of both rows share u[3] and v[3].
        Chroma chroma(u[x / 2], v[x / 2], k);
        store(dst0 + x * kBytes, chroma(y0[x]));
        store(dst0 + (x + 1) * kBytes, chroma(y0[x + 1]));
        store(dst1 + x * kBytes, chroma(y1[x]));
        store(dst1 + (x + 1) * kBytes, chroma(y1[x + 1]));
    }
}

}  // namespace

// The kBytes argument is the distance between pixels and has to equal the number of bytes the
// store function writes; the same holds for each wrapper below.
void LutRGB32MatrixRowPair_C(const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                             const uint8_t* v, uint8_t* dst0, uint8_t* dst1, int width,
                             const YuvToRgbCoefficients& k) {
    RowPair<LutChroma, 4>(y0, y1, u, v, dst0, dst1, width, k,
                          [](uint8_t* d, Rgb c) { Store32(d, c, 0); });
}

void LutRGB24MatrixRowPair_C(const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                             const uint8_t* v, uint8_t* dst0, uint8_t* dst1, int width,
                             const YuvToRgbCoefficients& k) {
    RowPair<LutChroma, 3>(y0, y1, u, v, dst0, dst1, width, k, Store24);
}

void LutRGB565MatrixRowPair_C(const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                              const uint8_t* v, uint8_t* dst0, uint8_t* dst1, int width,
                              const YuvToRgbCoefficients& k) {
    RowPair<LutChroma, 2>(y0, y1, u, v, dst0, dst1, width, k, Store565);
}

void LutRGB555MatrixRowPair_C(const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                              const uint8_t* v, uint8_t* dst0, uint8_t* dst1, int width,
                              const YuvToRgbCoefficients& k) {
    RowPair<LutChroma, 2>(y0, y1, u, v, dst0, dst1, width, k, Store555);
}

// The green copied into the fourth byte is already clamped, since Store32 receives the finished
// colour.
void Q6RGB32MatrixRowPair_C(const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                            const uint8_t* v, uint8_t* dst0, uint8_t* dst1, int width,
                            const YuvToRgbCoefficients& k) {
    RowPair<Q6Chroma, 4>(y0, y1, u, v, dst0, dst1, width, k,
                         [](uint8_t* d, Rgb c) { Store32(d, c, c.g); });
}

void Q6RGB24MatrixRowPair_C(const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                            const uint8_t* v, uint8_t* dst0, uint8_t* dst1, int width,
                            const YuvToRgbCoefficients& k) {
    RowPair<Q6Chroma, 3>(y0, y1, u, v, dst0, dst1, width, k, Store24);
}

void Q6RGB555MatrixRowPair_C(const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                             const uint8_t* v, uint8_t* dst0, uint8_t* dst1, int width,
                             const YuvToRgbCoefficients& k) {
    RowPair<Q6Chroma, 2>(y0, y1, u, v, dst0, dst1, width, k, Store555);
}

namespace {

// Walks one row block by block.
template <class Chroma, int kBytes, class Store>
void OneRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, int width,
            const YuvToRgbCoefficients& k, Store store) {
    // Same stepping as RowPair, but the chroma terms are worked out again for each luma row.
    for (int x = 0; x + 1 < width; x += 2) {
        Chroma chroma(u[x / 2], v[x / 2], k);
        store(dst + x * kBytes, chroma(y[x]));
        store(dst + (x + 1) * kBytes, chroma(y[x + 1]));
    }
}

}  // namespace

// Gives the same bytes as either row of Q6RGB32MatrixRowPair_C, because the functor and the store
// match. Two luma rows that share chroma need two calls with the same u and v.
void Q6RGB32MatrixRow_C(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst,
                        int width, const YuvToRgbCoefficients& k) {
    OneRow<Q6Chroma, 4>(y, u, v, dst, width, k, [](uint8_t* d, Rgb c) { Store32(d, c, c.g); });
}

void Q6RGB24MatrixRow_C(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst,
                        int width, const YuvToRgbCoefficients& k) {
    OneRow<Q6Chroma, 3>(y, u, v, dst, width, k, Store24);
}

namespace {

// The kind is a template parameter so that the luma test is constant for uniform rows and depends
// on parity alone for packed ones.
template <LevelBytes kKind>
void LimitLevels(uint8_t* bytes, int count) {
    for (int i = 0; i < count; ++i) {
        // Parity counts from the start of bytes, so a packed row must be passed from the start of
        // a pair; starting one byte later would swap the luma and chroma maps.
        const bool luma = kKind == LevelBytes::kLuma ||
                          (kKind == LevelBytes::kLumaFirst && i % 2 == 0) ||
                          (kKind == LevelBytes::kChromaFirst && i % 2 == 1);
        // No clamp is needed: luma 0 and 255 map to 16 and 235, chroma 0 and 255 to 16 and 240.
        // Chroma 0 relies on the shift rounding down: -229251 >> 11 is -112, where a truncating
        // division would give -111. The map must run once per row, as a second pass would squeeze
        // luma 235 down to 218.
        bytes[i] = static_cast<uint8_t>(MapLevel(luma ? kLimitedLuma : kLimitedChroma, bytes[i]));
    }
}

}  // namespace

void LimitLevelsRow_C(uint8_t* bytes, int count, LevelBytes kind) {
    // Turns the runtime kind into a template argument once per row rather than once per byte. A
    // value outside the enum matches no case and leaves the row unchanged.
    switch (kind) {
        case LevelBytes::kLuma:
            return LimitLevels<LevelBytes::kLuma>(bytes, count);
        case LevelBytes::kChroma:
            return LimitLevels<LevelBytes::kChroma>(bytes, count);
        case LevelBytes::kLumaFirst:
            return LimitLevels<LevelBytes::kLumaFirst>(bytes, count);
        case LevelBytes::kChromaFirst:
            return LimitLevels<LevelBytes::kChromaFirst>(bytes, count);
    }
}

namespace {

// Byte offsets of Y and chroma within each 16-bit word of a 4:2:2 pair.
struct YUY2Order {
    static constexpr int kLuma = 0, kChroma = 1;
};
// Swaps the bytes inside each word only; U still belongs to the first word and V to the second.
struct UYVYOrder {
    static constexpr int kLuma = 1, kChroma = 0;
};

template <class Order>
void PackedRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, int width) {
    // Two pixels fill four bytes and share one U and one V, hence the x / 2 index and the step of
    // 4 in dst.
    for (int x = 0; x + 1 < width; x += 2) {
        dst[Order::kLuma] = y[x];
        dst[Order::kChroma] = u[x / 2];
        dst[2 + Order::kLuma] = y[x + 1];
        dst[2 + Order::kChroma] = v[x / 2];
        dst += 4;
    }
}

}  // namespace

void YUY2Row_C(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, int width) {
    PackedRow<YUY2Order>(y, u, v, dst, width);
}

void UYVYRow_C(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, int width) {
    PackedRow<UYVYOrder>(y, u, v, dst, width);
}

namespace {

// Rounds halves up. The int parameters keep 255 + 255 + 1 from wrapping, and the result still fits
// a byte.
inline uint8_t Avg(int a, int b) { return static_cast<uint8_t>((a + b + 1) >> 1); }

// Approximates a quarter of a plus three quarters of b with two averages; the 1 taken off offsets
// their double rounding up. For a = 100, b = 200: 150, then 149, then 175. Equal inputs come back
// unchanged, and m drops below 0 only when both are 0.
inline uint8_t BlendAvg(uint8_t a, uint8_t b) {
    int m = Avg(a, b) - 1;
    return Avg(m < 0 ? 0 : m, b);
}

// Rounds once, so it is not interchangeable with BlendAvg: a = 2, b = 0 gives 1 here and 0 there.
// The largest sum, 1022, still shifts down to 255.
inline uint8_t BlendQuarter(uint8_t a, uint8_t b) {
    return static_cast<uint8_t>((a + 3 * b + 2) >> 2);
}

// Blend is a compile-time argument, so the call can be inlined in the loop. Its operands are not
// symmetric: the b rows carry the larger weight, and swapping ua with ub or va with vb changes the
// picture.
template <class Order, uint8_t (*Blend)(uint8_t, uint8_t)>
void PackedBlendRow(const uint8_t* y, const uint8_t* ua, const uint8_t* ub, const uint8_t* va,
                    const uint8_t* vb, uint8_t* dst, int width) {
    for (int x = 0; x + 1 < width; x += 2) {
        int c = x / 2;
        dst[Order::kLuma] = y[x];
        dst[Order::kChroma] = Blend(ua[c], ub[c]);
        dst[2 + Order::kLuma] = y[x + 1];
        dst[2 + Order::kChroma] = Blend(va[c], vb[c]);
        dst += 4;
    }
}

}  // namespace

void YUY2RowBlendAvg_C(const uint8_t* y, const uint8_t* ua, const uint8_t* ub, const uint8_t* va,
                       const uint8_t* vb, uint8_t* dst, int width) {
    PackedBlendRow<YUY2Order, BlendAvg>(y, ua, ub, va, vb, dst, width);
}

void YUY2RowBlendQuarter_C(const uint8_t* y, const uint8_t* ua, const uint8_t* ub,
                           const uint8_t* va, const uint8_t* vb, uint8_t* dst, int width) {
    PackedBlendRow<YUY2Order, BlendQuarter>(y, ua, ub, va, vb, dst, width);
}

void UYVYRowBlendAvg_C(const uint8_t* y, const uint8_t* ua, const uint8_t* ub, const uint8_t* va,
                       const uint8_t* vb, uint8_t* dst, int width) {
    PackedBlendRow<UYVYOrder, BlendAvg>(y, ua, ub, va, vb, dst, width);
}

void UYVYRowBlendQuarter_C(const uint8_t* y, const uint8_t* ua, const uint8_t* ub,
                           const uint8_t* va, const uint8_t* vb, uint8_t* dst, int width) {
    PackedBlendRow<UYVYOrder, BlendQuarter>(y, ua, ub, va, vb, dst, width);
}

// count is in chroma samples, so dst receives 2 * count bytes, with U at the even offsets.
void MergeUVRow_C(const uint8_t* u, const uint8_t* v, uint8_t* dst, int count) {
    for (int i = 0; i < count; ++i) {
        dst[2 * i] = u[i];
        dst[2 * i + 1] = v[i];
    }
}

namespace {

// BT.709 luma of one pixel, 16..235.
inline int Luma709(const uint8_t* p) {
    constexpr RgbToYuy2Weights k = kRgbToYuy2Bt709;
    constexpr int round = Yuy2LumaRound(k);
    // round holds both the offset and the half: (16 << 15) + 16384 = 540672. Black gives 16, and
    // white gives (28142 * 255 + 540672) >> 15 = 235, so callers can narrow the result without
    // clamping.
    return (k.b * p[0] + k.g * p[1] + k.r * p[2] + round) >> RgbToYuy2Weights::kLumaShift;
}

inline void YUY2Pair709(const uint8_t* p0, const uint8_t* p1, uint8_t* dst) {
    constexpr RgbToYuy2Weights k = kRgbToYuy2Bt709;
    constexpr int pair_shift = RgbToYuy2Weights::kPairShift;
    constexpr int chroma_shift = RgbToYuy2Weights::kChromaShift;
    constexpr int round = Yuy2ChromaRound();
    int y0 = Luma709(p0);
    int y1 = Luma709(p1);
    // Takes the offset off both lumas and stretches their sum back to the 0..255 scale, in units
    // of 1 / 16384, so it can be compared with the colour sums below.
    int l = (y0 + y1 - 2 * k.luma_offset) * k.luma_scale;
    // A pair sum, not an average, so the u and v weights must allow for the doubling. Two pure
    // blue pixels have Y = 32, so l = 32 * 19077 = 610464, db = 472 and U = 240. For a white pair
    // the difference shifts down to 0, giving U = 128.
    int db = ((p0[0] + p1[0]) * (1 << pair_shift) - l) >> pair_shift;
    int dr = ((p0[2] + p1[2]) * (1 << pair_shift) - l) >> pair_shift;
    dst[0] = static_cast<uint8_t>(y0);
    dst[1] = Clamp255((db * k.u + round) >> chroma_shift);
    dst[2] = static_cast<uint8_t>(y1);
    dst[3] = Clamp255((dr * k.v + round) >> chroma_shift);
}

template <int kBytes>
void RGBToYUY2Row(const uint8_t* src, uint8_t* dst, int width) {
    int x = 0;
    for (; x + 1 < width; x += 2) {
        YUY2Pair709(src + x * kBytes, src + (x + 1) * kBytes, dst + 2 * x);
    }
    // True for an odd width alone. Width 5 arrives with x = 4 and writes bytes 8 to 11, so dst
    // needs room for a full final pair, 12 bytes rather than 10.
    if (x < width) {
        // The pair's right pixel lies past the row: repeat the last one.
        YUY2Pair709(src + x * kBytes, src + x * kBytes, dst + 2 * x);
    }
}

// BT.601 luma of one pixel, without rounding.
inline uint8_t Luma601(const uint8_t* p) {
    constexpr RgbToYv12Weights k = kRgbToYv12Bt601;
    // White gives (220 * 255) >> 8 = 219, plus 16 = 235, so the cast loses nothing. The offset is
    // added after the shift, unlike in Luma709.
    return static_cast<uint8_t>(
        ((k.yb * p[0] + k.yg * p[1] + k.yr * p[2]) >> RgbToYv12Weights::kLumaShift) +
        k.luma_offset);
}

template <int kBytes>
void RGBToYV12RowPair(const uint8_t* src0, const uint8_t* src1, uint8_t* y0, uint8_t* y1,
                      uint8_t* u, uint8_t* v, int width) {
    for (int x = 0; x + 1 < width; x += 2) {
        const uint8_t* a = src0 + x * kBytes;
        const uint8_t* b = a + kBytes;
        const uint8_t* c = src1 + x * kBytes;
        const uint8_t* d = c + kBytes;
        y0[x] = Luma601(a);
        y0[x + 1] = Luma601(b);
        y1[x] = Luma601(c);
        y1[x + 1] = Luma601(d);
        // Sums the block without dividing; the division by four is part of the chroma shift, so
        // the block is truncated once.
        int sb = a[0] + b[0] + c[0] + d[0];
        int sg = a[1] + b[1] + c[1] + d[1];
        int sr = a[2] + b[2] + c[2] + d[2];
        constexpr RgbToYv12Weights k = kRgbToYv12Bt601;
        constexpr int shift = RgbToYv12Weights::kChromaShift;
        // Because the weights sum to 0, any grey block gives exactly 128. The extremes are -112 *
        // 1020 and 112 * 1020, which shift to -112 and 111, so U and V stay within 16..239 and
        // need no clamp.
        u[x / 2] =
            static_cast<uint8_t>(((k.ub * sb + k.ug * sg + k.ur * sr) >> shift) + kChromaZero);
        v[x / 2] =
            static_cast<uint8_t>(((k.vb * sb + k.vg * sg + k.vr * sr) >> shift) + kChromaZero);
    }
}

}  // namespace

// The 4 is the source pixel stride; the fourth byte of each pixel is skipped unread, so its
// contents cannot affect the output.
void BGR32ToYUY2Row_C(const uint8_t* src, uint8_t* dst, int width) {
    RGBToYUY2Row<4>(src, dst, width);
}

void BGR24ToYUY2Row_C(const uint8_t* src, uint8_t* dst, int width) {
    RGBToYUY2Row<3>(src, dst, width);
}

// Expects an even width: the pair loop has no tail step here, unlike the YUY2 rows.
void BGR32ToYV12RowPair_C(const uint8_t* src0, const uint8_t* src1, uint8_t* y0, uint8_t* y1,
                          uint8_t* u, uint8_t* v, int width) {
    RGBToYV12RowPair<4>(src0, src1, y0, y1, u, v, width);
}

void BGR24ToYV12RowPair_C(const uint8_t* src0, const uint8_t* src1, uint8_t* y0, uint8_t* y1,
                          uint8_t* u, uint8_t* v, int width) {
    RGBToYV12RowPair<3>(src0, src1, y0, y1, u, v, width);
}
