// SPDX-License-Identifier: LGPL-2.1-or-later
// Conversion speed beside libyuv, libswscale and memcpy of the same output
// size, at 1280x720 and 1920x1080. Every benchmark is named
// "<conversion>/<implementation>/<width>x<height>"; ratios.py compares them.
#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}
#include <emmintrin.h>
#include <libyuv.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "access/guarded_heap.h"
#include "convert/blitters.h"
#include "convert/cpu_flags.h"
#include "convert/kernels.h"
#include "convert/rgb_coefficients.h"
#include "convert/vd_convert.h"
#include "medlox/rgb_to_yuv.h"

namespace {

struct Frame {
    int width, height;
    std::vector<uint8_t> y, u, v, argb, rgb24, out_storage;
    uint8_t* out_data;
    // The RGB sources (of the RGB-to-YUV exports) only when asked for.
    Frame(int w, int h, bool rgb_sources = true)
        : width(w),
          height(h),
          y(w * h),
          u(w * h / 4),
          v(w * h / 4),
          argb(rgb_sources ? 4 * w * h : 0),
          rgb24(rgb_sources ? 3 * w * h : 0),
          out_storage(4 * w * h + 128) {
        // Aligned to 64, like the decoder's large blocks.
        out_data = reinterpret_cast<uint8_t*>(
            (reinterpret_cast<uintptr_t>(out_storage.data()) + 63) & ~uintptr_t{63});
        uint32_t state = 1;
        for (auto* plane : {&y, &u, &v, &argb, &rgb24, &out_storage}) {
            for (auto& b : *plane) {
                state = state * 1664525u + 1013904223u;
                b = static_cast<uint8_t>(state >> 24);
            }
        }
    }
};

// One frame per size, made once.
Frame& CachedFrame(int width) {
    // Both sizes are built on the first call, whichever is asked for; every width other than 1280
    // gets the larger frame.
    static Frame hd(1280, 720);
    static Frame full_hd(1920, 1080);
    return width == 1280 ? hd : full_hd;
}

// The cold-cache mode: so many frames (sources and outputs) that cycling
// through them leaves none in the caches, as in a decode loop, where the
// decoder's own work comes between two conversions. 128 MiB by default,
// four times this machine's last-level cache (32 MiB); --cold_bytes=N
// sets another size.
size_t g_cold_bytes = size_t{128} << 20;

struct ColdFrames {
    std::vector<std::unique_ptr<Frame>> frames;
    size_t next = 0;
    explicit ColdFrames(int w, int h) {
        const size_t frame_bytes = static_cast<size_t>(w) * h * 11 / 2;  // I420 + RGB32
        const size_t count = std::max<size_t>(4, (g_cold_bytes + frame_bytes - 1) / frame_bytes);
        for (size_t i = 0; i < count; ++i) frames.push_back(std::make_unique<Frame>(w, h, false));
    }
    Frame& Next() {
        Frame& f = *frames[next];
        next = (next + 1) % frames.size();
        return f;
    }
};

ColdFrames& ColdPool(int width) {
    static ColdFrames hd(1280, 720);
    static ColdFrames full_hd(1920, 1080);
    return width == 1280 ? hd : full_hd;
}

using Body = std::function<void(Frame&)>;

// One pass of a conversion over `frame`, kept from being optimised away.
void RunOnce(const Body& body, Frame& frame) {
    body(frame);
    benchmark::DoNotOptimize(frame.out_data);
    benchmark::ClobberMemory();
}

// The conversion at both sizes, on the same frames each time or, cold, in
// the cold-cache mode, named "<conversion>Cold".
void RegisterMode(const std::string& conversion, const std::string& implementation, Body body,
                  bool cold) {
    for (auto size : {std::pair<int, int>{1280, 720}, {1920, 1080}}) {
        std::string name = conversion + (cold ? "Cold/" : "/") + implementation + "/" +
                           std::to_string(size.first) + "x" + std::to_string(size.second);
        benchmark::RegisterBenchmark(name.c_str(),
                                     [=](benchmark::State& state) {
                                         if (cold) {
                                             ColdFrames& pool = ColdPool(size.first);
                                             for (auto _ : state) RunOnce(body, pool.Next());
                                         } else {
                                             Frame& frame = CachedFrame(size.first);
                                             for (auto _ : state) RunOnce(body, frame);
                                         }
                                     })
            ->Unit(benchmark::kMicrosecond)
            ->ComputeStatistics(
                "min",
                [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
            ->ReportAggregatesOnly(true);
    }
}

void Register(const std::string& conversion, const std::string& implementation, Body body) {
    RegisterMode(conversion, implementation, body, false);
}

// Both modes.
void RegisterBoth(const std::string& conversion, const std::string& implementation, Body body) {
    RegisterMode(conversion, implementation, body, false);
    RegisterMode(conversion, implementation, body, true);
}

// The floor for a conversion: just moving as many bytes as it writes. At 1.5 bytes a pixel,
// 1280x720 gives 1382400 bytes. The source is the argb plane, so bytes_per_pixel must not exceed
// 4.
void Memcpy(Frame& f, double bytes_per_pixel) {
    size_t bytes = static_cast<size_t>(f.width * f.height * bytes_per_pixel);
    memcpy(f.out_data, f.argb.data(), bytes);
}

// Writes the output of a conversion and reads nothing: 16-byte plain
// stores, as the rows make (memset may store past the caches).
void WriteOnly(Frame& f, int bytes_per_pixel) {
    const size_t blocks = static_cast<size_t>(f.width) * f.height * bytes_per_pixel / 16;
    __m128i value = _mm_set1_epi32(static_cast<int>(blocks));
    auto* out = reinterpret_cast<__m128i*>(f.out_data);
    for (size_t i = 0; i < blocks; ++i) _mm_store_si128(out + i, value);
}

void Swscale(Frame& f, AVPixelFormat format, int bytes_per_pixel) {
    // sws_getCachedContext returns the same context while the parameters stay the same and
    // replaces it when the size changes, so the costly setup is paid on the first pass and not on
    // each one.
    static thread_local SwsContext* context = nullptr;
    context = sws_getCachedContext(context, f.width, f.height, AV_PIX_FMT_YUV420P, f.width,
                                   f.height, format, SWS_POINT, nullptr, nullptr, nullptr);
    const uint8_t* src[3] = {f.y.data(), f.u.data(), f.v.data()};
    int src_stride[3] = {f.width, f.width / 2, f.width / 2};
    uint8_t* dst[1] = {f.out_data};
    int dst_stride[1] = {f.width * bytes_per_pixel};
    sws_scale(context, src, src_stride, 0, f.height, dst, dst_stride);
}

// The RGB rows as the blitter ran them before it took single rows: two
// output rows a pass (even sizes only), for comparing the two in one run.
void RowPairs(Frame& f, RGBMatrixRowPairFn rows, int bytes_per_pixel) {
    const int pitch = f.width * bytes_per_pixel;
    for (int j = 0; j < f.height / 2; ++j) {
        const uint8_t* y = f.y.data() + static_cast<size_t>(2 * j) * f.width;
        uint8_t* d = f.out_data + static_cast<size_t>(2 * j) * pitch;
        rows(y, y + f.width, f.u.data() + static_cast<size_t>(j) * (f.width / 2),
             f.v.data() + static_cast<size_t>(j) * (f.width / 2), d, d + pitch, f.width,
             kYuvToRgbBt601Limited);
    }
}

// Times the whole converter path: each pass constructs and sets up a CVDConvert, converts and
// frees the buffer it got back. The result lands in that buffer and not in f.out_data.
void Convert(Frame& f, VideoOutputType type) {
    CVDConvert convert;
    convert.Init(f.width, f.height);
    convert.SetOutputType(type);
    I420Picture picture = {{f.y.data(), f.u.data(), f.v.data()},
                           {f.width, f.width / 2, f.width / 2},
                           f.width,
                           f.height};
    uint8_t* buffer = nullptr;
    int32_t size = 0;
    convert.DoConvert(picture, &buffer, &size);
    TRY_free(buffer, "bench", __LINE__, nullptr);
}

void RegisterAll() {
    RegisterBoth("I420ToRGB32", "ours", [](Frame& f) {
        BitBltFromI420ToRGB(f.width, 32, f.height, f.out_data, 4 * f.width, f.y.data(), f.u.data(),
                            f.v.data(), f.width);
    });
    RegisterBoth("I420ToRGB32", "libyuv", [](Frame& f) {
        libyuv::I420ToARGB(f.y.data(), f.width, f.u.data(), f.width / 2, f.v.data(), f.width / 2,
                           f.out_data, 4 * f.width, f.width, f.height);
    });
    RegisterBoth("I420ToRGB32", "pairs",
                 [](Frame& f) { RowPairs(f, SelectRowKernels().q6_rgb32_matrix, 4); });
    Register("I420ToRGB32", "memcpy", [](Frame& f) { Memcpy(f, 4); });
    RegisterBoth("I420ToRGB32", "write", [](Frame& f) { WriteOnly(f, 4); });

    RegisterBoth("I420ToRGB24", "ours", [](Frame& f) {
        BitBltFromI420ToRGB(f.width, 24, f.height, f.out_data, 3 * f.width, f.y.data(), f.u.data(),
                            f.v.data(), f.width);
    });
    RegisterBoth("I420ToRGB24", "libyuv", [](Frame& f) {
        libyuv::I420ToRGB24(f.y.data(), f.width, f.u.data(), f.width / 2, f.v.data(), f.width / 2,
                            f.out_data, 3 * f.width, f.width, f.height);
    });
    RegisterBoth("I420ToRGB24", "pairs",
                 [](Frame& f) { RowPairs(f, SelectRowKernels().q6_rgb24_matrix, 3); });
    Register("I420ToRGB24", "memcpy", [](Frame& f) { Memcpy(f, 3); });

    Register("I420ToYUY2", "ours", [](Frame& f) {
        BitBltFromI420ToYUY2(f.width, f.height, f.y.data(), f.u.data(), f.v.data(), f.width,
                             f.out_data, 2 * f.width);
    });
    Register("I420ToYUY2", "libyuv", [](Frame& f) {
        libyuv::I420ToYUY2(f.y.data(), f.width, f.u.data(), f.width / 2, f.v.data(), f.width / 2,
                           f.out_data, 2 * f.width, f.width, f.height);
    });
    Register("I420ToYUY2", "memcpy", [](Frame& f) { Memcpy(f, 2); });

    RegisterBoth("I420ToRGB565", "ours", [](Frame& f) {
        BitBltFromI420ToRGB(f.width, 16, f.height, f.out_data, 2 * f.width, f.y.data(), f.u.data(),
                            f.v.data(), f.width);
    });
    Register("I420ToRGB565", "libswscale", [](Frame& f) { Swscale(f, AV_PIX_FMT_RGB565LE, 2); });
    RegisterBoth("I420ToRGB565", "libyuv", [](Frame& f) {
        libyuv::I420ToRGB565(f.y.data(), f.width, f.u.data(), f.width / 2, f.v.data(), f.width / 2,
                             f.out_data, 2 * f.width, f.width, f.height);
    });
    Register("I420ToRGB565", "memcpy", [](Frame& f) { Memcpy(f, 2); });

    Register("ConvertYV12", "ours", [](Frame& f) { Convert(f, VIDEO_OUTPUT_YV12); });
    Register("ConvertYV12", "libyuv", [](Frame& f) {
        uint8_t* y = f.out_data;
        uint8_t* v = y + f.width * f.height;
        uint8_t* u = v + f.width * f.height / 4;
        libyuv::I420Copy(f.y.data(), f.width, f.u.data(), f.width / 2, f.v.data(), f.width / 2, y,
                         f.width, u, f.width / 2, v, f.width / 2, f.width, f.height);
    });
    Register("ConvertYV12", "memcpy", [](Frame& f) { Memcpy(f, 1.5); });

    Register("ConvertNV12", "ours", [](Frame& f) { Convert(f, VIDEO_OUTPUT_NV12); });
    Register("ConvertNV12", "libyuv", [](Frame& f) {
        uint8_t* y = f.out_data;
        libyuv::I420ToNV12(f.y.data(), f.width, f.u.data(), f.width / 2, f.v.data(), f.width / 2, y,
                           f.width, y + f.width * f.height, f.width, f.width, f.height);
    });
    Register("ConvertNV12", "memcpy", [](Frame& f) { Memcpy(f, 1.5); });

    Register("RGB2YUY2", "ours", [](Frame& f) {
        RGB2YUY2(f.width, f.height, f.out_data, 2 * f.width, f.argb.data(), 4 * f.width, 32);
    });
    Register("RGB2YUY2", "libyuv", [](Frame& f) {
        libyuv::ARGBToYUY2(f.argb.data(), 4 * f.width, f.out_data, 2 * f.width, f.width, f.height);
    });
    Register("RGB2YUY2", "memcpy", [](Frame& f) { Memcpy(f, 2); });

    Register("RGB2YUY2From24", "ours", [](Frame& f) {
        RGB2YUY2(f.width, f.height, f.out_data, 2 * f.width, f.rgb24.data(), 3 * f.width, 24);
    });

    Register("RGB2YV12", "ours", [](Frame& f) {
        uint8_t* y = f.out_data;
        uint8_t* u = y + f.width * f.height;
        RGB2YV12(f.width, f.height, y, u, u + f.width * f.height / 4, f.width, f.argb.data(),
                 4 * f.width, 32);
    });
    Register("RGB2YV12", "libyuv", [](Frame& f) {
        uint8_t* y = f.out_data;
        uint8_t* u = y + f.width * f.height;
        libyuv::ARGBToI420(f.argb.data(), 4 * f.width, y, f.width, u, f.width / 2,
                           u + f.width * f.height / 4, f.width / 2, f.width, f.height);
    });
    Register("RGB2YV12", "memcpy", [](Frame& f) { Memcpy(f, 1.5); });

    Register("RGB2YV12From24", "ours", [](Frame& f) {
        uint8_t* y = f.out_data;
        uint8_t* u = y + f.width * f.height;
        RGB2YV12(f.width, f.height, y, u, u + f.width * f.height / 4, f.width, f.rgb24.data(),
                 3 * f.width, 24);
    });
    Register("RGB2YV12From24", "libyuv", [](Frame& f) {
        uint8_t* y = f.out_data;
        uint8_t* u = y + f.width * f.height;
        libyuv::RGB24ToI420(f.rgb24.data(), 3 * f.width, y, f.width, u, f.width / 2,
                            u + f.width * f.height / 4, f.width / 2, f.width, f.height);
    });

    Register("ConvertYUY2", "ours", [](Frame& f) { Convert(f, VIDEO_OUTPUT_YUY2); });
    Register("ConvertYUY2", "libyuv", [](Frame& f) {
        libyuv::I420ToYUY2(f.y.data(), f.width, f.u.data(), f.width / 2, f.v.data(), f.width / 2,
                           f.out_data, 2 * f.width, f.width, f.height);
    });

    Register("ConvertUYVY", "ours", [](Frame& f) { Convert(f, VIDEO_OUTPUT_UYVY); });
    Register("ConvertUYVY", "libyuv", [](Frame& f) {
        libyuv::I420ToUYVY(f.y.data(), f.width, f.u.data(), f.width / 2, f.v.data(), f.width / 2,
                           f.out_data, 2 * f.width, f.width, f.height);
    });

    Register("ConvertRGB555", "ours", [](Frame& f) { Convert(f, VIDEO_OUTPUT_RGB555); });
    Register("ConvertRGB555", "libyuv", [](Frame& f) {
        libyuv::I420ToARGB1555(f.y.data(), f.width, f.u.data(), f.width / 2, f.v.data(),
                               f.width / 2, f.out_data, 2 * f.width, f.width, f.height);
    });
}

}  // namespace

int main(int argc, char** argv) {
    // --kernel_level=N runs the rows of a lower level (0 C, 2 AVX2, 3
    // AVX-512) than the one the processor was given.
    for (int i = 1; i < argc; ++i) {
        const char kFlag[] = "--kernel_level=";
        const char kColdFlag[] = "--cold_bytes=";
        if (strncmp(argv[i], kColdFlag, sizeof(kColdFlag) - 1) == 0) {
            g_cold_bytes = static_cast<size_t>(atoll(argv[i] + sizeof(kColdFlag) - 1));
            for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
            --argc;
            --i;
            continue;
        }
        if (strncmp(argv[i], kFlag, sizeof(kFlag) - 1) != 0) continue;
        const uint32_t level = static_cast<uint32_t>(atoi(argv[i] + sizeof(kFlag) - 1));
        if (level > g_nKernelLevel) {
            fprintf(stderr, "kernel level %u is above this processor's %u\n", level,
                    g_nKernelLevel);
            return 1;
        }
        g_nKernelLevel = level;
        for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
        --argc;
        --i;
    }
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
