// SPDX-License-Identifier: LGPL-2.1-or-later
// AVX2 rows. This file alone is compiled for AVX2; it includes nothing that
// could share an inline function with code built for the baseline.
#include <type_traits>

#include "convert/row_any.h"
#include "convert/row_simd.h"
#include "convert/row_functions.h"
#include "convert/row_lanes.h"

// The small functions here are always inlined, and loops over arrays of
// registers are unrolled: registers spilled to memory cost more than the
// arithmetic.
namespace {

ROW_INLINE __m256i Load256(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
ROW_INLINE __m128i Load128(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
ROW_INLINE void Store256(uint8_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}
ROW_INLINE void Store128(uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
ROW_INLINE void Store64(uint8_t* p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

// Eight packed source pixels in a register, as loaded. Each lane holds four
// pixels from byte kLane0 (lane 0) or kLane1 (lane 1) on, kBytes apart;
// the rows pick the bytes they need straight from that layout, with byte
// shuffles that MakeMask builds for it.
struct BGRXPixels {
    static constexpr int kBytes = 4, kLane0 = 0, kLane1 = 0;
    ROW_INLINE static __m256i Load(const uint8_t* p) { return Load256(p); }
};
// 24-bit pixels from two 16-byte loads 8 bytes apart: nothing outside the
// 24 bytes is read, so it serves the first and last pixels of a row.
struct BGREdgePixels {
    static constexpr int kBytes = 3, kLane0 = 0, kLane1 = 4;
    ROW_INLINE static __m256i Load(const uint8_t* p) {
        return _mm256_inserti128_si256(_mm256_castsi128_si256(Load128(p)), Load128(p + 8), 1);
    }
};
// 24-bit pixels from one 32-byte load that starts 4 bytes early and ends 4
// bytes late: only where the row has those bytes. It is one load instead of
// two, but it measured faster only in the YV12 rows.
struct BGRInnerPixels {
    static constexpr int kBytes = 3, kLane0 = 4, kLane1 = 0;
    ROW_INLINE static __m256i Load(const uint8_t* p) { return Load256(p - 4); }
};

struct ByteMask {
    int8_t bytes[32];
};

// A byte shuffle for a pixel layout, from the pattern it has for 32-bit
// pixels: entry 4*j + c takes byte c (B, G, R) of the lane's pixel j, -1
// gives 0.
template <class Pixels>
constexpr ByteMask MakeMask(const int8_t (&pattern)[16]) {
    ByteMask mask = {};
    for (int lane = 0; lane < 2; ++lane) {
        const int start = lane == 0 ? Pixels::kLane0 : Pixels::kLane1;
        for (int i = 0; i < 16; ++i) {
            const int entry = pattern[i];
            mask.bytes[16 * lane + i] = static_cast<int8_t>(
                entry < 0 ? -1 : start + Pixels::kBytes * (entry / 4) + entry % 4);
        }
    }
    return mask;
}

ROW_INLINE __m256i LoadMask(const ByteMask& mask) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask.bytes));
}

// Repeats each 16-bit chroma term for the two pixels it covers, in the lane
// order of unpacklo/unpackhi_epi8 applied to 32 luma bytes.
struct Doubled {
    __m256i lo, hi;
    explicit Doubled(__m256i c)
        : lo(_mm256_unpacklo_epi16(c, c)), hi(_mm256_unpackhi_epi16(c, c)) {}
};

// Chroma bytes minus 128, widened to 16 lanes.
ROW_INLINE __m256i Chroma16(const uint8_t* p) {
    return _mm256_sub_epi16(_mm256_cvtepu8_epi16(Load128(p)), _mm256_set1_epi16(kChromaZero));
}

// 16-bit B, G, R sums of 32 pixels, lo/hi in unpack lane order; packing
// them with saturation clamps to 0..255.
struct Sums {
    __m256i b_lo, b_hi, g_lo, g_hi, r_lo, r_hi;
};

// The multiplier and rounding term of FactorTerm in one register.
ROW_INLINE __m256i TermFactors(const LutTermCoefficients& term) {
    return _mm256_set1_epi32(WordPair(term.m, term.round));
}

// (m * t + round) >> S on 16-bit lanes t, through 32-bit products, with
// the factors from TermFactors.
template <int S>
ROW_INLINE __m256i FactorTerm(__m256i t, __m256i factors) {
    const __m256i one = _mm256_set1_epi16(1);
    __m256i lo = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(t, one), factors), S);
    __m256i hi = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(t, one), factors), S);
    return _mm256_packs_epi32(lo, hi);
}

// The per-pixel formula: rounded terms added and clamped. Its Constants
// are made once a row: the table is read through a pointer, which the
// compiler must assume the stores may change.
struct LutFormula {
    static constexpr bool kEvenOdd = false;
    struct Constants {
        __m256i y, b, gu, gv, r, luma_offset;
        explicit Constants(const YuvToRgbCoefficients& k)
            : y(TermFactors(k.y)),
              b(TermFactors(k.b)),
              gu(TermFactors(k.gu)),
              gv(TermFactors(k.gv)),
              r(TermFactors(k.r)),
              luma_offset(_mm256_set1_epi16(static_cast<int16_t>(k.luma_offset))) {}
    };
    const Constants& c;
    Doubled b, g, r;
    LutFormula(const uint8_t* u, const uint8_t* v, const Constants& constants)
        : LutFormula(Chroma16(u), Chroma16(v), constants) {}
    LutFormula(__m256i u, __m256i v, const Constants& constants)
        : c(constants),
          b(FactorTerm<kLutShiftB>(u, c.b)),
          g(_mm256_add_epi16(FactorTerm<kLutShiftGU>(u, c.gu), FactorTerm<kLutShiftGV>(v, c.gv))),
          r(FactorTerm<kLutShiftR>(v, c.r)) {}
    ROW_INLINE Sums Compute(const uint8_t* y) const {
        const __m256i zero = _mm256_setzero_si256();
        __m256i yv = Load256(y);
        __m256i ty_lo = FactorTerm<kLutShiftY>(
            _mm256_sub_epi16(_mm256_unpacklo_epi8(yv, zero), c.luma_offset), c.y);
        __m256i ty_hi = FactorTerm<kLutShiftY>(
            _mm256_sub_epi16(_mm256_unpackhi_epi8(yv, zero), c.luma_offset), c.y);
        return {_mm256_add_epi16(ty_lo, b.lo), _mm256_add_epi16(ty_hi, b.hi),
                _mm256_add_epi16(ty_lo, g.lo), _mm256_add_epi16(ty_hi, g.hi),
                _mm256_add_epi16(ty_lo, r.lo), _mm256_add_epi16(ty_hi, r.hi)};
    }
    static __m256i Fourth(__m256i /*g*/) { return _mm256_setzero_si256(); }
};

