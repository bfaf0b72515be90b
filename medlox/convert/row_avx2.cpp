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

// 64 luma bytes and 32 bytes of each chroma become 128 bytes of YUY2.
ROW_INLINE void StoreYUY2x64(uint8_t* dst, const uint8_t* y, __m256i u, __m256i v) {
    __m256i uv_lo = _mm256_unpacklo_epi8(u, v);                           // chroma 0..7 | 16..23
    __m256i uv_hi = _mm256_unpackhi_epi8(u, v);                           // chroma 8..15 | 24..31
    __m256i halves[2] = {_mm256_permute2x128_si256(uv_lo, uv_hi, 0x20),   // chroma 0..15
                         _mm256_permute2x128_si256(uv_lo, uv_hi, 0x31)};  // chroma 16..31
#pragma GCC unroll 4
    for (int h = 0; h < 2; ++h) {
        __m256i luma = Load256(y + 32 * h);
        __m256i lo = _mm256_unpacklo_epi8(luma, halves[h]);  // pixels 0..7 | 16..23
        __m256i hi = _mm256_unpackhi_epi8(luma, halves[h]);  // pixels 8..15 | 24..31
        Store256(dst + 64 * h, _mm256_permute2x128_si256(lo, hi, 0x20));
        Store256(dst + 64 * h + 32, _mm256_permute2x128_si256(lo, hi, 0x31));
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

// Sums of B, G, R and x over each pair of neighbouring pixels among eight,
// as 16-bit lanes: pair 0, pair 1 | pair 2, pair 3.
ROW_INLINE __m256i PairSums(__m256i px) {
    const __m256i group = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0,
                                           4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    return _mm256_maddubs_epi16(_mm256_shuffle_epi8(px, group), _mm256_set1_epi8(1));
}

// Eight B,G,R,x pixels to four YUY2 pairs (BT.709) as 16-bit lanes
// Y0 U Y1 V, in order. Products and sums go through 32-bit lanes; the
// values stay far inside 16 bits, so packing loses nothing.
ROW_INLINE __m256i YUY2Pairs709(__m256i px) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i lo = _mm256_unpacklo_epi8(px, zero);  // pixels 0,1 | 4,5 as B G R x words
    __m256i hi = _mm256_unpackhi_epi8(px, zero);  // pixels 2,3 | 6,7
    const __m256i ky = _mm256_set1_epi64x(0x0000175C4EA507EDLL);  // 2029, 20133, 5980, 0
    __m256i y = _mm256_hadd_epi32(_mm256_madd_epi16(lo, ky), _mm256_madd_epi16(hi, ky));
    y = _mm256_srai_epi32(_mm256_add_epi32(y, _mm256_set1_epi32(540672)), 15);  // Y0..3 | Y4..7
    // Per pair, both lanes of a 64-bit half: (Y0 + Y1 - 32) * 19077.
    __m256i pair_y = _mm256_add_epi32(y, _mm256_shuffle_epi32(y, 0xB1));
    __m256i l = _mm256_madd_epi16(_mm256_sub_epi32(pair_y, _mm256_set1_epi32(32)),
                                  _mm256_set1_epi32(19077));
    // Per pair: (B0 + B1) * 16384 and (R0 + R1) * 16384.
    __m256i br = _mm256_madd_epi16(PairSums(px), _mm256_set1_epi64x(0x0000400000004000LL));
    // dB and dR lie in -510..510, so a 16-bit multiply-add scales them.
    __m256i d = _mm256_srai_epi32(_mm256_sub_epi32(br, l), 14);
    __m256i uv = _mm256_madd_epi16(d, _mm256_set1_epi64x(0x0000476400003C97LL));  // 15511, 18276
    uv = _mm256_srai_epi32(_mm256_add_epi32(uv, _mm256_set1_epi32(8421376)),
                           16);  // U0 V0 U1 V1 | U2 V2 U3 V3
    return _mm256_packs_epi32(_mm256_unpacklo_epi32(y, uv), _mm256_unpackhi_epi32(y, uv));
}

}  // namespace

void BGR32ToYUY2Row_AVX2(const uint8_t* src, uint8_t* dst, int width) {
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        __m256i a = YUY2Pairs709(Load256(src + 4 * x));
        __m256i b = YUY2Pairs709(Load256(src + 4 * x + 32));
        // packus clamps U and V to 0..255.
        Store256(dst + 2 * x, _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8));
    }
    if (x < width) BGR32ToYUY2Row_C(src + 4 * x, dst + 2 * x, width - x);
}

