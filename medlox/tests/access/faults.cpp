// SPDX-License-Identifier: LGPL-2.1-or-later
#include "faults.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

namespace faults {
namespace {

// Raises real processor faults on demand, mostly by touching memory mapped with a protection that
// forbids the access. The page getters keep their page in a static and never unmap it, so repeated
// calls return the same address and a test can compare it with the reported one.
void* MapPage(int protection) {
    void* page = mmap(nullptr, 4096, protection, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return page == MAP_FAILED ? nullptr : page;
}

}  // namespace

void* NoAccessPage() {
    static void* page = MapPage(PROT_NONE);
    return page;
}

void* ReadOnlyPage() {
    static void* page = MapPage(PROT_READ);
    return page;
}

void* DataPage() {
    static void* page = MapPage(PROT_READ | PROT_WRITE);
    return page;
}

void ReadNoAccessPage() {
    // The volatile read must really happen, although its value is not used.
    volatile char value = *static_cast<volatile char*>(NoAccessPage());
    (void)value;
}

void WriteReadOnlyPage() { *static_cast<volatile char*>(ReadOnlyPage()) = 1; }

void RunDataPage() {
    auto code = reinterpret_cast<void (*)()>(DataPage());
    // Hide where the pointer came from so nothing is assumed about the call.
    asm volatile("" : "+r"(code));
    code();
}

void DivideByZero() {
    int dividend = 1;
    int divisor = 0;
    // cltd extends eax into edx, the pair that idivl divides. In assembly the compiler can neither
    // fold nor drop the division.
    asm volatile("cltd\n\tidivl %[divisor]"
                 : "+a"(dividend)
                 : [divisor] "r"(divisor)
                 : "edx", "cc");
}

void IllegalInstruction() { asm volatile("ud2"); }

void BusError() {
    // An empty file mapped for one page: touching it raises SIGBUS.
    static void* page = [] {
        char name[] = "/tmp/medlox-bus-XXXXXX";
        int fd = mkstemp(name);
        // The mapping keeps the nameless, zero-length file alive, so even its first page lies past
        // the end.
        unlink(name);
        void* mapped = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
        close(fd);
        return mapped;
    }();
    volatile char value = *static_cast<volatile char*>(page);
    (void)value;
}

}  // namespace faults