// The 16-bit formula of the SIMD paths: (q6_y*(Y-offset) + c*(C-128)) >> kQ6Shift.
// Even and odd pixels share their chroma, so q6_y*Y is formed separately
// for each (byte multiply-adds), and -q6_y*offset - c*128 is folded into
// the chroma terms, which take the chroma bytes as they are: the products
// may wrap in 16 bits, but each term as a whole fits, so the wrapped sum
// is exact. Saturating adds keep a sum above 32767 from wrapping; it
// clamps to 255.
struct Q6Formula {
    static constexpr bool kEvenOdd = true;
    struct Constants {
        __m256i b, gu, gv, r, b_bias, g_bias, r_bias, y_even, y_odd;
        explicit Constants(const YuvToRgbCoefficients& k)
            : b(Word(k.q6_b)),
              gu(Word(k.q6_gu)),
              gv(Word(k.q6_gv)),
              r(Word(k.q6_r)),
              b_bias(Word(-k.q6_y * k.luma_offset - kChromaZero * k.q6_b)),
              g_bias(Word(-k.q6_y * k.luma_offset - kChromaZero * (k.q6_gu + k.q6_gv))),
              r_bias(Word(-k.q6_y * k.luma_offset - kChromaZero * k.q6_r)),
              y_even(Word(k.q6_y)),
              y_odd(Word(k.q6_y << 8)) {}
        static __m256i Word(int value) { return _mm256_set1_epi16(static_cast<int16_t>(value)); }
    };
    const Constants& c;
    __m256i b, g, r;
    Q6Formula(const uint8_t* u, const uint8_t* v, const Constants& constants)
        : Q6Formula(_mm256_cvtepu8_epi16(Load128(u)), _mm256_cvtepu8_epi16(Load128(v)), constants) {
    }
    // u and v: the chroma bytes in 16-bit lanes, without the 128 taken off.
    Q6Formula(__m256i u, __m256i v, const Constants& constants)
        : c(constants),
          b(_mm256_add_epi16(_mm256_mullo_epi16(u, c.b), c.b_bias)),
          g(_mm256_add_epi16(
              _mm256_add_epi16(_mm256_mullo_epi16(u, c.gu), _mm256_mullo_epi16(v, c.gv)),
              c.g_bias)),
          r(_mm256_add_epi16(_mm256_mullo_epi16(v, c.r), c.r_bias)) {}
    // lo: even pixels, hi: odd pixels.
    ROW_INLINE Sums Compute(const uint8_t* y) const {
        __m256i yv = Load256(y);
        __m256i l_even = _mm256_maddubs_epi16(yv, c.y_even);
        __m256i l_odd = _mm256_maddubs_epi16(yv, c.y_odd);
        return {_mm256_srai_epi16(_mm256_adds_epi16(l_even, b), kQ6Shift),
                _mm256_srai_epi16(_mm256_adds_epi16(l_odd, b), kQ6Shift),
                _mm256_srai_epi16(_mm256_adds_epi16(l_even, g), kQ6Shift),
                _mm256_srai_epi16(_mm256_adds_epi16(l_odd, g), kQ6Shift),
                _mm256_srai_epi16(_mm256_adds_epi16(l_even, r), kQ6Shift),
                _mm256_srai_epi16(_mm256_adds_epi16(l_odd, r), kQ6Shift)};
    }
    static __m256i Fourth(__m256i g_bytes) { return g_bytes; }
};

// 32 pixels as four registers of 8 four-byte pixels, in memory order.
struct Pixels32 {
    __m256i p[4];
};

// Clamps a pair of 16-bit halves to bytes in pixel order.
template <class Formula>
ROW_INLINE __m256i PackBytes(__m256i lo, __m256i hi) {
    __m256i bytes = _mm256_packus_epi16(lo, hi);
    if (!Formula::kEvenOdd) return bytes;
    const __m256i interleave =
        _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 0, 8, 1, 9, 2, 10, 3,
                         11, 4, 12, 5, 13, 6, 14, 7, 15);
    return _mm256_shuffle_epi8(bytes, interleave);
}

