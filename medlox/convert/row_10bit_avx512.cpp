// SPDX-License-Identifier: LGPL-2.1-or-later
// AVX-512 rows of the 10-bit narrowing (F, BW, VBMI). This file alone is
// compiled for them; it includes nothing that could share an inline
// function with code built for the baseline. Counts below one block take
// the AVX2 rows.

#include <cstddef>

#include "convert/row_10bit.h"
#include "convert/row_any.h"
#include "convert/row_simd.h"

namespace {

ROW_INLINE __m512i Load(const uint16_t* p) { return _mm512_loadu_si512(p); }

// Stores of 64 and of 32 bytes that keep the output in the caches. The
// streamed rows of this level are the AVX2 ones: 64-byte streamed stores
// measured slower than 32-byte ones here (ten_bit_rows_bench).
ROW_INLINE void Store(uint8_t* p, __m512i v) { _mm512_storeu_si512(p, v); }
ROW_INLINE void Store(uint8_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}
// As the AVX2 rows: narrowed words before the clamp.
template <const NarrowRounding& kRounding>
struct Narrowing {
    ROW_INLINE static __m512i Words(__m512i w) {
        return _mm512_srli_epi16(_mm512_adds_epu16(w, _mm512_set1_epi16(kRounding.add)),
                                 kRounding.shift);
    }
};
using Planar10 = Narrowing<kNarrow10>;
using P010 = Narrowing<kNarrowP010>;

// The 64 words of a then b as 64 bytes in their order: the packing leaves
// 8-byte groups a0 b0 a1 b1 a2 b2 a3 b3.
ROW_INLINE __m512i PackInOrder(__m512i a, __m512i b) {
    return _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7),
                                    _mm512_packus_epi16(a, b));
}

template <class Kind>
void NarrowRow(const uint16_t* src, uint8_t* dst, int count, NarrowRowFn narrow) {
    auto body = [&](int i) {
        Store(dst + i, PackInOrder(Kind::Words(Load(src + i)), Kind::Words(Load(src + i + 32))));
    };
    AnyRow<64>(count, 0, body, [&](int n) { narrow(src, dst, n); });
}

void NarrowMergeUVRow10(const uint16_t* u, const uint16_t* v, uint8_t* dst, int count,
                        NarrowMergeUVRowFn narrow) {
    const __m512i max = _mm512_set1_epi16(255);
    auto body = [&](int i) {
        __m512i uw = _mm512_min_epu16(Planar10::Words(Load(u + i)), max);
        __m512i vw = _mm512_min_epu16(Planar10::Words(Load(v + i)), max);
        Store(dst + 2 * i, _mm512_or_si512(uw, _mm512_slli_epi16(vw, 8)));
    };
    AnyRow<32>(count, 0, body, [&](int n) { narrow(u, v, dst, n); });
}

struct ByteTable {
    uint8_t bytes[64];
};

// Byte indexes into two registers of 16 narrowed pairs each (64 and up:
// the second): the U bytes of the 32 pairs, then their V bytes.
constexpr ByteTable SplitTable() {
    ByteTable table = {};
    for (int j = 0; j < 32; ++j) {
        const int pair_byte = j < 16 ? 4 * j : 64 + 4 * (j - 16);
        table.bytes[j] = static_cast<uint8_t>(pair_byte);
        table.bytes[32 + j] = static_cast<uint8_t>(pair_byte + 2);
    }
    return table;
}

void NarrowSplitUVRowP010(const uint16_t* uv, uint8_t* u, uint8_t* v, int count,
                          NarrowSplitUVRowFn narrow) {
    static constexpr ByteTable kSplit = SplitTable();
    const __m512i split = _mm512_loadu_si512(kSplit.bytes);
    auto body = [&](int i) {
        const uint16_t* p = uv + 2 * static_cast<ptrdiff_t>(i);
        __m512i both =
            _mm512_permutex2var_epi8(P010::Words(Load(p)), split, P010::Words(Load(p + 32)));
        Store(u + i, _mm512_castsi512_si256(both));
        Store(v + i, _mm512_extracti64x4_epi64(both, 1));
    };
    AnyRow<32>(count, 0, body, [&](int n) { narrow(uv, u, v, n); });
}

}  // namespace

void NarrowRow10_AVX512(const uint16_t* src, uint8_t* dst, int count) {
    NarrowRow<Planar10>(src, dst, count, NarrowRow10_AVX2);
}

void NarrowRowP010_AVX512(const uint16_t* src, uint8_t* dst, int count) {
    NarrowRow<P010>(src, dst, count, NarrowRowP010_AVX2);
}

void NarrowMergeUVRow10_AVX512(const uint16_t* u, const uint16_t* v, uint8_t* dst, int count) {
    NarrowMergeUVRow10(u, v, dst, count, NarrowMergeUVRow10_AVX2);
}

void NarrowSplitUVRowP010_AVX512(const uint16_t* uv, uint8_t* u, uint8_t* v, int count) {
    NarrowSplitUVRowP010(uv, u, v, count, NarrowSplitUVRowP010_AVX2);
}
