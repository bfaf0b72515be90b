// SPDX-License-Identifier: LGPL-2.1-or-later
#include "access/large_block_cache.h"

#include <malloc.h>

#include <cstdint>
#include <cstdlib>

namespace {

// A kept block serves a request that leaves at most an eighth of it unused.
bool Fits(size_t usable, size_t size) { return usable >= size && usable - size <= usable / 8; }

bool IsAligned(const void* block) {
    return reinterpret_cast<uintptr_t>(block) % LargeBlockCache::kAlignment == 0;
}

}  // namespace

LargeBlockCache::~LargeBlockCache() {
    std::lock_guard<std::mutex> guard(mutex_);
    for (int i = 0; i < count_; ++i) {
        free(entries_[i].block);
    }
    count_ = 0;
}

void* LargeBlockCache::Allocate(size_t size) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // The smallest kept block that fits.
        int best = -1;
        for (int i = 0; i < count_; ++i) {
            if (Fits(entries_[i].usable, size) &&
                (best < 0 || entries_[i].usable < entries_[best].usable)) {
                best = i;
            }
        }
        if (best >= 0) {
            void* block = entries_[best].block;
            for (int i = best; i + 1 < count_; ++i) {
                entries_[i] = entries_[i + 1];
            }
            --count_;
            return block;
        }
    }
    void* block = nullptr;
    return posix_memalign(&block, kAlignment, size) == 0 ? block : nullptr;
}

void LargeBlockCache::Release(void* block) {
    if (block == nullptr) {
        return;
    }
    // Outside the lock: a bad block may fault here, and the fault guard
    // around the caller must not leave the lock taken.
    const size_t usable = malloc_usable_size(block);
    if (!IsLarge(usable) || !IsAligned(block)) {
        free(block);
        return;
    }
    void* oldest = nullptr;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        for (int i = 0; i < count_; ++i) {
            if (entries_[i].block == block) {
                return;
            }
        }
        if (count_ == kCapacity) {
            oldest = entries_[0].block;
            for (int i = 0; i + 1 < count_; ++i) {
                entries_[i] = entries_[i + 1];
            }
            --count_;
        }
        entries_[count_++] = Entry{block, usable};
    }
    free(oldest);
}

int LargeBlockCache::Count() {
    std::lock_guard<std::mutex> guard(mutex_);
    return count_;
}
