// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <cstddef>
#include <mutex>

// Large heap blocks (pictures), aligned to a cache line and kept for reuse
// when they are given back.
//
// Aligned, the converters' full-line and non-temporal stores start at the
// block's first byte. Reuse is what makes the alignment affordable: glibc
// carves an aligned block out of a larger chunk and keeps the small ends in
// its per-thread caches, so a freed aligned block can no longer merge with
// its neighbours and the next one is carved from fresh pages; a steady
// stream of pictures then grows the heap and faults every page in again.
// A reused block costs neither a system call nor a page fault.
//
// The blocks stay ordinary heap blocks: free() releases them as well as
// Release() does. Only blocks given to Release() are ever handed out again,
// so a block still in use is never given to a second caller. Thread-safe.
class LargeBlockCache {
public:
    // Smaller blocks are left to malloc.
    static constexpr size_t kMinimumSize = 64 * 1024;
    static constexpr size_t kAlignment = 64;
    // Blocks kept at most; the oldest goes back to the heap first.
    static constexpr int kCapacity = 8;

    constexpr LargeBlockCache() = default;
    // Frees what it keeps.
    ~LargeBlockCache();
    LargeBlockCache(const LargeBlockCache&) = delete;
    LargeBlockCache& operator=(const LargeBlockCache&) = delete;

    static bool IsLarge(size_t size) { return size >= kMinimumSize; }

    // A block of at least `size` bytes (a large size), aligned to
    // kAlignment: a kept one that fits, else a new one. Null when there is
    // no memory.
    void* Allocate(size_t size);

    // Takes back a block from the heap: kept when it is large and aligned,
    // freed otherwise. Null is ignored; a block already kept is not kept
    // twice.
    void Release(void* block);

    // Blocks kept now.
    int Count();

private:
    struct Entry {
        void* block;
        size_t usable;  // malloc_usable_size of the block
    };

    std::mutex mutex_;
    Entry entries_[kCapacity] = {};  // oldest first
    int count_ = 0;
};
