// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <cstdint>

// Functions that raise one real processor fault each, for the guard tests.
// They avoid what the sanitizers would catch first (null pointers, a
// division the compiler can see).
namespace faults {

// A page that cannot be touched, and one that can only be read.
void* NoAccessPage();
void* ReadOnlyPage();
// A readable, writable page that cannot be run.
void* DataPage();

void ReadNoAccessPage();    // SIGSEGV, read
void WriteReadOnlyPage();   // SIGSEGV, write
void RunDataPage();         // SIGSEGV, instruction fetch
void DivideByZero();        // SIGFPE, integer divide
void IllegalInstruction();  // SIGILL
void BusError();            // SIGBUS, a mapping past the end of its file

}  // namespace faults
