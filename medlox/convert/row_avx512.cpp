// SPDX-License-Identifier: LGPL-2.1-or-later
// AVX-512 rows (F, BW, VNNI and VBMI). This file alone is compiled for
// them; it includes nothing that could share an inline function with code
// built for the baseline. Rows narrower than one block of 64 pixels take
// the AVX2 rows, which every processor with these extensions has.

#include "convert/row_any.h"
#include "convert/row_simd.h"
#include "convert/row_functions.h"
#include "convert/row_lanes.h"

namespace {

ROW_INLINE __m512i Load512(const uint8_t* p) { return _mm512_loadu_si512(p); }
ROW_INLINE void Store512(uint8_t* p, __m512i v) { _mm512_storeu_si512(p, v); }
ROW_INLINE __m256i Load256(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
ROW_INLINE void Store256(uint8_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

struct ByteTable {
    uint8_t bytes[64];
};

ROW_INLINE __m512i LoadTable(const ByteTable& table) { return _mm512_loadu_si512(table.bytes); }

// Byte indexes into the 128 bytes of two registers (64 and up: the
// second) that interleave luma bytes (first register) with chroma bytes (U
// in the second register's low half, V in its high half) as 4:2:2 pairs,
// for the pairs from pair0 on.
constexpr ByteTable Packed422Table(bool uyvy, int pair0) {
    ByteTable table = {};
    for (int i = 0; i < 16; ++i) {
        const int p = pair0 + i;
        const int luma = uyvy ? 1 : 0, chroma = 1 - luma;
        table.bytes[4 * i + luma] = static_cast<uint8_t>(2 * p);
        table.bytes[4 * i + chroma] = static_cast<uint8_t>(64 + p);
        table.bytes[4 * i + 2 + luma] = static_cast<uint8_t>(2 * p + 1);
        table.bytes[4 * i + 2 + chroma] = static_cast<uint8_t>(96 + p);
    }
    return table;
}

ROW_INLINE __m512i JoinHalves(const uint8_t* lo, const uint8_t* hi) {
    return _mm512_inserti64x4(_mm512_castsi256_si512(Load256(lo)), Load256(hi), 1);
}

struct NoBlend {
    ROW_INLINE static __m512i Mix(__m512i a, __m512i) { return a; }
};

// avg(max(avg(a, b) - 1, 0), b)
struct BlendAvg {
    ROW_INLINE static __m512i Mix(__m512i a, __m512i b) {
        __m512i m = _mm512_subs_epu8(_mm512_avg_epu8(a, b), _mm512_set1_epi8(1));
        return _mm512_avg_epu8(m, b);
    }
};

// (a + 3*b + 2) >> 2, on 16-bit lanes.
struct BlendQuarter {
    ROW_INLINE static __m512i Mix(__m512i a, __m512i b) {
        const __m512i zero = _mm512_setzero_si512();
        const __m512i two = _mm512_set1_epi16(2);
        auto mix = [&](__m512i a16, __m512i b16) {
            __m512i sum = _mm512_add_epi16(_mm512_add_epi16(a16, two),
                                           _mm512_add_epi16(b16, _mm512_add_epi16(b16, b16)));
            return _mm512_srli_epi16(sum, 2);
        };
        __m512i lo = mix(_mm512_unpacklo_epi8(a, zero), _mm512_unpacklo_epi8(b, zero));
        __m512i hi = mix(_mm512_unpackhi_epi8(a, zero), _mm512_unpackhi_epi8(b, zero));
        return _mm512_packus_epi16(lo, hi);
    }
};

// 64 luma bytes and 32 bytes of each chroma become 128 bytes of YUY2 or
// UYVY: one two-register byte permute per 64 output bytes.
template <bool kUYVY>
ROW_INLINE void StorePacked422x64(uint8_t* dst, const uint8_t* y, __m512i uv) {
    static constexpr ByteTable kFirst = Packed422Table(kUYVY, 0);
    static constexpr ByteTable kSecond = Packed422Table(kUYVY, 16);
    __m512i luma = Load512(y);
    Store512(dst, _mm512_permutex2var_epi8(luma, LoadTable(kFirst), uv));
    Store512(dst + 64, _mm512_permutex2var_epi8(luma, LoadTable(kSecond), uv));
}

// The pixels before the first block whose output (2 bytes per pixel) starts
// on a 64-byte boundary, when a whole pair gets there: blocks from there on
// split no cache line with their stores.
ROW_INLINE int PackedAlignedLead(const uint8_t* dst) {
    const int misalignment = static_cast<int>(reinterpret_cast<uintptr_t>(dst) & 63);
    return misalignment % 4 == 0 && misalignment != 0 ? (64 - misalignment) / 2 : 0;
}

// ua/va the farther chroma rows, ub/vb the nearer (the same rows when
// nothing is blended).
template <class Blend, bool kUYVY>
void PackedBlendRow(const uint8_t* y, const uint8_t* ua, const uint8_t* ub, const uint8_t* va,
                    const uint8_t* vb, uint8_t* dst, int width, YUY2BlendRowFn narrow) {
    auto body = [&](int x) {
        const int c = x / 2;
        __m512i uv = Blend::Mix(JoinHalves(ua + c, va + c), JoinHalves(ub + c, vb + c));
        StorePacked422x64<kUYVY>(dst + 2 * x, y + x, uv);
    };
    AnyRow<64>(width, PackedAlignedLead(dst), body,
               [&](int count) { narrow(y, ua, ub, va, vb, dst, count); });
}

void YUY2RowNoBlend_AVX2(const uint8_t* y, const uint8_t* ua, const uint8_t*, const uint8_t* va,
                         const uint8_t*, uint8_t* dst, int width) {
    YUY2Row_AVX2(y, ua, va, dst, width);
}

void UYVYRowNoBlend_AVX2(const uint8_t* y, const uint8_t* ua, const uint8_t*, const uint8_t* va,
                         const uint8_t*, uint8_t* dst, int width) {
    UYVYRow_AVX2(y, ua, va, dst, width);
}

}  // namespace

void YUY2Row_AVX512(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, int width) {
    PackedBlendRow<NoBlend, false>(y, u, u, v, v, dst, width, YUY2RowNoBlend_AVX2);
}

void YUY2RowBlendAvg_AVX512(const uint8_t* y, const uint8_t* ua, const uint8_t* ub,
                            const uint8_t* va, const uint8_t* vb, uint8_t* dst, int width) {
    PackedBlendRow<BlendAvg, false>(y, ua, ub, va, vb, dst, width, YUY2RowBlendAvg_AVX2);
}

void YUY2RowBlendQuarter_AVX512(const uint8_t* y, const uint8_t* ua, const uint8_t* ub,
                                const uint8_t* va, const uint8_t* vb, uint8_t* dst, int width) {
    PackedBlendRow<BlendQuarter, false>(y, ua, ub, va, vb, dst, width, YUY2RowBlendQuarter_AVX2);
}

void UYVYRow_AVX512(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst, int width) {
    PackedBlendRow<NoBlend, true>(y, u, u, v, v, dst, width, UYVYRowNoBlend_AVX2);
}

void UYVYRowBlendAvg_AVX512(const uint8_t* y, const uint8_t* ua, const uint8_t* ub,
                            const uint8_t* va, const uint8_t* vb, uint8_t* dst, int width) {
    PackedBlendRow<BlendAvg, true>(y, ua, ub, va, vb, dst, width, UYVYRowBlendAvg_AVX2);
}

void UYVYRowBlendQuarter_AVX512(const uint8_t* y, const uint8_t* ua, const uint8_t* ub,
                                const uint8_t* va, const uint8_t* vb, uint8_t* dst, int width) {
    PackedBlendRow<BlendQuarter, true>(y, ua, ub, va, vb, dst, width, UYVYRowBlendQuarter_AVX2);
}

namespace {

// Sixteen source pixels as B, G, R, x dwords.
struct BGRXPixels {
    static constexpr int kBytes = 4;
    ROW_INLINE static __m512i Load(const uint8_t* p) { return Load512(p); }
};

constexpr ByteTable SpreadBGRTable() {
    ByteTable table = {};
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 4; ++c) {
            table.bytes[4 * i + c] = static_cast<uint8_t>(3 * i + (c < 3 ? c : 2));
        }
    }
    return table;
}

// Sixteen 24-bit pixels: a masked load of their 48 bytes, which reads
// nothing past them, spread to dwords (the fourth byte repeats R).
struct BGRPixels {
    static constexpr int kBytes = 3;
    ROW_INLINE static __m512i Load(const uint8_t* p) {
        static constexpr ByteTable kSpread = SpreadBGRTable();
        return _mm512_permutexvar_epi8(LoadTable(kSpread),
                                       _mm512_maskz_loadu_epi8(0xFFFFFFFFFFFFull, p));
    }
};

// Byte 1 of every dword of four registers, in order.
constexpr ByteTable SecondBytesTable() {
    ByteTable table = {};
    for (int k = 0; k < 64; ++k) table.bytes[k] = static_cast<uint8_t>(4 * (k % 32) + 1);
    return table;
}

constexpr RgbToYv12Weights kYv12 = kRgbToYv12Bt601;

// A weight as the signed byte operand of the dot product.
constexpr bool IsSignedByte(int w) { return w >= -128 && w <= 127; }

// BT.601 luma of 64 pixels. With the B, G, R, x dword as the accumulator,
// which holds B + 256*G in its low 16 bits, and the weights yb - 1,
// yg - 256, yr, 0, the byte dot product leaves yb*B + yg*G + yr*R there
// (R and x only add multiples of 65536), so byte 1 is the luma minus its
// offset.
ROW_INLINE __m512i Luma601x64(const __m512i* px) {
    static_assert(RgbToYv12Weights::kLumaShift == 8, "the luma is byte 1 of the sum");
    static_assert(IsSignedByte(kYv12.yb - 1) && IsSignedByte(kYv12.yg - 256) &&
                  IsSignedByte(kYv12.yr));
    static constexpr ByteTable kSecond = SecondBytesTable();
    const __m512i weights = _mm512_set1_epi32(BytesOf(kYv12.yb - 1, kYv12.yg - 256, kYv12.yr, 0));
    __m512i sums[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) sums[i] = _mm512_dpbusd_epi32(px[i], px[i], weights);
    const __m512i pick = LoadTable(kSecond);
    __m512i lo = _mm512_permutex2var_epi8(sums[0], pick, sums[1]);
    __m512i hi = _mm512_permutex2var_epi8(sums[2], pick, sums[3]);
    return _mm512_add_epi8(_mm512_shuffle_i64x2(lo, hi, 0x44),
                           _mm512_set1_epi8(static_cast<char>(kYv12.luma_offset)));
}

// Gathers the U bytes (byte 0 of each qword) and V bytes (byte 1) of two
// registers of eight blocks each: U to bytes first..first+15, V to
// 32+first.., the rest unused.
constexpr ByteTable GatherUVTable(int first) {
    ByteTable table = {};
    for (int k = 0; k < 64; ++k) table.bytes[k] = 0;
    for (int n = 0; n < 16; ++n) {
        const int source = (n < 8 ? 0 : 64) + 8 * (n % 8);
        table.bytes[first + n] = static_cast<uint8_t>(source);
        table.bytes[32 + first + n] = static_cast<uint8_t>(source + 1);
    }
    return table;
}

// U and V of the 32 2x2 blocks under 64 pixels of two rows: U 0..31 |
// V 0..31. Each block's numerators are summed exactly in 32-bit lanes: the
// even dwords of one product hold the U terms of even pixels and the odd
// dwords the V terms of odd pixels, the other product the reverse, so
// adding the second with its dwords swapped gives U, V of each block in
// its qword. With 128 << kChromaShift added, the 8 bits from kChromaShift
// on are the bytes.
ROW_INLINE __m512i Chroma601x64(const __m512i* top, const __m512i* bottom) {
    static_assert(IsSignedByte(kYv12.ub) && IsSignedByte(kYv12.ug) && IsSignedByte(kYv12.ur) &&
                  IsSignedByte(kYv12.vb) && IsSignedByte(kYv12.vg) && IsSignedByte(kYv12.vr));
    constexpr int shift = RgbToYv12Weights::kChromaShift;
    // B, G, R, x weights: U's in the even dwords and V's in the odd ones;
    // then the reverse.
    constexpr int u_weights = BytesOf(kYv12.ub, kYv12.ug, kYv12.ur, 0);
    constexpr int v_weights = BytesOf(kYv12.vb, kYv12.vg, kYv12.vr, 0);
    const __m512i u_v = _mm512_set4_epi32(v_weights, u_weights, v_weights, u_weights);
    const __m512i v_u = _mm512_set4_epi32(u_weights, v_weights, u_weights, v_weights);
    const __m512i offset = _mm512_set1_epi32(kChromaZero << shift);
    // The bit offsets of the multishift: U from the even dword, V from the odd.
    const __m512i bits = _mm512_set1_epi16(static_cast<int16_t>(BytesOf(shift, 32 + shift, 0, 0)));
    __m512i bytes[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        __m512i a = _mm512_dpbusd_epi32(_mm512_dpbusd_epi32(offset, top[i], u_v), bottom[i], u_v);
        __m512i b = _mm512_dpbusd_epi32(_mm512_dpbusd_epi32(_mm512_setzero_si512(), top[i], v_u),
                                        bottom[i], v_u);
        __m512i q = _mm512_add_epi32(a, _mm512_shuffle_epi32(b, _MM_PERM_CDAB));
        bytes[i] = _mm512_multishift_epi64_epi8(bits, q);
    }
    static constexpr ByteTable kFirst = GatherUVTable(0);
    static constexpr ByteTable kSecond = GatherUVTable(16);
    __m512i first = _mm512_permutex2var_epi8(bytes[0], LoadTable(kFirst), bytes[1]);
    __m512i second = _mm512_permutex2var_epi8(bytes[2], LoadTable(kSecond), bytes[3]);
    return _mm512_mask_blend_epi8(0xFFFF0000FFFF0000ull, first, second);
}

template <class Pixels>
ROW_INLINE void YV12Block(const uint8_t* src0, const uint8_t* src1, uint8_t* y0, uint8_t* y1,
                          uint8_t* u, uint8_t* v) {
    __m512i top[4], bottom[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        top[i] = Pixels::Load(src0 + 16 * Pixels::kBytes * i);
        bottom[i] = Pixels::Load(src1 + 16 * Pixels::kBytes * i);
    }
    Store512(y0, Luma601x64(top));
    Store512(y1, Luma601x64(bottom));
    __m512i uv = Chroma601x64(top, bottom);
    Store256(u, _mm512_castsi512_si256(uv));
    Store256(v, _mm512_extracti64x4_epi64(uv, 1));
}

template <class Pixels>
void RGBToYV12RowPair(const uint8_t* src0, const uint8_t* src1, uint8_t* y0, uint8_t* y1,
                      uint8_t* u, uint8_t* v, int width, RGBToYV12RowPairFn narrow) {
    auto body = [&](int x) {
        const int offset = Pixels::kBytes * x;
        YV12Block<Pixels>(src0 + offset, src1 + offset, y0 + x, y1 + x, u + x / 2, v + x / 2);
    };
    AnyRow<64>(width, 0, body, [&](int count) { narrow(src0, src1, y0, y1, u, v, count); });
}

}  // namespace

void BGR32ToYV12RowPair_AVX512(const uint8_t* src0, const uint8_t* src1, uint8_t* y0, uint8_t* y1,
                               uint8_t* u, uint8_t* v, int width) {
    RGBToYV12RowPair<BGRXPixels>(src0, src1, y0, y1, u, v, width, BGR32ToYV12RowPair_AVX2);
}

void BGR24ToYV12RowPair_AVX512(const uint8_t* src0, const uint8_t* src1, uint8_t* y0, uint8_t* y1,
                               uint8_t* u, uint8_t* v, int width) {
    RGBToYV12RowPair<BGRPixels>(src0, src1, y0, y1, u, v, width, BGR24ToYV12RowPair_AVX2);
}