template <class Formula>
ROW_INLINE Pixels32 PackBGRX(const Sums& s) {
    __m256i b = PackBytes<Formula>(s.b_lo, s.b_hi);
    __m256i g = PackBytes<Formula>(s.g_lo, s.g_hi);
    __m256i r = PackBytes<Formula>(s.r_lo, s.r_hi);
    __m256i x = Formula::Fourth(g);
    __m256i bg_lo = _mm256_unpacklo_epi8(b, g);
    __m256i bg_hi = _mm256_unpackhi_epi8(b, g);
    __m256i rx_lo = _mm256_unpacklo_epi8(r, x);
    __m256i rx_hi = _mm256_unpackhi_epi8(r, x);
    __m256i p0 = _mm256_unpacklo_epi16(bg_lo, rx_lo);  // 0..3 | 16..19
    __m256i p1 = _mm256_unpackhi_epi16(bg_lo, rx_lo);  // 4..7 | 20..23
    __m256i p2 = _mm256_unpacklo_epi16(bg_hi, rx_hi);  // 8..11 | 24..27
    __m256i p3 = _mm256_unpackhi_epi16(bg_hi, rx_hi);  // 12..15 | 28..31
    return {{_mm256_permute2x128_si256(p0, p1, 0x20), _mm256_permute2x128_si256(p2, p3, 0x20),
             _mm256_permute2x128_si256(p0, p1, 0x31), _mm256_permute2x128_si256(p2, p3, 0x31)}};
}

ROW_INLINE void StoreRGB32(uint8_t* dst, const Pixels32& px) {
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) Store256(dst + 32 * i, px.p[i]);
}

// Drops every fourth byte: 8 pixels become 24 bytes at the register's start.
ROW_INLINE __m256i Compact24(__m256i v) {
    const __m256i shuffle =
        _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6,
                         8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    return _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, shuffle),
                                       _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
}

ROW_INLINE void StoreRGB24(uint8_t* dst, const Pixels32& px) {
    // The first three stores spill 8 bytes that the next store overwrites;
    // the last one stores exactly its 24 bytes.
    Store256(dst, Compact24(px.p[0]));
    Store256(dst + 24, Compact24(px.p[1]));
    Store256(dst + 48, Compact24(px.p[2]));
    __m256i last = Compact24(px.p[3]);
    Store128(dst + 72, _mm256_castsi256_si128(last));
    Store64(dst + 88, _mm256_extracti128_si256(last, 1));
}

// The 16-bit words of one formula's sums: 565 or 555.
enum class Words { k565, k555 };

template <class Formula, Words kWords>
ROW_INLINE void StoreRGB16(uint8_t* dst, const Sums& s) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i max = _mm256_set1_epi16(255);
    const __m256i top5 = _mm256_set1_epi16(0xF8);
    auto pack = [&](__m256i b, __m256i g, __m256i r) {
        b = _mm256_min_epi16(_mm256_max_epi16(b, zero), max);
        g = _mm256_min_epi16(_mm256_max_epi16(g, zero), max);
        r = _mm256_min_epi16(_mm256_max_epi16(r, zero), max);
        // RGB565's green is five bits too, in bits 10..6 (Store565 in
        // row_common.cpp says why).
        const int r_shift = kWords == Words::k565 ? 8 : 7;
        const int g_shift = kWords == Words::k565 ? 3 : 2;
        return _mm256_or_si256(
            _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(r, top5), r_shift),
                            _mm256_slli_epi16(_mm256_and_si256(g, top5), g_shift)),
            _mm256_srli_epi16(b, 3));
    };
    __m256i lo = pack(s.b_lo, s.g_lo, s.r_lo);
    __m256i hi = pack(s.b_hi, s.g_hi, s.r_hi);
    if (Formula::kEvenOdd) {
        // Even and odd pixels: interleaving gives the unpack lane order.
        __m256i even = lo;
        lo = _mm256_unpacklo_epi16(even, hi);
        hi = _mm256_unpackhi_epi16(even, hi);
    }
    // lo: pixels 0..7 | 16..23, hi: 8..15 | 24..31.
    Store256(dst, _mm256_permute2x128_si256(lo, hi, 0x20));
    Store256(dst + 32, _mm256_permute2x128_si256(lo, hi, 0x31));
}

enum class Packing { kRGB32, kRGB24, kRGB565, kRGB555 };

template <class Formula, Packing kPacking>
void RowPair(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v,
             uint8_t* dst0, uint8_t* dst1, int width, const YuvToRgbCoefficients& k,
             RGBMatrixRowPairFn narrow) {
    const typename Formula::Constants constants(k);
    auto body = [&](int x) {
        Formula formula(u + x / 2, v + x / 2, constants);
        Sums top = formula.Compute(y0 + x);
        Sums bottom = formula.Compute(y1 + x);
        if (kPacking == Packing::kRGB32) {
            StoreRGB32(dst0 + x * 4, PackBGRX<Formula>(top));
            StoreRGB32(dst1 + x * 4, PackBGRX<Formula>(bottom));
        } else if (kPacking == Packing::kRGB24) {
            StoreRGB24(dst0 + x * 3, PackBGRX<Formula>(top));
            StoreRGB24(dst1 + x * 3, PackBGRX<Formula>(bottom));
        } else if (kPacking == Packing::kRGB565) {
            StoreRGB16<Formula, Words::k565>(dst0 + x * 2, top);
            StoreRGB16<Formula, Words::k565>(dst1 + x * 2, bottom);
        } else {
            StoreRGB16<Formula, Words::k555>(dst0 + x * 2, top);
            StoreRGB16<Formula, Words::k555>(dst1 + x * 2, bottom);
        }
    };
    AnyRow<32>(width, 0, body, [&](int count) { narrow(y0, y1, u, v, dst0, dst1, count, k); });
}

template <class Formula, Packing kPacking>
void OneRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, int width,
            const YuvToRgbCoefficients& k, RGBMatrixRowFn narrow) {
    const typename Formula::Constants constants(k);
    auto body = [&](int x) {
        Formula formula(u + x / 2, v + x / 2, constants);
        Sums sums = formula.Compute(y + x);
        if (kPacking == Packing::kRGB32) {
            StoreRGB32(dst + x * 4, PackBGRX<Formula>(sums));
        } else {
            StoreRGB24(dst + x * 3, PackBGRX<Formula>(sums));
        }
    };
    AnyRow<32>(width, 0, body, [&](int count) { narrow(y, u, v, dst, count, k); });
}

}  // namespace

