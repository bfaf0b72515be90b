// SPDX-License-Identifier: LGPL-2.1-or-later
// A guarded call without a fault next to the same call made bare: the guard
// should add no more than a few nanoseconds.
#include <benchmark/benchmark.h>

#include "access/fault_guard.h"
#include "access/ffmpeg_wrapper.h"

namespace {

__attribute__((noinline)) void Work(void* context) {
    int* counter = static_cast<int*>(context);
    benchmark::DoNotOptimize(++*counter);
}

// Called through a pointer the compiler cannot see through, like the guard does.
void (*volatile g_work)(void*) = Work;

void BM_BareCall(benchmark::State& state) {
    int counter = 0;
    for (auto _ : state) {
        g_work(&counter);
    }
}
BENCHMARK(BM_BareCall);

void BM_GuardedCall(benchmark::State& state) {
    int counter = 0;
    ExceptionInfo info;
    for (auto _ : state) {
        benchmark::DoNotOptimize(RunGuarded(g_work, &counter, &info));
    }
}
BENCHMARK(BM_GuardedCall);

void BM_BareFindDecoder(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(avcodec_find_decoder(AV_CODEC_ID_MPEG4));
    }
}
BENCHMARK(BM_BareFindDecoder);

void BM_GuardedFindDecoder(benchmark::State& state) {
    int err = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(CFFMPEGWrapper::TRY_avcodec_find_decoder(AV_CODEC_ID_MPEG4, &err));
    }
}
BENCHMARK(BM_GuardedFindDecoder);

}  // namespace
