// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <cstdint>
#include <type_traits>

// What a caught processor fault looked like, with the fields meaning what
// they mean in a Windows exception record, so that every report reads the
// same on every platform.
struct ExceptionInfo {       // Windows meaning of the fields
    uint32_t code;           // e.g. 0xC0000005
    uintptr_t address;       // faulting instruction
    uint32_t flags;          // 0
    uint32_t number_params;  // at most 15
    uintptr_t params[15];
};

// Windows exception codes the guard reports.
constexpr uint32_t kExceptionAccessViolation = 0xC0000005;
constexpr uint32_t kExceptionIllegalInstruction = 0xC000001D;
constexpr uint32_t kExceptionArrayBoundsExceeded = 0xC000008C;
constexpr uint32_t kExceptionFltDivideByZero = 0xC000008E;
constexpr uint32_t kExceptionFltInexactResult = 0xC000008F;
constexpr uint32_t kExceptionFltInvalidOperation = 0xC0000090;
constexpr uint32_t kExceptionFltOverflow = 0xC0000091;
constexpr uint32_t kExceptionFltUnderflow = 0xC0000093;
constexpr uint32_t kExceptionIntDivideByZero = 0xC0000094;
constexpr uint32_t kExceptionIntOverflow = 0xC0000095;
constexpr uint32_t kExceptionPrivilegedInstruction = 0xC0000096;

// First parameter of an access violation: what the faulting access did.
constexpr uintptr_t kAccessRead = 0;
constexpr uintptr_t kAccessWrite = 1;
constexpr uintptr_t kAccessExecute = 8;

// Runs call(context) on this thread. Returns true when it returned normally;
// false when a processor fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL) happened
// inside it, with *info filled (info may be null). Guards nest and work on
// any thread. A fault turns into a jump back here: destructors between the
// fault and the guard do not run and whatever the call held stays held.
bool RunGuarded(void (*call)(void*), void* context, ExceptionInfo* info);

template <class F>
bool RunGuarded(F&& f, ExceptionInfo* info) {
    return RunGuarded([](void* c) { (*static_cast<std::remove_reference_t<F>*>(c))(); }, &f, info);
}

// True when the fault handlers are in place (installs them on first use).
// False only when the process refused them, as a sanitizer can.
bool FaultGuardAvailable();

// Puts the fault handlers in front again where a handler installed since
// has taken their place (and installs them if no guard has run yet). The
// handler found there gets the faults outside any guard from then on; a
// fault it hands back to ours goes on to the handler before it. Costs a few
// system calls: InitFFMPEG and CreateDecoder call it, the guarded calls do
// not. Returns what FaultGuardAvailable would.
bool ReinstallFaultHandlers();