void LutRGB32MatrixRowPair_AVX2(const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                                const uint8_t* v, uint8_t* dst0, uint8_t* dst1, int width,
                                const YuvToRgbCoefficients& k) {
    RowPair<LutFormula, Packing::kRGB32>(y0, y1, u, v, dst0, dst1, width, k,
                                         LutRGB32MatrixRowPair_C);
}

void LutRGB24MatrixRowPair_AVX2(const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                                const uint8_t* v, uint8_t* dst0, uint8_t* dst1, int width,
                                const YuvToRgbCoefficients& k) {
    RowPair<LutFormula, Packing::kRGB24>(y0, y1, u, v, dst0, dst1, width, k,
                                         LutRGB24MatrixRowPair_C);
}

void LutRGB565MatrixRowPair_AVX2(const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                                 const uint8_t* v, uint8_t* dst0, uint8_t* dst1, int width,
                                 const YuvToRgbCoefficients& k) {
    RowPair<LutFormula, Packing::kRGB565>(y0, y1, u, v, dst0, dst1, width, k,
                                          LutRGB565MatrixRowPair_C);
}

void LutRGB555MatrixRowPair_AVX2(const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                                 const uint8_t* v, uint8_t* dst0, uint8_t* dst1, int width,
                                 const YuvToRgbCoefficients& k) {
    RowPair<LutFormula, Packing::kRGB555>(y0, y1, u, v, dst0, dst1, width, k,
                                          LutRGB555MatrixRowPair_C);
}

void Q6RGB32MatrixRowPair_AVX2(const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                               const uint8_t* v, uint8_t* dst0, uint8_t* dst1, int width,
                               const YuvToRgbCoefficients& k) {
    RowPair<Q6Formula, Packing::kRGB32>(y0, y1, u, v, dst0, dst1, width, k, Q6RGB32MatrixRowPair_C);
}

void Q6RGB24MatrixRowPair_AVX2(const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                               const uint8_t* v, uint8_t* dst0, uint8_t* dst1, int width,
                               const YuvToRgbCoefficients& k) {
    RowPair<Q6Formula, Packing::kRGB24>(y0, y1, u, v, dst0, dst1, width, k, Q6RGB24MatrixRowPair_C);
}

void Q6RGB555MatrixRowPair_AVX2(const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                                const uint8_t* v, uint8_t* dst0, uint8_t* dst1, int width,
                                const YuvToRgbCoefficients& k) {
    RowPair<Q6Formula, Packing::kRGB555>(y0, y1, u, v, dst0, dst1, width, k,
                                         Q6RGB555MatrixRowPair_C);
}

void Q6RGB32MatrixRow_AVX2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst,
                           int width, const YuvToRgbCoefficients& k) {
    OneRow<Q6Formula, Packing::kRGB32>(y, u, v, dst, width, k, Q6RGB32MatrixRow_C);
}

void Q6RGB24MatrixRow_AVX2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst,
                           int width, const YuvToRgbCoefficients& k) {
    OneRow<Q6Formula, Packing::kRGB24>(y, u, v, dst, width, k, Q6RGB24MatrixRow_C);
}

namespace {

// 64 luma bytes and 32 bytes of each chroma become 128 bytes of YUY2, or of
// UYVY, which only swaps the operands of the byte interleave. The
// chroma dwords are spread so that each 128-bit lane holds what the
// in-lane unpacks need, which takes fewer lane crossings than fixing the
// order after the unpacks.
template <bool kUYVY>
ROW_INLINE void StorePacked422x64(uint8_t* dst, const uint8_t* y, __m256i u, __m256i v) {
    const __m256i spread = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    u = _mm256_permutevar8x32_epi32(u, spread);  // u0-3 u8-11 u16-19 u24-27 | u4-7 ...
    v = _mm256_permutevar8x32_epi32(v, spread);
    __m256i halves[2] = {_mm256_unpacklo_epi8(u, v),   // chroma 0-3, 8-11 | 4-7, 12-15
                         _mm256_unpackhi_epi8(u, v)};  // chroma 16-19, 24-27 | 20-23, 28-31
#pragma GCC unroll 4
    for (int h = 0; h < 2; ++h) {
        // y0-7 y16-23 | y8-15 y24-31 of this half.
        __m256i luma = _mm256_permute4x64_epi64(Load256(y + 32 * h), 0xD8);
        __m256i first = kUYVY ? halves[h] : luma;
        __m256i second = kUYVY ? luma : halves[h];
        Store256(dst + 64 * h, _mm256_unpacklo_epi8(first, second));       // pixels 0..15
        Store256(dst + 64 * h + 32, _mm256_unpackhi_epi8(first, second));  // pixels 16..31
    }
}

struct NoBlend {
    ROW_INLINE static __m256i Mix(__m256i a, __m256i) { return a; }
};

// avg(max(avg(a, b) - 1, 0), b)
struct BlendAvg {
    ROW_INLINE static __m256i Mix(__m256i a, __m256i b) {
        __m256i m = _mm256_subs_epu8(_mm256_avg_epu8(a, b), _mm256_set1_epi8(1));
        return _mm256_avg_epu8(m, b);
    }
};

// (a + 3*b + 2) >> 2, on 16-bit lanes.
struct BlendQuarter {
    ROW_INLINE static __m256i Mix(__m256i a, __m256i b) {
        const __m256i zero = _mm256_setzero_si256();
        const __m256i two = _mm256_set1_epi16(2);
        auto mix = [&](__m256i a16, __m256i b16) {
            __m256i sum = _mm256_add_epi16(_mm256_add_epi16(a16, two),
                                           _mm256_add_epi16(b16, _mm256_add_epi16(b16, b16)));
            return _mm256_srli_epi16(sum, 2);
        };
        __m256i lo = mix(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero));
        __m256i hi = mix(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero));
        return _mm256_packus_epi16(lo, hi);
    }
};

