// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <cstddef>

// malloc and free of the C runtime under a fault guard. A fault is reported
// under the caller's name and line, stores -9192 in *err (when err is not
// null) and makes TRY_malloc return null. Blocks from TRY_malloc are given
// back with TRY_free (or free). Large blocks (pictures) are aligned to 64
// bytes and reused after TRY_free: see LargeBlockCache.
void* TRY_malloc(size_t size, const char* function_name, int line, int* err);
void TRY_free(void* block, const char* function_name, int line, int* err);
