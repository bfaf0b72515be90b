// AVX2 rows. This file alone is compiled for AVX2; it includes nothing that
// could share an inline function with code built for the baseline.
#include <immintrin.h>

#include "convert/row_functions.h"

// The small functions here are always inlined, and loops over arrays of
// registers are unrolled: registers spilled to memory cost more than the
// arithmetic.
#define ROW_INLINE inline __attribute__((always_inline))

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

// Repeats each 16-bit chroma term for the two pixels it covers, in the lane
// order of unpacklo/unpackhi_epi8 applied to 32 luma bytes.
struct Doubled {
    __m256i lo, hi;
    explicit Doubled(__m256i c)
        : lo(_mm256_unpacklo_epi16(c, c)), hi(_mm256_unpackhi_epi16(c, c)) {}
};

// Chroma bytes minus 128, widened to 16 lanes.
ROW_INLINE __m256i Chroma16(const uint8_t* p) {
    return _mm256_sub_epi16(_mm256_cvtepu8_epi16(Load128(p)), _mm256_set1_epi16(128));
}

// (m * t + r) >> S on 16-bit lanes t, through 32-bit products.
template <int S>
ROW_INLINE __m256i FixedTerm(__m256i t, int m, int r) {
    const __m256i k = _mm256_set1_epi32(
        static_cast<int>((static_cast<unsigned>(r) << 16) | (static_cast<unsigned>(m) & 0xFFFFu)));
    const __m256i one = _mm256_set1_epi16(1);
    __m256i lo = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(t, one), k), S);
    __m256i hi = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(t, one), k), S);
    return _mm256_packs_epi32(lo, hi);
}

// 16-bit B, G, R sums of 32 pixels, lo/hi in unpack lane order; packing
// them with saturation clamps to 0..255.
struct Sums {
    __m256i b_lo, b_hi, g_lo, g_hi, r_lo, r_hi;
};

// The per-pixel formula: rounded BT.601 terms added and clamped.
struct LutFormula {
    static constexpr bool kEvenOdd = false;
    Doubled b, g, r;
    LutFormula(const uint8_t* u, const uint8_t* v) : LutFormula(Chroma16(u), Chroma16(v)) {}
    LutFormula(__m256i u, __m256i v)
        : b(FixedTerm<11>(u, 4133, 1023)),
          g(_mm256_add_epi16(FixedTerm<13>(u, -3203, 4074), FixedTerm<11>(v, -1665, 1016))),
          r(FixedTerm<12>(v, 6537, 2031)) {}
    ROW_INLINE Sums Compute(const uint8_t* y) const {
        const __m256i zero = _mm256_setzero_si256();
        const __m256i k16 = _mm256_set1_epi16(16);
        __m256i yv = Load256(y);
        __m256i ty_lo =
            FixedTerm<8>(_mm256_sub_epi16(_mm256_unpacklo_epi8(yv, zero), k16), 298, 126);
        __m256i ty_hi =
            FixedTerm<8>(_mm256_sub_epi16(_mm256_unpackhi_epi8(yv, zero), k16), 298, 126);
        return {_mm256_add_epi16(ty_lo, b.lo), _mm256_add_epi16(ty_hi, b.hi),
                _mm256_add_epi16(ty_lo, g.lo), _mm256_add_epi16(ty_hi, g.hi),
                _mm256_add_epi16(ty_lo, r.lo), _mm256_add_epi16(ty_hi, r.hi)};
    }
    static __m256i Fourth(__m256i /*g*/) { return _mm256_setzero_si256(); }
};

