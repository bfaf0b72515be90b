// SPDX-License-Identifier: LGPL-2.1-or-later
#include "access/guarded_heap.h"

#include <cstdlib>

#include "medlox/decoder.h"
#include "access/guarded_call.h"
#include "access/large_block_cache.h"

namespace {
// Serves large blocks from one cache shared by the process and the rest from malloc, each call
// under a fault guard.
LargeBlockCache g_LargeBlocks;
}  // namespace

void* TRY_malloc(size_t size, const char* function_name, int line, int* err) {
    // An injected failure is an allocation that failed, not a fault.
    if (fault_injection::Due(fault_injection::Kind::kMalloc)) {
        // *err stays untouched, so null without a fault code means memory ran out.
        return nullptr;
    }
    return GuardedCall<void*>(function_name, line, err, MEDLOX_E_FAULT, nullptr, [&] {
        return LargeBlockCache::IsLarge(size) ? g_LargeBlocks.Allocate(size) : malloc(size);
    });
}

void TRY_free(void* block, const char* function_name, int line, int* err) {
    // No size is known here, so Release gets blocks of both kinds.
    GuardedVoidCall(function_name, line, err, MEDLOX_E_FAULT,
                    [&] { g_LargeBlocks.Release(block); });
}
