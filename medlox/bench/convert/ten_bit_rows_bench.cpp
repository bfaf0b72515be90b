// SPDX-License-Identifier: LGPL-2.1-or-later
// ten_bit_rows_bench [REPETITIONS]: the narrowing of a 3840x2160 10-bit
// 4:2:0 picture to YV12 planes (what CVDConvert does for a yuv420p10
// picture) with the rows of each kind and level, beside memcpy of the
// 8-bit output. The sources cycle through four pictures (100 MB, more
// than the last-level cache holds), so that every picture is read from
// memory as a decoded picture is. Runs of all rows are interleaved;
// prints the median and minimum time per picture of each.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/cpu_flags.h"
#include "convert/row_10bit.h"

namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;
constexpr int kPictures = 4;
constexpr size_t kLuma = static_cast<size_t>(kWidth) * kHeight;
constexpr size_t kSamples = kLuma * 3 / 2;

struct Row {
    std::string name;
    NarrowRowFn narrow;  // null: memcpy of the output
};

// Every plane's rows one after another, as the planes lie in the picture.
void NarrowPicture(NarrowRowFn narrow, const uint16_t* src, uint8_t* dst) {
    for (int r = 0; r < kHeight; ++r) narrow(src + r * kWidth, dst + r * kWidth, kWidth);
    const int chroma_width = kWidth / 2;
    for (int r = 0; r < kHeight; ++r) {
        narrow(src + kLuma + r * chroma_width, dst + kLuma + r * chroma_width, chroma_width);
    }
    StoreFence();
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::atoi(argv[1]) : 15;
    // Every row needs one time at least for its median and minimum.
    if (repetitions < 1) {
        std::fprintf(stderr, "usage: %s [REPETITIONS, 1 or more]\n", argv[0]);
        return 2;
    }
    std::vector<Row> rows = {{"memcpy of the output", nullptr}, {"C", NarrowRow10_C}};
    if (g_nKernelLevel >= KERNEL_AVX2) {
        rows.push_back({"AVX2", NarrowRow10_AVX2});
        rows.push_back({"AVX2 streamed", NarrowRow10Streamed_AVX2});
    }
    if (g_nKernelLevel >= KERNEL_AVX512) {
        rows.push_back({"AVX-512", NarrowRow10_AVX512});
    }
    std::vector<std::vector<uint16_t>> sources(kPictures, std::vector<uint16_t>(kSamples));
    uint32_t state = 1;
    for (auto& source : sources) {
        for (auto& word : source) {
            state = state * 1664525u + 1013904223u;
            word = static_cast<uint16_t>(state >> 22);
        }
    }
    // The output as picture buffers are: aligned to 64, written each time.
    std::vector<uint8_t> storage(kSamples + 64);
    auto* out = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(storage.data()) + 63) &
                                           ~uintptr_t{63});

    std::vector<std::vector<double>> times(rows.size());
    int picture = 0;
    for (int k = 0; k < repetitions; ++k) {
        for (size_t i = 0; i < rows.size(); ++i) {
            const uint16_t* src = sources[picture++ % kPictures].data();
            const auto start = std::chrono::steady_clock::now();
            if (rows[i].narrow) {
                NarrowPicture(rows[i].narrow, src, out);
            } else {
                memcpy(out, src, kSamples);
            }
            const auto end = std::chrono::steady_clock::now();
            times[i].push_back(std::chrono::duration<double, std::milli>(end - start).count());
        }
    }
    std::printf("| narrowing of 3840x2160 yuv420p10 to YV12 | median (ms) | minimum (ms) |\n");
    std::printf("|---|---|---|\n");
    for (size_t i = 0; i < rows.size(); ++i) {
        std::vector<double>& t = times[i];
        std::sort(t.begin(), t.end());
        std::printf("| %s | %.3f | %.3f |\n", rows[i].name.c_str(), t[t.size() / 2], t[0]);
    }
    return 0;
}