namespace {

// BT.601 luma of sixteen B,G,R,x pixels as 16-bit lanes, pixels
// 0..3, 8..11 | 4..7, 12..15. 129*G is taken as 64*G + 65*G so that every
// byte product sum fits; the final sums (at most 56100) fit unsigned 16 bits.
ROW_INLINE __m256i Luma601(__m256i a, __m256i b) {
    const __m256i k1 = _mm256_set1_epi32(0x00424019);  // 25, 64, 66, 0
    const __m256i k2 = _mm256_set1_epi32(0x00004100);  // 0, 65, 0, 0
    __m256i sa = _mm256_add_epi16(_mm256_maddubs_epi16(a, k1), _mm256_maddubs_epi16(a, k2));
    __m256i sb = _mm256_add_epi16(_mm256_maddubs_epi16(b, k1), _mm256_maddubs_epi16(b, k2));
    __m256i sum = _mm256_hadd_epi16(sa, sb);
    return _mm256_add_epi16(_mm256_srli_epi16(sum, 8), _mm256_set1_epi16(16));
}

// U and V of the sixteen 2x2 blocks under 32 pixels of two rows (four
// registers each), in 16-bit lanes. With SB, SG, SR the block sums (at most
// 1020), U = floor((112*SB - 74*SG - 38*SR) / 1024) + 128 is taken as
// floor((28*SB - ceil((37*SG + 19*SR) / 2)) / 256) + 128, where every
// intermediate fits 16 bits (37*SG + 19*SR unsigned); V likewise from
// 28*SR - ceil((9*SB + 47*SG) / 2). Block order in each: 0, 1, 4, 5, 8, 9,
// 12, 13 | 2, 3, 6, 7, 10, 11, 14, 15.
ROW_INLINE void Chroma601(const __m256i* top, const __m256i* bottom, __m256i* u, __m256i* v) {
    // Per pixel quad: B0 B1 B2 B3 G0 G1 G2 G3 R0 .. x3, then pair sums.
    const __m256i group = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0,
                                           4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    const __m256i ones = _mm256_set1_epi8(1);
    __m256i sums[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        sums[i] =
            _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_shuffle_epi8(top[i], group), ones),
                             _mm256_maddubs_epi16(_mm256_shuffle_epi8(bottom[i], group), ones));
    }
    __m256i bg01 = _mm256_unpacklo_epi32(sums[0], sums[1]);
    __m256i bg23 = _mm256_unpacklo_epi32(sums[2], sums[3]);
    __m256i rx01 = _mm256_unpackhi_epi32(sums[0], sums[1]);
    __m256i rx23 = _mm256_unpackhi_epi32(sums[2], sums[3]);
    __m256i sb = _mm256_unpacklo_epi64(bg01, bg23);
    __m256i sg = _mm256_unpackhi_epi64(bg01, bg23);
    __m256i sr = _mm256_unpacklo_epi64(rx01, rx23);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i k128 = _mm256_set1_epi16(128);
    auto scaled = [](__m256i x, int k) { return _mm256_mullo_epi16(x, _mm256_set1_epi16(k)); };
    __m256i half_u = _mm256_avg_epu16(_mm256_add_epi16(scaled(sg, 37), scaled(sr, 19)), zero);
    __m256i half_v = _mm256_avg_epu16(_mm256_add_epi16(scaled(sb, 9), scaled(sg, 47)), zero);
    *u = _mm256_add_epi16(_mm256_srai_epi16(_mm256_sub_epi16(scaled(sb, 28), half_u), 8), k128);
    *v = _mm256_add_epi16(_mm256_srai_epi16(_mm256_sub_epi16(scaled(sr, 28), half_v), 8), k128);
}

}  // namespace

void BGR32ToYV12RowPair_AVX2(const uint8_t* src0, const uint8_t* src1, uint8_t* y0, uint8_t* y1,
                             uint8_t* u, uint8_t* v, int width) {
    if (width < 32) {
        BGR32ToYV12RowPair_C(src0, src1, y0, y1, u, v, width);
        return;
    }
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m256i blocks = _mm256_setr_epi8(0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15, 0,
                                            1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15);
    for (int x = 0;; x += 32) {
        // The last pixels: one more block that ends at the row's end.
        if (x + 32 > width) x = width - 32;
        __m256i top[4], bottom[4];
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            top[i] = Load256(src0 + 4 * x + 32 * i);
            bottom[i] = Load256(src1 + 4 * x + 32 * i);
        }
#pragma GCC unroll 4
        for (int h = 0; h < 2; ++h) {
            __m256i luma = _mm256_packus_epi16(Luma601(top[2 * h], top[2 * h + 1]),
                                               Luma601(bottom[2 * h], bottom[2 * h + 1]));
            luma = _mm256_permutevar8x32_epi32(luma, order);
            Store128(y0 + x + 16 * h, _mm256_castsi256_si128(luma));
            Store128(y1 + x + 16 * h, _mm256_extracti128_si256(luma, 1));
        }
        __m256i cu, cv;
        Chroma601(top, bottom, &cu, &cv);
        // U | V, then each in block order.
        __m256i uv = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(cu, cv), order);
        uv = _mm256_shuffle_epi8(uv, blocks);
        Store128(u + x / 2, _mm256_castsi256_si128(uv));
        Store128(v + x / 2, _mm256_extracti128_si256(uv, 1));
        if (x + 32 >= width) break;
    }
}