// ua/va the farther chroma rows, ub/vb the nearer (the same rows when
// nothing is blended).
template <class Blend, bool kUYVY>
void PackedBlendRow(const uint8_t* y, const uint8_t* ua, const uint8_t* ub, const uint8_t* va,
                    const uint8_t* vb, uint8_t* dst, int width, YUY2BlendRowFn narrow) {
    auto body = [&](int x) {
        int c = x / 2;
        __m256i u = Blend::Mix(Load256(ua + c), Load256(ub + c));
        __m256i v = Blend::Mix(Load256(va + c), Load256(vb + c));
        StorePacked422x64<kUYVY>(dst + 2 * x, y + x, u, v);
    };
    AnyRow<64>(width, 0, body, [&](int count) { narrow(y, ua, ub, va, vb, dst, count); });
}

void YUY2RowNoBlend_C(const uint8_t* y, const uint8_t* ua, const uint8_t*, const uint8_t* va,
                      const uint8_t*, uint8_t* dst, int width) {
    YUY2Row_C(y, ua, va, dst, width);
}

void UYVYRowNoBlend_C(const uint8_t* y, const uint8_t* ua, const uint8_t*, const uint8_t* va,
                      const uint8_t*, uint8_t* dst, int width) {
    UYVYRow_C(y, ua, va, dst, width);
}

}  // namespace

void YUY2Row_AVX2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, int width) {
    PackedBlendRow<NoBlend, false>(y, u, u, v, v, dst, width, YUY2RowNoBlend_C);
}

void YUY2RowBlendAvg_AVX2(const uint8_t* y, const uint8_t* ua, const uint8_t* ub, const uint8_t* va,
                          const uint8_t* vb, uint8_t* dst, int width) {
    PackedBlendRow<BlendAvg, false>(y, ua, ub, va, vb, dst, width, YUY2RowBlendAvg_C);
}

void YUY2RowBlendQuarter_AVX2(const uint8_t* y, const uint8_t* ua, const uint8_t* ub,
                              const uint8_t* va, const uint8_t* vb, uint8_t* dst, int width) {
    PackedBlendRow<BlendQuarter, false>(y, ua, ub, va, vb, dst, width, YUY2RowBlendQuarter_C);
}

void UYVYRow_AVX2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, int width) {
    PackedBlendRow<NoBlend, true>(y, u, u, v, v, dst, width, UYVYRowNoBlend_C);
}

void UYVYRowBlendAvg_AVX2(const uint8_t* y, const uint8_t* ua, const uint8_t* ub, const uint8_t* va,
                          const uint8_t* vb, uint8_t* dst, int width) {
    PackedBlendRow<BlendAvg, true>(y, ua, ub, va, vb, dst, width, UYVYRowBlendAvg_C);
}

void UYVYRowBlendQuarter_AVX2(const uint8_t* y, const uint8_t* ua, const uint8_t* ub,
                              const uint8_t* va, const uint8_t* vb, uint8_t* dst, int width) {
    PackedBlendRow<BlendQuarter, true>(y, ua, ub, va, vb, dst, width, UYVYRowBlendQuarter_C);
}

void MergeUVRow_AVX2(const uint8_t* u, const uint8_t* v, uint8_t* dst, int count) {
    auto body = [&](int i) {
        __m256i uv = Load256(u + i);
        __m256i vv = Load256(v + i);
        __m256i lo = _mm256_unpacklo_epi8(uv, vv);
        __m256i hi = _mm256_unpackhi_epi8(uv, vv);
        Store256(dst + 2 * i, _mm256_permute2x128_si256(lo, hi, 0x20));
        Store256(dst + 2 * i + 32, _mm256_permute2x128_si256(lo, hi, 0x31));
    };
    AnyRow<32>(count, 0, body, [&](int narrow_count) { MergeUVRow_C(u, v, dst, narrow_count); });
}

namespace {

// MapLevel of 32 bytes.
ROW_INLINE __m256i MapLevels(__m256i bytes, const LevelMap& k) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i off = _mm256_set1_epi16(static_cast<int16_t>(k.offset));
    const __m256i plus = _mm256_set1_epi16(static_cast<int16_t>(k.add));
    __m256i lo = _mm256_sub_epi16(_mm256_unpacklo_epi8(bytes, zero), off);
    __m256i hi = _mm256_sub_epi16(_mm256_unpackhi_epi8(bytes, zero), off);
    const __m256i factors = TermFactors({k.m, k.round});
    lo = _mm256_add_epi16(FactorTerm<kLevelShift>(lo, factors), plus);
    hi = _mm256_add_epi16(FactorTerm<kLevelShift>(hi, factors), plus);
    return _mm256_packus_epi16(lo, hi);
}

}  // namespace

// Whole blocks of 32 bytes, then the C row: a block may not overlap one
// done before, because the row works in place. A plane's bytes take one
// map; a packed row's take both, each byte keeping its own.
void LimitLevelsRow_AVX2(uint8_t* bytes, int count, LevelBytes kind) {
    const bool packed = kind == LevelBytes::kLumaFirst || kind == LevelBytes::kChromaFirst;
    const LevelMap& plane = kind == LevelBytes::kLuma ? kLimitedLuma : kLimitedChroma;
    const __m256i luma_bytes =
        _mm256_set1_epi16(static_cast<int16_t>(kind == LevelBytes::kLumaFirst ? 0x00FF : 0xFF00));
    int i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m256i v = Load256(bytes + i);
        Store256(bytes + i, packed ? _mm256_blendv_epi8(MapLevels(v, kLimitedChroma),
                                                        MapLevels(v, kLimitedLuma), luma_bytes)
                                   : MapLevels(v, plane));
    }
    LimitLevelsRow_C(bytes + i, count - i, kind);
}

