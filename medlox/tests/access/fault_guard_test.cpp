// SPDX-License-Identifier: LGPL-2.1-or-later
#include "access/fault_guard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "faults.h"

namespace {

struct FaultCase {
    const char* name;
    void (*raise)();
    uint32_t code;
    uint32_t params;       // 2 for an access violation, else 0
    uintptr_t access;      // first parameter
    void* (*data_page)();  // expected second parameter, when known
};

const FaultCase kFaultCases[] = {
    {"read", faults::ReadNoAccessPage, kExceptionAccessViolation, 2, kAccessRead,
     faults::NoAccessPage},
    {"write", faults::WriteReadOnlyPage, kExceptionAccessViolation, 2, kAccessWrite,
     faults::ReadOnlyPage},
    {"execute", faults::RunDataPage, kExceptionAccessViolation, 2, kAccessExecute,
     faults::DataPage},
    {"bus", faults::BusError, kExceptionAccessViolation, 2, kAccessRead, nullptr},
    {"divide", faults::DivideByZero, kExceptionIntDivideByZero, 0, 0, nullptr},
    {"illegal", faults::IllegalInstruction, kExceptionIllegalInstruction, 0, 0, nullptr},
};

TEST(FaultGuard, HandlersAreInstalled) { EXPECT_TRUE(FaultGuardAvailable()); }

TEST(FaultGuard, EachFaultKindIsCaughtAndDescribedInWindowsTerms) {
    for (const FaultCase& c : kFaultCases) {
        SCOPED_TRACE(c.name);
        ExceptionInfo info;
        // Filled with junk first, so that a field the guard does not write, such as flags, cannot
        // pass as zero by luck.
        memset(&info, 0xAB, sizeof info);
        EXPECT_FALSE(RunGuarded([&] { c.raise(); }, &info));
        EXPECT_EQ(info.code, c.code);
        EXPECT_NE(info.address, 0u);
        EXPECT_EQ(info.flags, 0u);
        EXPECT_EQ(info.number_params, c.params);
        if (c.params == 2) {
            EXPECT_EQ(info.params[0], c.access);
        }
        if (c.data_page != nullptr) {
            EXPECT_EQ(info.params[1], reinterpret_cast<uintptr_t>(c.data_page()));
        }
    }
}

// The address jumped to is itself where the failing instruction would be, so for this fault both
// address and params[1] name the data page.
TEST(FaultGuard, ExecuteFaultAddressIsTheTargetOfTheJump) {
    ExceptionInfo info;
    ASSERT_FALSE(RunGuarded([] { faults::RunDataPage(); }, &info));
    EXPECT_EQ(info.address, reinterpret_cast<uintptr_t>(faults::DataPage()));
}

TEST(FaultGuard, CallWithoutFaultRunsOnceAndLeavesInfoAlone) {
    ExceptionInfo info;
    memset(&info, 0x5A, sizeof info);
    ExceptionInfo before = info;
    int calls = 0;
    EXPECT_TRUE(RunGuarded([&] { ++calls; }, &info));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(memcmp(&info, &before, sizeof info), 0);
    // A null record is allowed: the fault is still caught and shows in the return value alone.
    EXPECT_FALSE(RunGuarded([] { faults::IllegalInstruction(); }, nullptr));
}

TEST(FaultGuard, NestedGuardsEachCatchTheirOwnFault) {
    bool inner_returned = true;
    bool after_inner = false;
    ExceptionInfo outer_info;
    bool outer_returned = RunGuarded(
        [&] {
            // The inner guard catches this fault and control comes back here, so the outer
            // callable goes on to its own fault.
            inner_returned = RunGuarded([] { faults::DivideByZero(); }, nullptr);
            after_inner = true;
            faults::WriteReadOnlyPage();
        },
        &outer_info);
    EXPECT_FALSE(inner_returned);
    EXPECT_TRUE(after_inner);
    EXPECT_FALSE(outer_returned);
    EXPECT_EQ(outer_info.params[0], kAccessWrite);
    // Nothing stays armed: the next guard starts clean.
    EXPECT_TRUE(RunGuarded([] {}, nullptr));
}

// Leaving a signal handler without restoring the signal mask can keep SIGSEGV blocked, and the
// next fault would then end the process. Many rounds show that each catch leaves the thread ready
// for another.
TEST(FaultGuard, KeepsWorkingAfterThousandsOfFaults) {
    int caught = 0;
    for (int i = 0; i < 2000; ++i) {
        caught += RunGuarded([] { faults::WriteReadOnlyPage(); }, nullptr) ? 0 : 1;
    }
    EXPECT_EQ(caught, 2000);
}

TEST(FaultGuard, FaultsOnSeveralThreadsAtOnce) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 1000;
    std::atomic<int> ready{0};
    std::vector<int> caught(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ready++;
            // Waits until all four threads have started, so that their faults overlap rather than
            // run one thread after another.
            while (ready < kThreads) {
                std::this_thread::yield();
            }
            for (int i = 0; i < kRounds; ++i) {
                // Each thread starts one row further on: in round 0, threads 0 to 3 raise read,
                // write, execute and bus, so different kinds of fault are mixed across the
                // threads.
                const FaultCase& c =
                    kFaultCases[static_cast<size_t>(i + t) % std::size(kFaultCases)];
                ExceptionInfo info;
                // The code has to match the row this thread raised, which could fail if threads
                // shared one record of the fault.
                if (!RunGuarded([&] { c.raise(); }, &info) && info.code == c.code) {
                    // Each thread writes only its own element and the main thread reads after the
                    // joins, so no lock is needed.
                    caught[static_cast<size_t>(t)]++;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(caught[static_cast<size_t>(t)], kRounds) << "thread " << t;
    }
}

// Takes the folder from MEDLOX_TEST_BINARY_DIR, which must be set: there is no fallback as in
// MediaFile.
std::string ProbePath() {
    return std::string(getenv("MEDLOX_TEST_BINARY_DIR")) + "/access/strv_probe";
}

TEST(FaultGuard, FaultOutsideAnyGuardStillEndsTheProcess) {
    std::string output;
    int status = test_support::RunProgram(ProbePath(), {"unguarded"}, {}, &output);
    EXPECT_NE(status, 0);
    EXPECT_NE(output.find("guarded=0"), std::string::npos) << output;
    EXPECT_EQ(output.find("survived"), std::string::npos) << output;
}

TEST(FaultGuard, FaultOutsideAnyGuardReachesThePreviousHandler) {
    std::string output;
    int status = test_support::RunProgram(ProbePath(), {"chained"}, {}, &output);
    EXPECT_EQ(status, 3);
    EXPECT_NE(output.find("guarded=0"), std::string::npos) << output;
    EXPECT_NE(output.find("previous handler"), std::string::npos) << output;
}

// A host puts its own SIGSEGV and SIGBUS handlers in after the first guarded
// call. From the next InitFFMPEG or CreateDecoder on, faults inside a guard
// are caught again without the host's handler seeing them, and a fault
// outside any guard reaches the host's handler once. A host handler that
// hands faults on to the one it replaced (Medlox's), directly or by putting
// it back and returning, leads on to the handler that was there before
// Medlox, never back to itself; handing on keeps the guards working even
// before Medlox takes the front place back.
TEST(FaultGuard, HandlerInstalledByTheHostLaterIsPutBehindTheGuard) {
    struct Case {
        const char* when;  // where Medlox gets the chance to look again
        const char* host;
        const char* fault;
        int status;
        const char* output;
    };
    // The whole output is compared, so a handler that ran once too often would show as an extra
    // line. In the "none" row Medlox is not put back in front before the two guarded faults, so
    // the host handler is seen once for each of them. Both guards still report 0, and the last
    // fault passes through the host to the original handler.
    const Case cases[] = {
        {"init", "ends", "segv", 3, "first guarded=0\nguarded segv=0 bus=0\nhost handler\n"},
        {"init", "chains", "bus", 4,
         "first guarded=0\nguarded segv=0 bus=0\nhost handler\noriginal handler\n"},
        {"create", "ends", "bus", 3, "first guarded=0\nguarded segv=0 bus=0\nhost handler\n"},
        {"create", "chains", "segv", 4,
         "first guarded=0\nguarded segv=0 bus=0\nhost handler\noriginal handler\n"},
        {"create", "restores", "segv", 4,
         "first guarded=0\nguarded segv=0 bus=0\nhost handler\noriginal handler\n"},
        {"none", "chains", "segv", 4,
         "first guarded=0\nhost handler\nhost handler\nguarded segv=0 bus=0\nhost "
         "handler\noriginal handler\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.when) + " " + c.host + " " + c.fault);
        std::string output;
        int status = test_support::RunProgram(
            ProbePath(), {"late-handler", c.when, c.host, c.fault}, {}, &output);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(output, c.output);
    }
}

}  // namespace
