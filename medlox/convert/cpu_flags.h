// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <cstdint>

// Processor features that decide which formula a conversion uses.
constexpr uint32_t CPU_MMX = 0x01;
constexpr uint32_t CPU_SSE = 0x04;

// Filled once at load by DetectCPUFlags, read-only afterwards.
extern uint32_t g_nCPUFlags;

// Which instruction set carries the row kernels. This only changes speed:
// every level gives the same bytes for a given formula.
enum KernelLevel : uint32_t {
    KERNEL_C = 0,
    KERNEL_AVX2 = 2,
    // AVX-512 F, BW, VNNI and VBMI, on top of AVX2.
    KERNEL_AVX512 = 3,
};
extern uint32_t g_nKernelLevel;

// Reads CPUID leaf 1 into g_nCPUFlags (CPU_MMX from EDX bit 23, CPU_SSE
// from EDX bit 25) and picks g_nKernelLevel: the highest level whose
// extensions the processor and the system (saved register state) support.
void DetectCPUFlags();