namespace {

// BT.709 luma minus 128 of eight pixels, one per 32-bit lane.
template <class Pixels>
ROW_INLINE __m256i Luma709(__m256i px) {
    __m256i br, g;  // B, R words and G, 0 (or G, x) words
    if (Pixels::kBytes == 4) {
        br = _mm256_and_si256(px, _mm256_set1_epi32(0x00FF00FF));
        g = _mm256_srli_epi16(px, 8);
    } else {
        static constexpr int8_t kBR[16] = {0, -1, 2,  -1, 4,  -1, 6,  -1,
                                           8, -1, 10, -1, 12, -1, 14, -1};
        static constexpr int8_t kG[16] = {1, -1, -1, -1, 5,  -1, -1, -1,
                                          9, -1, -1, -1, 13, -1, -1, -1};
        static constexpr ByteMask kBRMask = MakeMask<Pixels>(kBR);
        static constexpr ByteMask kGMask = MakeMask<Pixels>(kG);
        br = _mm256_shuffle_epi8(px, LoadMask(kBRMask));
        g = _mm256_shuffle_epi8(px, LoadMask(kGMask));
    }
    constexpr RgbToYuy2Weights k = kRgbToYuy2Bt709;
    constexpr int shift = RgbToYuy2Weights::kLumaShift;
    __m256i s = _mm256_add_epi32(_mm256_madd_epi16(br, _mm256_set1_epi32(WordPair(k.b, k.r))),
                                 _mm256_madd_epi16(g, _mm256_set1_epi32(WordPair(k.g, 0))));
    constexpr int round = Yuy2LumaRound(k) - (128 << shift);
    return _mm256_srai_epi32(_mm256_add_epi32(s, _mm256_set1_epi32(round)), shift);
}

// The factor f of _mm256_mulhrs_epi16, (d * f + 16384) >> 15, that gives
// (d * m + 32768) >> 16 for every d from lo to hi.
constexpr int MulhrsFactor(int m) { return (m + 1) / 2; }
constexpr bool MulhrsMatches(int m, int lo, int hi) {
    for (int d = lo; d <= hi; ++d) {
        if (((d * MulhrsFactor(m) + 16384) >> 15) != ((d * m + 32768) >> 16)) return false;
    }
    return true;
}
// The dB and dR that a pair of pixels can give.
constexpr int kPairChromaMin = -473, kPairChromaMax = 472;
static_assert(RgbToYuy2Weights::kChromaShift == 16);
static_assert(MulhrsMatches(kRgbToYuy2Bt709.u, kPairChromaMin, kPairChromaMax) &&
              MulhrsMatches(kRgbToYuy2Bt709.v, kPairChromaMin, kPairChromaMax));

// Sixteen pixels (a: 0..7, b: 8..15) to 32 bytes of YUY2 (BT.709), all in
// 16-bit lanes, pairs in the order 0,1,4,5 | 2,3,6,7. Per pair (the names
// of RgbToYuy2Weights):
//  - floor(-L / 2^kPairShift) is the high half of -s * (Y0 + Y1 - 2 *
//    luma_offset) * luma_scale with s = 2^(16 - kPairShift), and dB =
//    B0 + B1 + that (dR alike);
//  - (dB * u + 32768) >> 16 is the rounded high half of dB * (u + 1) / 2
//    (MulhrsFactor) for every dB a pair can give, and dR alike.
// Values are kept minus 128 so that a signed pack and a flip of the top
// bit clamp U and V to 0..255.
template <class Pixels>
ROW_INLINE __m256i YUY2From16Pixels709(__m256i a, __m256i b) {
    constexpr RgbToYuy2Weights k = kRgbToYuy2Bt709;
    constexpr int scale = 1 << (16 - RgbToYuy2Weights::kPairShift);
    __m256i y = _mm256_packs_epi32(Luma709<Pixels>(a), Luma709<Pixels>(b));
    // -s * (Y0 + Y1 - 2 * luma_offset) in both words of each pair, from the
    // lumas minus 128.
    __m256i m = _mm256_madd_epi16(y, _mm256_set1_epi16(-scale));
    m = _mm256_add_epi32(m, _mm256_set1_epi32(-scale * (2 * 128 - 2 * k.luma_offset)));
    m = _mm256_shuffle_epi8(
        m, _mm256_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13, 0, 1, 0, 1, 4, 5, 4,
                            5, 8, 9, 8, 9, 12, 13, 12, 13));
    __m256i n = _mm256_mulhi_epi16(m, _mm256_set1_epi16(static_cast<int16_t>(k.luma_scale)));
    // B0 + B1 and R0 + R1 of each pair: a's pairs in the low halves of the
    // lanes, b's in the high halves.
    static constexpr int8_t kPairsLo[16] = {0,  4,  2,  6,  8,  12, 10, 14,
                                            -1, -1, -1, -1, -1, -1, -1, -1};
    static constexpr int8_t kPairsHi[16] = {-1, -1, -1, -1, -1, -1, -1, -1,
                                            0,  4,  2,  6,  8,  12, 10, 14};
    static constexpr ByteMask kLo = MakeMask<Pixels>(kPairsLo);
    static constexpr ByteMask kHi = MakeMask<Pixels>(kPairsHi);
    __m256i br = _mm256_or_si256(_mm256_shuffle_epi8(a, LoadMask(kLo)),
                                 _mm256_shuffle_epi8(b, LoadMask(kHi)));
    br = _mm256_maddubs_epi16(br, _mm256_set1_epi8(1));
    __m256i uv = _mm256_mulhrs_epi16(
        _mm256_add_epi16(br, n), _mm256_set1_epi32(WordPair(MulhrsFactor(k.u), MulhrsFactor(k.v))));
    __m256i lo = _mm256_unpacklo_epi16(y, uv);  // pixels 0..3 | 4..7
    __m256i hi = _mm256_unpackhi_epi16(y, uv);  // pixels 8..11 | 12..15
    __m256i out = _mm256_xor_si256(_mm256_packs_epi16(lo, hi), _mm256_set1_epi8(-128));
    return _mm256_permute4x64_epi64(out, 0xD8);
}

