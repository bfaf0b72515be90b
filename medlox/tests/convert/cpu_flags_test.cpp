#include "convert/cpu_flags.h"

#include <gtest/gtest.h>

#include "reference.h"

TEST(CpuFlagsTest, DetectionOnX86_64FindsMmxAndSseOnly) {
    ref::ScopedCPU restore(0);
    DetectCPUFlags();
    EXPECT_EQ(g_nCPUFlags, CPU_MMX | CPU_SSE);
}

TEST(CpuFlagsTest, KernelLevelFollowsTheProcessor) {
    ref::ScopedCPU restore(0, KERNEL_C);
    DetectCPUFlags();
    EXPECT_EQ(g_nKernelLevel, __builtin_cpu_supports("avx2") ? KERNEL_AVX2 : KERNEL_C);
}
