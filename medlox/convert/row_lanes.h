// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

// Constants of the wide rows put together from the coefficient tables:
// words and bytes packed into one 32-bit lane, the first one lowest, as in
// memory. `static` keeps each file's copy, built for its own instruction
// set, to itself.

static constexpr int WordPair(int lo, int hi) {
    return static_cast<int>((static_cast<unsigned>(hi) << 16) |
                            (static_cast<unsigned>(lo) & 0xFFFFu));
}

static constexpr int BytesOf(int a, int b, int c, int d) {
    return static_cast<int>(
        (static_cast<unsigned>(a) & 0xFFu) | ((static_cast<unsigned>(b) & 0xFFu) << 8) |
        ((static_cast<unsigned>(c) & 0xFFu) << 16) | ((static_cast<unsigned>(d) & 0xFFu) << 24));
}
