// SPDX-License-Identifier: LGPL-2.1-or-later
// AVX2 rows of the 10-bit narrowing. This file alone is compiled for AVX2;
// it includes nothing that could share an inline function with code built
// for the baseline.
#include <cstddef>

#include "convert/row_10bit.h"
#include "convert/row_any.h"
#include "convert/row_simd.h"

namespace {

ROW_INLINE __m256i Load(const uint16_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The two kinds of store (row_10bit.h).
struct Cached {
    ROW_INLINE static void Store(uint8_t* p, __m256i v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
    }
    static int Lead(const uint8_t*, int) { return 0; }
};
struct Streamed {
    ROW_INLINE static void Store(uint8_t* p, __m256i v) {
        if ((reinterpret_cast<uintptr_t>(p) & 31) == 0) {
            _mm256_stream_si256(reinterpret_cast<__m256i*>(p), v);
        } else {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
        }
    }
    // Samples before the first block whose output of `bytes` bytes a
    // sample starts on a 32-byte boundary, where one gets there.
    static int Lead(const uint8_t* dst, int bytes) {
        const int misalignment = static_cast<int>(reinterpret_cast<uintptr_t>(dst) & 31);
        return misalignment % bytes == 0 ? (32 - misalignment) % 32 / bytes : 0;
    }
};

// Each word narrowed, before the clamp: at most 16383 for planar words,
// which the unsigned packing saturates to 255; at most 255 for P010 words.
// The additions saturate, so that no word wraps to a small value.
template <const NarrowRounding& kRounding>
struct Narrowing {
    ROW_INLINE static __m256i Words(__m256i w) {
        return _mm256_srli_epi16(_mm256_adds_epu16(w, _mm256_set1_epi16(kRounding.add)),
                                 kRounding.shift);
    }
};
using Planar10 = Narrowing<kNarrow10>;
using P010 = Narrowing<kNarrowP010>;

// The 32 words of a then b as 32 bytes in their order (the packing works
// within each 128-bit lane).
ROW_INLINE __m256i PackInOrder(__m256i a, __m256i b) {
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
}

template <class Kind, class Store>
void NarrowRow(const uint16_t* src, uint8_t* dst, int count, NarrowRowFn narrow) {
    auto body = [&](int i) {
        Store::Store(dst + i,
                     PackInOrder(Kind::Words(Load(src + i)), Kind::Words(Load(src + i + 16))));
    };
    AnyRow<32>(count, Store::Lead(dst, 1), body, [&](int n) { narrow(src, dst, n); });
}

template <class Store>
void NarrowMergeUVRow10(const uint16_t* u, const uint16_t* v, uint8_t* dst, int count) {
    // Clamped words: U in the low byte and V in the high byte of each word
    // is the U,V pair in memory order.
    const __m256i max = _mm256_set1_epi16(255);
    auto body = [&](int i) {
        for (int half = 0; half < 32; half += 16) {
            __m256i uw = _mm256_min_epu16(Planar10::Words(Load(u + i + half)), max);
            __m256i vw = _mm256_min_epu16(Planar10::Words(Load(v + i + half)), max);
            Store::Store(dst + 2 * (i + half), _mm256_or_si256(uw, _mm256_slli_epi16(vw, 8)));
        }
    };
    AnyRow<32>(count, Store::Lead(dst, 2), body,
               [&](int n) { NarrowMergeUVRow10_C(u, v, dst, n); });
}

template <class Store>
void NarrowSplitUVRowP010(const uint16_t* uv, uint8_t* u, uint8_t* v, int count) {
    // Each 32-bit lane is one pair, U in its low word. Packing four
    // registers of 8 pairs leaves groups of 4 pairs in the order
    // 0, 2, 4, 6 | 1, 3, 5, 7, which one permutation puts back.
    const __m256i low = _mm256_set1_epi32(0xFFFF);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    auto body = [&](int i) {
        const uint16_t* p = uv + 2 * static_cast<ptrdiff_t>(i);
        __m256i n0 = P010::Words(Load(p));
        __m256i n1 = P010::Words(Load(p + 16));
        __m256i n2 = P010::Words(Load(p + 32));
        __m256i n3 = P010::Words(Load(p + 48));
        __m256i u01 = _mm256_packus_epi32(_mm256_and_si256(n0, low), _mm256_and_si256(n1, low));
        __m256i u23 = _mm256_packus_epi32(_mm256_and_si256(n2, low), _mm256_and_si256(n3, low));
        __m256i v01 = _mm256_packus_epi32(_mm256_srli_epi32(n0, 16), _mm256_srli_epi32(n1, 16));
        __m256i v23 = _mm256_packus_epi32(_mm256_srli_epi32(n2, 16), _mm256_srli_epi32(n3, 16));
        Store::Store(u + i, _mm256_permutevar8x32_epi32(_mm256_packus_epi16(u01, u23), order));
        Store::Store(v + i, _mm256_permutevar8x32_epi32(_mm256_packus_epi16(v01, v23), order));
    };
    AnyRow<32>(count, Store::Lead(u, 1), body, [&](int n) { NarrowSplitUVRowP010_C(uv, u, v, n); });
}

}  // namespace

void NarrowRow10_AVX2(const uint16_t* src, uint8_t* dst, int count) {
    NarrowRow<Planar10, Cached>(src, dst, count, NarrowRow10_C);
}

void NarrowRowP010_AVX2(const uint16_t* src, uint8_t* dst, int count) {
    NarrowRow<P010, Cached>(src, dst, count, NarrowRowP010_C);
}

void NarrowMergeUVRow10_AVX2(const uint16_t* u, const uint16_t* v, uint8_t* dst, int count) {
    NarrowMergeUVRow10<Cached>(u, v, dst, count);
}

void NarrowSplitUVRowP010_AVX2(const uint16_t* uv, uint8_t* u, uint8_t* v, int count) {
    NarrowSplitUVRowP010<Cached>(uv, u, v, count);
}

void NarrowRow10Streamed_AVX2(const uint16_t* src, uint8_t* dst, int count) {
    NarrowRow<Planar10, Streamed>(src, dst, count, NarrowRow10_C);
}

void NarrowRowP010Streamed_AVX2(const uint16_t* src, uint8_t* dst, int count) {
    NarrowRow<P010, Streamed>(src, dst, count, NarrowRowP010_C);
}

void NarrowMergeUVRow10Streamed_AVX2(const uint16_t* u, const uint16_t* v, uint8_t* dst,
                                     int count) {
    NarrowMergeUVRow10<Streamed>(u, v, dst, count);
}

void NarrowSplitUVRowP010Streamed_AVX2(const uint16_t* uv, uint8_t* u, uint8_t* v, int count) {
    NarrowSplitUVRowP010<Streamed>(uv, u, v, count);
}