template <class Pixels>
void RGBToYUY2Row(const uint8_t* src, uint8_t* dst, int width, RGBToYUY2RowFn narrow) {
    // Blocks over the whole pairs; an odd width's last pixel makes a pair
    // of its own, in the narrow row. A width below 1 converts nothing.
    if (width <= 0) return;
    const int pairs_end = width & ~1;
    auto body = [&](int x) {
        const uint8_t* p = src + Pixels::kBytes * x;
        Store256(dst + 2 * x, YUY2From16Pixels709<Pixels>(Pixels::Load(p),
                                                          Pixels::Load(p + 8 * Pixels::kBytes)));
    };
    AnyRow<16>(pairs_end, 0, body, [&](int count) { narrow(src, dst, count); });
    if (pairs_end < width) narrow(src + Pixels::kBytes * pairs_end, dst + 2 * pairs_end, 1);
}

}  // namespace

void BGR32ToYUY2Row_AVX2(const uint8_t* src, uint8_t* dst, int width) {
    RGBToYUY2Row<BGRXPixels>(src, dst, width, BGR32ToYUY2Row_C);
}

void BGR24ToYUY2Row_AVX2(const uint8_t* src, uint8_t* dst, int width) {
    // The two-load layout throughout: here it measured faster than the
    // single unaligned load of the inner blocks.
    RGBToYUY2Row<BGREdgePixels>(src, dst, width, BGR24ToYUY2Row_C);
}

