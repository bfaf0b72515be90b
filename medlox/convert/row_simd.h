// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

// What every file of wide rows begins with: the intrinsics and ROW_INLINE.
// Only files compiled for a wider instruction set include it; it defines
// no function, so nothing is shared with code built for the baseline.

// GCC 12's AVX-512 headers start some intrinsics from a self-initialised
// register, which -W(maybe-)uninitialized reports once they are inlined.
#if defined(__clang__)
#include <immintrin.h>
#else
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#endif

#define ROW_INLINE inline __attribute__((always_inline))