// The 16-bit formula of the SIMD paths: (74*(Y-16) + c*(C-128)) >> 6.
// Even and odd pixels share their chroma, so 74*Y is formed separately for
// each (byte multiply-adds) and -74*16 is folded into the chroma terms.
// Saturating adds keep a sum above 32767 from wrapping; it clamps to 255.
struct Q6Formula {
    static constexpr bool kEvenOdd = true;
    __m256i b, g, r;
    Q6Formula(const uint8_t* u, const uint8_t* v) : Q6Formula(Chroma16(u), Chroma16(v)) {}
    Q6Formula(__m256i u, __m256i v) {
        const __m256i bias = _mm256_set1_epi16(-74 * 16);
        b = _mm256_add_epi16(_mm256_mullo_epi16(u, _mm256_set1_epi16(129)), bias);
        g = _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(u, _mm256_set1_epi16(-25)),
                                              _mm256_mullo_epi16(v, _mm256_set1_epi16(-52))),
                             bias);
        r = _mm256_add_epi16(_mm256_mullo_epi16(v, _mm256_set1_epi16(102)), bias);
    }
    // lo: even pixels, hi: odd pixels.
    ROW_INLINE Sums Compute(const uint8_t* y) const {
        __m256i yv = Load256(y);
        __m256i l_even = _mm256_maddubs_epi16(yv, _mm256_set1_epi16(74));
        __m256i l_odd = _mm256_maddubs_epi16(yv, _mm256_set1_epi16(74 << 8));
        return {_mm256_srai_epi16(_mm256_adds_epi16(l_even, b), 6),
                _mm256_srai_epi16(_mm256_adds_epi16(l_odd, b), 6),
                _mm256_srai_epi16(_mm256_adds_epi16(l_even, g), 6),
                _mm256_srai_epi16(_mm256_adds_epi16(l_odd, g), 6),
                _mm256_srai_epi16(_mm256_adds_epi16(l_even, r), 6),
                _mm256_srai_epi16(_mm256_adds_epi16(l_odd, r), 6)};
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

ROW_INLINE void StoreRGB565(uint8_t* dst, const Sums& s) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i max = _mm256_set1_epi16(255);
    const __m256i top5 = _mm256_set1_epi16(0xF8);
    auto pack = [&](__m256i b, __m256i g, __m256i r) {
        b = _mm256_min_epi16(_mm256_max_epi16(b, zero), max);
        g = _mm256_min_epi16(_mm256_max_epi16(g, zero), max);
        r = _mm256_min_epi16(_mm256_max_epi16(r, zero), max);
        return _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(r, top5), 8),
                                               _mm256_slli_epi16(_mm256_and_si256(g, top5), 3)),
                               _mm256_srli_epi16(b, 3));
    };
    __m256i lo = pack(s.b_lo, s.g_lo, s.r_lo);  // 0..7 | 16..23
    __m256i hi = pack(s.b_hi, s.g_hi, s.r_hi);  // 8..15 | 24..31
    Store256(dst, _mm256_permute2x128_si256(lo, hi, 0x20));
    Store256(dst + 32, _mm256_permute2x128_si256(lo, hi, 0x31));
}

enum class Packing { kRGB32, kRGB24, kRGB565 };

template <class Formula, Packing kPacking>
void RowPair(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v,
             uint8_t* dst0, uint8_t* dst1, int width, RGBRowPairFn tail) {
    if (width < 32) {
        tail(y0, y1, u, v, dst0, dst1, width);
        return;
    }
    for (int x = 0;; x += 32) {
        // The last pixels: one more block that ends at the row's end.
        if (x + 32 > width) x = width - 32;
        Formula formula(u + x / 2, v + x / 2);
        Sums top = formula.Compute(y0 + x);
        Sums bottom = formula.Compute(y1 + x);
        if (kPacking == Packing::kRGB32) {
            StoreRGB32(dst0 + x * 4, PackBGRX<Formula>(top));
            StoreRGB32(dst1 + x * 4, PackBGRX<Formula>(bottom));
        } else if (kPacking == Packing::kRGB24) {
            StoreRGB24(dst0 + x * 3, PackBGRX<Formula>(top));
            StoreRGB24(dst1 + x * 3, PackBGRX<Formula>(bottom));
        } else {
            StoreRGB565(dst0 + x * 2, top);
            StoreRGB565(dst1 + x * 2, bottom);
        }
        if (x + 32 >= width) break;
    }
}

}  // namespace

void LutRGB32RowPair_AVX2(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v,
                          uint8_t* dst0, uint8_t* dst1, int width) {
    RowPair<LutFormula, Packing::kRGB32>(y0, y1, u, v, dst0, dst1, width, LutRGB32RowPair_C);
}

void LutRGB24RowPair_AVX2(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v,
                          uint8_t* dst0, uint8_t* dst1, int width) {
    RowPair<LutFormula, Packing::kRGB24>(y0, y1, u, v, dst0, dst1, width, LutRGB24RowPair_C);
}

void LutRGB565RowPair_AVX2(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v,
                           uint8_t* dst0, uint8_t* dst1, int width) {
    RowPair<LutFormula, Packing::kRGB565>(y0, y1, u, v, dst0, dst1, width, LutRGB565RowPair_C);
}

void Q6RGB32RowPair_AVX2(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v,
                         uint8_t* dst0, uint8_t* dst1, int width) {
    RowPair<Q6Formula, Packing::kRGB32>(y0, y1, u, v, dst0, dst1, width, Q6RGB32RowPair_C);
}

void Q6RGB24RowPair_AVX2(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v,
                         uint8_t* dst0, uint8_t* dst1, int width) {
    RowPair<Q6Formula, Packing::kRGB24>(y0, y1, u, v, dst0, dst1, width, Q6RGB24RowPair_C);
}

