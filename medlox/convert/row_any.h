// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

// The one way a wide row covers its pixels: the SIMD body on blocks of
// kBlock pixels, and the narrower row (the C row, or the next narrower SIMD
// row) on a row shorter than one block. Included only by the SIMD row
// files; `static` keeps each file's copy, built for its own instruction
// set, to itself.
//
// The pixels after the last whole block get one more block that ends at
// the row's end. It overlaps the block before it and writes some bytes a
// second time, with the same values: every output byte depends only on the
// input pixels it comes from. That costs less than a padded copy or the C
// row, and it reads and writes nothing outside the row.
//
// body(x) converts the block of kBlock pixels starting at pixel x;
// narrow(count) converts a whole row of count < kBlock pixels. With
// lead > 0 the blocks after the first start at pixel lead (where the
// output reaches an aligned address); the first block covers the pixels
// before it. The body has one call site, so that it is inlined into the
// loop with its constants kept in registers.
template <int kBlock, class Body, class Narrow>
static inline __attribute__((always_inline)) void AnyRow(int width, int lead, Body body,
                                                         Narrow narrow) {
    if (width < kBlock) {
        narrow(width);
        return;
    }
    for (int x = 0;;) {
        body(x);
        if (x + kBlock >= width) break;
        x = x == 0 && lead > 0 ? lead : x + kBlock;
        if (x + kBlock > width) x = width - kBlock;
    }
}
