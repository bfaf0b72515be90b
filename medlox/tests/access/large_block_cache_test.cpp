// SPDX-License-Identifier: LGPL-2.1-or-later
// Large blocks: aligned to 64 bytes, kept when given back and handed out
// again, never to two holders at once, and still plain heap blocks.
#include "access/large_block_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "access/guarded_heap.h"

namespace {

constexpr size_t kPicture = 1920 * 1080 * 4;  // a 1080p RGB32 picture

bool IsAligned(const void* block) {
    return reinterpret_cast<uintptr_t>(block) % LargeBlockCache::kAlignment == 0;
}

TEST(LargeBlockCache, AReleasedBlockIsHandedOutAgainForTheSameSize) {
    LargeBlockCache cache;
    auto* block = static_cast<uint8_t*>(cache.Allocate(kPicture));
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(IsAligned(block));
    memset(block, 0x5a, kPicture);
    cache.Release(block);
    EXPECT_EQ(cache.Count(), 1);
    EXPECT_EQ(cache.Allocate(kPicture), block);
    EXPECT_EQ(cache.Count(), 0);
    cache.Release(block);
}

TEST(LargeBlockCache, AKeptBlockServesOnlyASizeItFitsClosely) {
    struct Case {
        size_t kept;
        size_t asked;
        bool reused;
    };
    const Case cases[] = {
        {kPicture, kPicture, true},
        {kPicture, kPicture - 4096, true},            // a little smaller
        {kPicture, kPicture + kPicture / 16, false},  // larger than the block
        {kPicture, kPicture / 2, false},              // much smaller: half of it would be wasted
        {kPicture, LargeBlockCache::kMinimumSize, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kept << " kept, " << c.asked << " asked");
        LargeBlockCache cache;
        void* kept = cache.Allocate(c.kept);
        cache.Release(kept);
        void* got = cache.Allocate(c.asked);
        ASSERT_NE(got, nullptr);
        EXPECT_TRUE(IsAligned(got));
        EXPECT_EQ(got == kept, c.reused);
        cache.Release(got);
    }
}

TEST(LargeBlockCache, KeepsNoSmallBlockAndNoBlockTwice) {
    LargeBlockCache cache;
    cache.Release(nullptr);
    cache.Release(malloc(100));  // small: freed
    EXPECT_EQ(cache.Count(), 0);

    // A block given back twice is kept once, so it is never handed out twice.
    void* block = cache.Allocate(kPicture);
    cache.Release(block);
    cache.Release(block);
    EXPECT_EQ(cache.Count(), 1);
    void* first = cache.Allocate(kPicture);
    void* second = cache.Allocate(kPicture);
    EXPECT_EQ(first, block);
    EXPECT_NE(second, block);
    cache.Release(first);
    cache.Release(second);
}

TEST(LargeBlockCache, FreesALargeBlockThatIsNotAligned) {
    // It could not be handed out as an aligned one.
    void* unaligned = nullptr;
    std::vector<void*> aligned;  // held until the end, so that malloc gives others
    for (int i = 0; i < 8 && unaligned == nullptr; ++i) {
        void* block = malloc(kPicture);
        if (IsAligned(block)) {
            aligned.push_back(block);
        } else {
            unaligned = block;
        }
    }
    for (void* block : aligned) free(block);
    if (unaligned == nullptr) {
        GTEST_SKIP() << "this malloc gives only 64-byte aligned large blocks";
    }
    LargeBlockCache cache;
    cache.Release(unaligned);
    EXPECT_EQ(cache.Count(), 0);
}

TEST(LargeBlockCache, KeepsAtMostItsCapacityAndFreesTheOldestFirst) {
    LargeBlockCache cache;
    std::vector<void*> blocks;
    for (int i = 0; i < LargeBlockCache::kCapacity + 2; ++i) {
        blocks.push_back(cache.Allocate(LargeBlockCache::kMinimumSize));
    }
    for (void* block : blocks) {
        cache.Release(block);
    }
    EXPECT_EQ(cache.Count(), LargeBlockCache::kCapacity);
    // The newest are still there (the oldest two went back to the heap).
    std::set<void*> handed_out;
    for (int i = 0; i < LargeBlockCache::kCapacity; ++i) {
        handed_out.insert(cache.Allocate(LargeBlockCache::kMinimumSize));
    }
    EXPECT_EQ(handed_out, std::set<void*>(blocks.begin() + 2, blocks.end()));
    for (void* block : handed_out) {
        cache.Release(block);
    }
}

TEST(LargeBlockCache, ABlockIsNeverHeldByTwoThreadsAtOnce) {
    LargeBlockCache cache;
    constexpr int kThreads = 4;
    constexpr int kRounds = 300;
    constexpr size_t kSize = LargeBlockCache::kMinimumSize * 2;
    std::atomic<int> overwritten{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                // Hold one or two blocks, released in either order.
                auto* a = static_cast<uint8_t*>(cache.Allocate(kSize));
                auto* b = round % 3 == 0 ? static_cast<uint8_t*>(cache.Allocate(kSize)) : nullptr;
                const auto mark = static_cast<uint8_t>(t * 16 + round % 16);
                memset(a, mark, kSize);
                if (b != nullptr) memset(b, mark ^ 0xff, kSize);
                std::this_thread::yield();
                if (a[0] != mark || a[kSize - 1] != mark ||
                    (b != nullptr && b[kSize / 2] != (mark ^ 0xff))) {
                    ++overwritten;
                }
                if (round % 2) {
                    cache.Release(a);
                    cache.Release(b);
                } else {
                    cache.Release(b);
                    cache.Release(a);
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(overwritten.load(), 0);
    EXPECT_LE(cache.Count(), LargeBlockCache::kCapacity);
}

TEST(GuardedHeap, LargeBlocksAreAlignedReusedAndFreeableByFree) {
    int err = 4242;
    void* picture = TRY_malloc(kPicture, "CVDConvert::DoRGB32", 1, &err);
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(IsAligned(picture));
    TRY_free(picture, "CMedlox::ReleaseFrame", 2, &err);
    void* next = TRY_malloc(kPicture, "CVDConvert::DoRGB32", 1, &err);
    EXPECT_EQ(next, picture) << "the block given back is used again";
    // Any block from TRY_malloc may still go to free() instead.
    free(next);
    void* record = TRY_malloc(40, "CMedlox::GetNextFrame", 3, &err);
    ASSERT_NE(record, nullptr);
    TRY_free(record, "CMedlox::ReleaseFrame", 4, &err);
    EXPECT_EQ(err, 4242);
}

}  // namespace
