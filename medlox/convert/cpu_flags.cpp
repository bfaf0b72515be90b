// SPDX-License-Identifier: LGPL-2.1-or-later
#include "convert/cpu_flags.h"

#include <cpuid.h>

#include "platform/init_order.h"

// Probes the processor while static objects are being constructed and leaves two separate answers
// in globals: flags that choose a formula and a level that chooses the row kernels. Both globals
// start as constants, so code running before the detector sees no flags and plain C.
uint32_t g_nCPUFlags = 0;
uint32_t g_nKernelLevel = KERNEL_C;

void DetectCPUFlags() {
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    uint32_t flags = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        if (edx & (1u << 23)) flags |= CPU_MMX;
        if (edx & (1u << 25)) flags |= CPU_SSE;
    }
    g_nCPUFlags = flags;

    // The builtin checks below read data this call fills, and a static constructor may run before
    // it has been filled.
    __builtin_cpu_init();
    uint32_t level = KERNEL_C;
    // AVX-512 is tried only inside this branch because its kernel table still contains AVX2 rows.
    if (__builtin_cpu_supports("avx2")) {
        level = KERNEL_AVX2;
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
            __builtin_cpu_supports("avx512vnni") && __builtin_cpu_supports("avx512vbmi")) {
            level = KERNEL_AVX512;
        }
    }
    g_nKernelLevel = level;
}

namespace {

struct CpuFeatureDetection {
    CpuFeatureDetection() { DetectCPUFlags(); }
};

CpuFeatureDetection g_cpu_feature_detection
    __attribute__((init_priority(MEDLOX_INIT_CPU_FEATURES)));

}  // namespace