namespace {

// 64 luma bytes and 32 bytes of each chroma become 128 bytes of YUY2. The
// chroma dwords are spread so that each 128-bit lane holds what the
// in-lane unpacks need, which takes fewer lane crossings than fixing the
// order after the unpacks.
ROW_INLINE void StoreYUY2x64(uint8_t* dst, const uint8_t* y, __m256i u, __m256i v) {
    const __m256i spread = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    u = _mm256_permutevar8x32_epi32(u, spread);  // u0-3 u8-11 u16-19 u24-27 | u4-7 ...
    v = _mm256_permutevar8x32_epi32(v, spread);
    __m256i halves[2] = {_mm256_unpacklo_epi8(u, v),   // chroma 0-3, 8-11 | 4-7, 12-15
                         _mm256_unpackhi_epi8(u, v)};  // chroma 16-19, 24-27 | 20-23, 28-31
#pragma GCC unroll 4
    for (int h = 0; h < 2; ++h) {
        // y0-7 y16-23 | y8-15 y24-31 of this half.
        __m256i luma = _mm256_permute4x64_epi64(Load256(y + 32 * h), 0xD8);
        Store256(dst + 64 * h, _mm256_unpacklo_epi8(luma, halves[h]));       // pixels 0..15
        Store256(dst + 64 * h + 32, _mm256_unpackhi_epi8(luma, halves[h]));  // pixels 16..31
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
template <class Blend>
void YUY2BlendRow(const uint8_t* y, const uint8_t* ua, const uint8_t* ub, const uint8_t* va,
                  const uint8_t* vb, uint8_t* dst, int width, YUY2BlendRowFn tail) {
    int x = 0;
    for (; x + 64 <= width; x += 64) {
        int c = x / 2;
        __m256i u = Blend::Mix(Load256(ua + c), Load256(ub + c));
        __m256i v = Blend::Mix(Load256(va + c), Load256(vb + c));
        StoreYUY2x64(dst + 2 * x, y + x, u, v);
    }
    if (x < width) {
        if (width >= 64) {
            // One more block that ends at the row's end.
            x = width - 64;
            int c = x / 2;
            StoreYUY2x64(dst + 2 * x, y + x, Blend::Mix(Load256(ua + c), Load256(ub + c)),
                         Blend::Mix(Load256(va + c), Load256(vb + c)));
        } else {
            int c = x / 2;
            tail(y + x, ua + c, ub + c, va + c, vb + c, dst + 2 * x, width - x);
        }
    }
}

void YUY2RowNoBlend_C(const uint8_t* y, const uint8_t* ua, const uint8_t*, const uint8_t* va,
                      const uint8_t*, uint8_t* dst, int width) {
    YUY2Row_C(y, ua, va, dst, width);
}

}  // namespace

void YUY2Row_AVX2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, int width) {
    YUY2BlendRow<NoBlend>(y, u, u, v, v, dst, width, YUY2RowNoBlend_C);
}

void YUY2RowBlendAvg_AVX2(const uint8_t* y, const uint8_t* ua, const uint8_t* ub, const uint8_t* va,
                          const uint8_t* vb, uint8_t* dst, int width) {
    YUY2BlendRow<BlendAvg>(y, ua, ub, va, vb, dst, width, YUY2RowBlendAvg_C);
}

void YUY2RowBlendQuarter_AVX2(const uint8_t* y, const uint8_t* ua, const uint8_t* ub,
                              const uint8_t* va, const uint8_t* vb, uint8_t* dst, int width) {
    YUY2BlendRow<BlendQuarter>(y, ua, ub, va, vb, dst, width, YUY2RowBlendQuarter_C);
}

void MergeUVRow_AVX2(const uint8_t* u, const uint8_t* v, uint8_t* dst, int count) {
    int i = 0;
    for (; i + 32 <= count; i += 32) {
        __m256i uv = Load256(u + i);
        __m256i vv = Load256(v + i);
        __m256i lo = _mm256_unpacklo_epi8(uv, vv);
        __m256i hi = _mm256_unpackhi_epi8(uv, vv);
        Store256(dst + 2 * i, _mm256_permute2x128_si256(lo, hi, 0x20));
        Store256(dst + 2 * i + 32, _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    if (i < count) MergeUVRow_C(u + i, v + i, dst + 2 * i, count - i);
}

void SwapBytes16_AVX2(uint8_t* buffer, size_t words) {
    const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1,
                                          0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    size_t i = 0;
    for (; i + 16 <= words; i += 16) {
        Store256(buffer + 2 * i, _mm256_shuffle_epi8(Load256(buffer + 2 * i), swap));
    }
    if (i < words) SwapBytes16_C(buffer + 2 * i, words - i);
}

namespace {

// BT.709 luma minus 128 of eight B,G,R,x pixels, one per 32-bit lane.
ROW_INLINE __m256i Luma709(__m256i px) {
    __m256i br = _mm256_and_si256(px, _mm256_set1_epi32(0x00FF00FF));  // B, R words
    __m256i ga = _mm256_srli_epi16(px, 8);                             // G, x words
    __m256i s = _mm256_add_epi32(_mm256_madd_epi16(br, _mm256_set1_epi32((5980 << 16) | 2029)),
                                 _mm256_madd_epi16(ga, _mm256_set1_epi32(20133)));
    return _mm256_srai_epi32(_mm256_add_epi32(s, _mm256_set1_epi32(540672 - 128 * 32768)), 15);
}

// Sixteen B,G,R,x pixels (a: 0..7, b: 8..15) to 32 bytes of YUY2 (BT.709),
// all in 16-bit lanes, pairs in the order 0,1,4,5 | 2,3,6,7. Per pair:
//  - floor(-L / 16384) with L = (Y0 + Y1 - 32) * 19077 is the high half of
//    -4 * (Y0 + Y1 - 32) * 19077, and dB = B0 + B1 + that (dR alike);
//  - (dB * 15511 + 32768) >> 16 equals (dB * 7756 + 16384) >> 15 for
//    every dB a pair can give (-473..472), and (dR * 18276 + 32768) >> 16
//    is (dR * 9138 + 16384) >> 15 exactly.
// Values are kept minus 128 so that a signed pack and a flip of the top
// bit clamp U and V to 0..255.
ROW_INLINE __m256i YUY2From16Pixels709(__m256i a, __m256i b) {
    __m256i y = _mm256_packs_epi32(Luma709(a), Luma709(b));
    // -4 * (Y0 + Y1 - 32) in both words of each pair.
    __m256i m = _mm256_madd_epi16(y, _mm256_set1_epi16(-4));
    m = _mm256_add_epi32(m, _mm256_set1_epi32(-4 * (256 - 32)));
    m = _mm256_shuffle_epi8(
        m, _mm256_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13, 0, 1, 0, 1, 4, 5, 4,
                            5, 8, 9, 8, 9, 12, 13, 12, 13));
    __m256i n = _mm256_mulhi_epi16(m, _mm256_set1_epi16(19077));
    // B0 + B1 and R0 + R1 of each pair.
    const __m256i pairs_lo =
        _mm256_setr_epi8(0, 4, 2, 6, 8, 12, 10, 14, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 2, 6, 8,
                         12, 10, 14, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i pairs_hi =
        _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 2, 6, 8, 12, 10, 14, -1, -1, -1, -1,
                         -1, -1, -1, -1, 0, 4, 2, 6, 8, 12, 10, 14);
    __m256i br =
        _mm256_or_si256(_mm256_shuffle_epi8(a, pairs_lo), _mm256_shuffle_epi8(b, pairs_hi));
    br = _mm256_maddubs_epi16(br, _mm256_set1_epi8(1));
    __m256i uv =
        _mm256_mulhrs_epi16(_mm256_add_epi16(br, n), _mm256_set1_epi32((9138 << 16) | 7756));
    __m256i lo = _mm256_unpacklo_epi16(y, uv);  // pixels 0..3 | 4..7
    __m256i hi = _mm256_unpackhi_epi16(y, uv);  // pixels 8..11 | 12..15
    __m256i out = _mm256_xor_si256(_mm256_packs_epi16(lo, hi), _mm256_set1_epi8(-128));
    return _mm256_permute4x64_epi64(out, 0xD8);
}

}  // namespace

void BGR32ToYUY2Row_AVX2(const uint8_t* src, uint8_t* dst, int width) {
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        Store256(dst + 2 * x, YUY2From16Pixels709(Load256(src + 4 * x), Load256(src + 4 * x + 32)));
    }
    if (x < width) BGR32ToYUY2Row_C(src + 4 * x, dst + 2 * x, width - x);
}

namespace {

// The YV12 rows take pixel bytes minus 128 (top bit flipped) as signed
// bytes, so that the weights 25, 129, 66 can be the unsigned operand of the
// byte multiply-add. The chroma weights sum to 0, so the offsets cancel.

// BT.601 luma minus 126 of sixteen biased B,G,R,x pixels as 16-bit lanes,
// pixels 0..3, 8..11 | 4..7, 12..15. The sums are the true ones minus
// 220*128 (a multiple of 256), within 16 signed bits.
ROW_INLINE __m256i Luma601(__m256i a, __m256i b) {
    const __m256i k = _mm256_set1_epi32(0x00428119);  // 25, 129, 66, 0
    __m256i sum = _mm256_hadd_epi16(_mm256_maddubs_epi16(k, a), _mm256_maddubs_epi16(k, b));
    return _mm256_srai_epi16(sum, 8);
}

// U and V of the sixteen 2x2 blocks under 32 biased pixels of two rows
// (four registers each), as bytes: U 0 4 1 5, V 0 4 1 5, U 8 12 9 13,
// V 8 12 9 13 | the same for blocks 2 6 3 7 and 10 14 11 15. The
// numerators are formed exactly in 32-bit lanes from 16-bit block sums
// (the true ones minus 512).
ROW_INLINE __m256i Chroma601(const __m256i* top, const __m256i* bottom) {
    // Per two blocks a, b: G R of a, G R of b, B G of a, B G of b, each
    // summed over the block's two pixels in a row.
    const __m256i group = _mm256_setr_epi8(1, 5, 2, 6, 9, 13, 10, 14, 0, 4, 1, 5, 8, 12, 9, 13, 1,
                                           5, 2, 6, 9, 13, 10, 14, 0, 4, 1, 5, 8, 12, 9, 13);
    // -74*G - 38*R for U and -18*B - 94*G for V; then 112*R and 112*B,
    // which the swap of 64-bit halves puts under the other channel. All
    // weights are scaled by 64, so that the high 16 bits of each sum are
    // the numerator divided by 1024, rounded down.
    const __m256i k1 = _mm256_setr_epi16(-74 * 64, -38 * 64, -74 * 64, -38 * 64, -18 * 64, -94 * 64,
                                         -18 * 64, -94 * 64, -74 * 64, -38 * 64, -74 * 64, -38 * 64,
                                         -18 * 64, -94 * 64, -18 * 64, -94 * 64);
    const __m256i k2 = _mm256_setr_epi16(0, 112 * 64, 0, 112 * 64, 112 * 64, 0, 112 * 64, 0, 0,
                                         112 * 64, 0, 112 * 64, 112 * 64, 0, 112 * 64, 0);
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

}  // namespace

void BGR32ToYV12RowPair_AVX2(const uint8_t* src0, const uint8_t* src1, uint8_t* y0, uint8_t* y1,
                             uint8_t* u, uint8_t* v, int width) {
    if (width < 32) {
        BGR32ToYV12RowPair_C(src0, src1, y0, y1, u, v, width);
        return;
    }
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m256i split = _mm256_setr_epi8(0, 2, 1, 3, 8, 10, 9, 11, 4, 6, 5, 7, 12, 14, 13, 15, 0,
                                           2, 1, 3, 8, 10, 9, 11, 4, 6, 5, 7, 12, 14, 13, 15);
    const __m256i bias = _mm256_set1_epi8(-128);
    const __m256i k126 = _mm256_set1_epi8(126);
    for (int x = 0;; x += 32) {
        // The last pixels: one more block that ends at the row's end.
        if (x + 32 > width) x = width - 32;
        __m256i top[4], bottom[4];
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            top[i] = _mm256_xor_si256(Load256(src0 + 4 * x + 32 * i), bias);
            bottom[i] = _mm256_xor_si256(Load256(src1 + 4 * x + 32 * i), bias);
        }
        // Groups of four pixels come as 0, 8, 16, 24 | 4, 12, 20, 28; the
        // byte add puts back the 126 that Luma601 leaves out.
        __m256i luma0 = _mm256_packs_epi16(Luma601(top[0], top[1]), Luma601(top[2], top[3]));
        __m256i luma1 =
            _mm256_packs_epi16(Luma601(bottom[0], bottom[1]), Luma601(bottom[2], bottom[3]));
        Store256(y0 + x, _mm256_permutevar8x32_epi32(_mm256_add_epi8(luma0, k126), order));
        Store256(y1 + x, _mm256_permutevar8x32_epi32(_mm256_add_epi8(luma1, k126), order));
        // U pairs | V pairs in each half; interleaving the halves puts the
        // pairs in block order.
        __m256i uv = _mm256_shuffle_epi8(Chroma601(top, bottom), split);
        __m128i lo = _mm256_castsi256_si128(uv);
        __m128i hi = _mm256_extracti128_si256(uv, 1);
        Store128(u + x / 2, _mm_unpacklo_epi16(lo, hi));
        Store128(v + x / 2, _mm_unpackhi_epi16(lo, hi));
        if (x + 32 >= width) break;
    }
}
