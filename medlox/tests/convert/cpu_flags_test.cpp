// SPDX-License-Identifier: LGPL-2.1-or-later
#include "convert/cpu_flags.h"

#include <gtest/gtest.h>

#include "reference.h"

// Runs processor detection from cleared flags, inside a scope that puts the globals back, and
// checks the flag bits and kernel level it leaves.
TEST(CpuFlagsTest, DetectionOnX86_64FindsMmxAndSseOnly) {
    ref::ScopedCPU restore(0);
    DetectCPUFlags();
    EXPECT_EQ(g_nCPUFlags, CPU_MMX | CPU_SSE);
}

TEST(CpuFlagsTest, KernelLevelFollowsTheProcessor) {
    ref::ScopedCPU restore(0, KERNEL_C);
    DetectCPUFlags();
    // The highest level this processor can run.
    EXPECT_EQ(g_nKernelLevel, ref::KernelLevels().back());
}