namespace {

// The YV12 rows take pixel bytes minus 128 (top bit flipped) as signed
// bytes, so that the luma weights can be the unsigned operand of the byte
// multiply-add. The chroma weights sum to 0, so the offsets cancel.
constexpr RgbToYv12Weights kYv12 = kRgbToYv12Bt601;
static_assert(kYv12.ub + kYv12.ug + kYv12.ur == 0 && kYv12.vb + kYv12.vg + kYv12.vr == 0);

// What the biased luma sums lack: the weights times 128, shifted, and the
// luma offset. The bias must leave whole bytes after the shift.
constexpr int kYv12LumaBias = 128 * (kYv12.yb + kYv12.yg + kYv12.yr);
static_assert(kYv12LumaBias % (1 << RgbToYv12Weights::kLumaShift) == 0);
constexpr int kYv12LumaAddBack =
    (kYv12LumaBias >> RgbToYv12Weights::kLumaShift) + kYv12.luma_offset;

// BT.601 luma minus kYv12LumaAddBack of 32 biased pixels in four
// registers, as bytes in pixel order. Each pixel's yb*B + yg*G and yr*R
// are summed in 32-bit lanes and packed back (a horizontal add measured
// slower here); the sums are the true ones minus kYv12LumaBias, within 16
// signed bits.
template <class Pixels>
ROW_INLINE __m256i Luma601x32(const __m256i* px) {
    static_assert(RgbToYv12Weights::kLumaShift == 8, "the shift of the packed sums");
    const __m256i weights = _mm256_set1_epi32(BytesOf(kYv12.yb, kYv12.yg, kYv12.yr, 0));
    static constexpr int8_t kSpread[16] = {0, 1, 2, -1, 4, 5, 6, -1, 8, 9, 10, -1, 12, 13, 14, -1};
    static constexpr ByteMask kSpreadMask = MakeMask<Pixels>(kSpread);
    __m256i sums[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        __m256i bgrx =
            Pixels::kBytes == 4 ? px[i] : _mm256_shuffle_epi8(px[i], LoadMask(kSpreadMask));
        sums[i] = _mm256_madd_epi16(_mm256_maddubs_epi16(weights, bgrx), _mm256_set1_epi16(1));
    }
    // Pixels 0..3, 8..11 | 4..7, 12..15, and the same plus 16.
    __m256i lo = _mm256_srai_epi16(_mm256_packs_epi32(sums[0], sums[1]), 8);
    __m256i hi = _mm256_srai_epi16(_mm256_packs_epi32(sums[2], sums[3]), 8);
    // Groups of four pixels come as 0, 8, 16, 24 | 4, 12, 20, 28.
    return _mm256_permutevar8x32_epi32(_mm256_packs_epi16(lo, hi),
                                       _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// U and V of the sixteen 2x2 blocks under 32 biased pixels of two rows
// (four registers each), as bytes: U 0 4 1 5, V 0 4 1 5, U 8 12 9 13,
// V 8 12 9 13 | the same for blocks 2 6 3 7 and 10 14 11 15. The
// numerators are formed exactly in 32-bit lanes from 16-bit block sums
// (the true ones minus 512).
template <class Pixels>
ROW_INLINE __m256i Chroma601(const __m256i* top, const __m256i* bottom) {
    // Per two blocks a, b: G R of a, G R of b, B G of a, B G of b, each
    // summed over the block's two pixels in a row.
    static constexpr int8_t kGroup[16] = {1, 5, 2, 6, 9, 13, 10, 14, 0, 4, 1, 5, 8, 12, 9, 13};
    static constexpr ByteMask kGroupMask = MakeMask<Pixels>(kGroup);
    const __m256i group = LoadMask(kGroupMask);
    // ug*G + ur*R for U and vb*B + vg*G for V; then vr*R and ub*B, which
    // the swap of 64-bit halves puts under the other channel. All weights
    // are scaled by s, so that the high 16 bits of each sum are the
    // numerator shifted down by kChromaShift.
    constexpr int s = 1 << (16 - RgbToYv12Weights::kChromaShift);
    constexpr int16_t ug = kYv12.ug * s, ur = kYv12.ur * s, ub = kYv12.ub * s;
    constexpr int16_t vb = kYv12.vb * s, vg = kYv12.vg * s, vr = kYv12.vr * s;
    const __m256i k1 =
        _mm256_setr_epi16(ug, ur, ug, ur, vb, vg, vb, vg, ug, ur, ug, ur, vb, vg, vb, vg);
    const __m256i k2 = _mm256_setr_epi16(0, vr, 0, vr, ub, 0, ub, 0, 0, vr, 0, vr, ub, 0, ub, 0);
    const __m256i ones = _mm256_set1_epi8(1);
    __m256i q[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        __m256i sums =
            _mm256_add_epi16(_mm256_maddubs_epi16(ones, _mm256_shuffle_epi8(top[i], group)),
                             _mm256_maddubs_epi16(ones, _mm256_shuffle_epi8(bottom[i], group)));
        // U a, U b, V a, V b, minus 128, in the high halves.
        q[i] = _mm256_add_epi32(_mm256_madd_epi16(sums, k1),
                                _mm256_shuffle_epi32(_mm256_madd_epi16(sums, k2), 0x4E));
    }
    // The high halves of q[0] and q[1] (q[2] and q[3]) side by side.
    __m256i q01 = _mm256_blend_epi16(_mm256_srli_epi32(q[0], 16), q[1], 0xAA);
    __m256i q23 = _mm256_blend_epi16(_mm256_srli_epi32(q[2], 16), q[3], 0xAA);
    return _mm256_xor_si256(_mm256_packs_epi16(q01, q23), _mm256_set1_epi8(-128));
}

// Two luma rows of 32 pixels and 16 bytes of each chroma plane.
template <class Pixels>
ROW_INLINE void YV12Block(const uint8_t* src0, const uint8_t* src1, uint8_t* y0, uint8_t* y1,
                          uint8_t* u, uint8_t* v) {
    const __m256i bias = _mm256_set1_epi8(-128);
    __m256i top[4], bottom[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        top[i] = _mm256_xor_si256(Pixels::Load(src0 + 8 * Pixels::kBytes * i), bias);
        bottom[i] = _mm256_xor_si256(Pixels::Load(src1 + 8 * Pixels::kBytes * i), bias);
    }
    // The byte add puts back what the luma leaves out.
    const __m256i add_back = _mm256_set1_epi8(kYv12LumaAddBack);
    Store256(y0, _mm256_add_epi8(Luma601x32<Pixels>(top), add_back));
    Store256(y1, _mm256_add_epi8(Luma601x32<Pixels>(bottom), add_back));
    // The U and V dwords of each lane side by side, then U 0..15 | V 0..15.
    const __m256i sort = _mm256_setr_epi8(0, 2, 4, 6, 1, 3, 5, 7, 8, 10, 12, 14, 9, 11, 13, 15, 0,
                                          2, 4, 6, 1, 3, 5, 7, 8, 10, 12, 14, 9, 11, 13, 15);
    __m256i uv = _mm256_permutevar8x32_epi32(Chroma601<Pixels>(top, bottom),
                                             _mm256_setr_epi32(0, 4, 2, 6, 1, 5, 3, 7));
    uv = _mm256_shuffle_epi8(uv, sort);
    Store128(u, _mm256_castsi256_si128(uv));
    Store128(v, _mm256_extracti128_si256(uv, 1));
}

template <class Edge, class Inner>
void RGBToYV12RowPair(const uint8_t* src0, const uint8_t* src1, uint8_t* y0, uint8_t* y1,
                      uint8_t* u, uint8_t* v, int width, RGBToYV12RowPairFn narrow) {
    auto body = [&](int x) {
        const int offset = Edge::kBytes * x;
        // The inner layout reads 4 bytes to each side: the row must have a
        // block before this one and two more pixels after it.
        if (!std::is_same<Edge, Inner>::value && x > 0 && x + 34 <= width) {
            YV12Block<Inner>(src0 + offset, src1 + offset, y0 + x, y1 + x, u + x / 2, v + x / 2);
        } else {
            YV12Block<Edge>(src0 + offset, src1 + offset, y0 + x, y1 + x, u + x / 2, v + x / 2);
        }
    };
    AnyRow<32>(width, 0, body, [&](int count) { narrow(src0, src1, y0, y1, u, v, count); });
}

}  // namespace

void BGR32ToYV12RowPair_AVX2(const uint8_t* src0, const uint8_t* src1, uint8_t* y0, uint8_t* y1,
                             uint8_t* u, uint8_t* v, int width) {
    RGBToYV12RowPair<BGRXPixels, BGRXPixels>(src0, src1, y0, y1, u, v, width, BGR32ToYV12RowPair_C);
}

void BGR24ToYV12RowPair_AVX2(const uint8_t* src0, const uint8_t* src1, uint8_t* y0, uint8_t* y1,
                             uint8_t* u, uint8_t* v, int width) {
    RGBToYV12RowPair<BGREdgePixels, BGRInnerPixels>(src0, src1, y0, y1, u, v, width,
                                                    BGR24ToYV12RowPair_C);
}
