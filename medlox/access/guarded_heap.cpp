#include "access/guarded_heap.h"

#include <cstdlib>

#include "medlox/decoder.h"
#include "access/guarded_call.h"

void* TRY_malloc(size_t size, const char* function_name, int line, int* err) {
    return GuardedCall<void*>(function_name, line, err, MEDLOX_E_FAULT, nullptr, [&] { return malloc(size); });
}

void TRY_free(void* block, const char* function_name, int line, int* err) {
    GuardedVoidCall(function_name, line, err, MEDLOX_E_FAULT, [&] { free(block); });
}
