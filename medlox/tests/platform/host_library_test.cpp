// SPDX-License-Identifier: LGPL-2.1-or-later
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "medlox/host_string.h"
#include "medlox/host_window.h"

namespace {

// Checks the string and window-message functions that the library offers its host. The string
// cases look at the memory layout, the zero filling and the limits of an allocation. The window
// cases treat a window as a message queue: posts come out in order, a full queue refuses more, and
// a destroyed handle answers with errors. The last two use threads, to show that no post is lost
// or reordered between several posters and one receiver, and that destroying a window ends a wait.
TEST(HostString, LayoutIsLengthPrefixUnitsAndTerminator) {
    const StrovaChar text[] = {'a', 'b', 0x4E2D, 'c'};
    StrovaString s = StrovaStringAllocLen(text, 4);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(StrovaStringLen(s), 4u);
    EXPECT_EQ(StrovaStringByteLen(s), 8u);
    uint32_t prefix;
    // The byte length sits in the four bytes before the pointer: 4 units of 2 bytes give 8, with
    // the terminator left out.
    std::memcpy(&prefix, reinterpret_cast<const char*>(s) - 4, 4);
    EXPECT_EQ(prefix, 8u);
    EXPECT_EQ(std::memcmp(s, text, sizeof text), 0);
    EXPECT_EQ(s[4], 0);
    StrovaStringFree(s);
}

TEST(HostString, WithoutSourceTheUnitsAreZero) {
    StrovaString s = StrovaStringAllocLen(nullptr, 100);
    ASSERT_NE(s, nullptr);
    // The bound is inclusive because s[100] is the terminator behind the 100 units.
    for (uint32_t i = 0; i <= 100; ++i) {
        ASSERT_EQ(s[i], 0);
    }
    StrovaStringFree(s);
}

TEST(HostString, EdgeCases) {
    StrovaString empty = StrovaStringAllocLen(nullptr, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(StrovaStringLen(empty), 0u);
    StrovaStringFree(empty);
    EXPECT_EQ(StrovaStringLen(nullptr), 0u);
    StrovaStringFree(nullptr);
    // 0x80000000 units of 2 bytes need 0x100000000 bytes, one more than a 32-bit prefix can hold;
    // a wrapped length would be 0.
    EXPECT_EQ(StrovaStringAllocLen(nullptr, 0x80000000u), nullptr)
        << "a byte length past 32 bits is refused";
}

TEST(HostWindow, MessagesComeOutInPostingOrder) {
    StrovaWindow window = StrovaWindowCreate();
    ASSERT_NE(window, 0u);
    for (int i = 0; i < 3; ++i) {
        // The negated lParam shows that signed values such as -2 pass through unchanged.
        ASSERT_EQ(StrovaWindowPost(window, 29735, static_cast<uintptr_t>(i), -i), 1);
    }
    StrovaMessage message{};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(StrovaWindowPeekMessage(window, &message), 1);
        EXPECT_EQ(message.window, window);
        EXPECT_EQ(message.message, 29735u);
        EXPECT_EQ(message.wParam, static_cast<uintptr_t>(i));
        EXPECT_EQ(message.lParam, -i);
    }
    // An empty queue on a live window gives 0, while a window that is gone gives -1.
    EXPECT_EQ(StrovaWindowPeekMessage(window, &message), 0);
    EXPECT_EQ(StrovaWindowGetMessage(window, &message, 0), 0) << "time-out on an empty queue";
    EXPECT_EQ(StrovaWindowDestroy(window), 1);
}

TEST(HostWindow, DestroyedOrUnknownWindowsRefuseEverything) {
    StrovaWindow window = StrovaWindowCreate();
    ASSERT_EQ(StrovaWindowDestroy(window), 1);
    StrovaMessage message{};
    // Post and Destroy report failure as 0, but the two reading calls need -1, since 0 already
    // means that no message came.
    EXPECT_EQ(StrovaWindowPost(window, 1, 0, 0), 0);
    EXPECT_EQ(StrovaWindowPeekMessage(window, &message), -1);
    EXPECT_EQ(StrovaWindowGetMessage(window, &message, 10), -1);
    EXPECT_EQ(StrovaWindowDestroy(window), 0);
    EXPECT_EQ(StrovaWindowPost(0, 1, 0, 0), 0);
}

TEST(HostWindow, PostsFailOnceTheQueueIsFull) {
    StrovaWindow window = StrovaWindowCreate();
    // Nothing reads meanwhile, so exactly the limit is accepted and the next post is refused.
    for (int i = 0; i < STROVA_WINDOW_QUEUE_LIMIT; ++i) {
        ASSERT_EQ(StrovaWindowPost(window, 1, 0, 0), 1);
    }
    EXPECT_EQ(StrovaWindowPost(window, 1, 0, 0), 0);
    StrovaWindowDestroy(window);
}

TEST(HostWindow, ReceiverThreadGetsEveryPostOfSeveralPosters) {
    StrovaWindow window = StrovaWindowCreate();
    constexpr int kPosters = 4;
    constexpr int kEach = 500;
    std::vector<int> seen(kPosters, 0);
    bool ordered = true;
    std::thread receiver([&] {
        StrovaMessage message{};
        for (int received = 0; received < kPosters * kEach; ++received) {
            if (StrovaWindowGetMessage(window, &message, -1) != 1) {
                return;
            }
            int poster = static_cast<int>(message.wParam);
            // seen[poster] is both the count so far and the next lParam due: after messages 0 and
            // 1 it is 2, so a 3 arriving next clears `ordered`.
            ordered = ordered && message.lParam == seen[poster];
            ++seen[poster];
        }
    });
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        // Captured by value, because p changes while the threads run.
        posters.emplace_back([=] {
            for (int i = 0; i < kEach; ++i) {
                // A refused post can mean a full queue, so the poster yields and tries the same
                // message again until the receiver has made room.
                while (StrovaWindowPost(window, 7, static_cast<uintptr_t>(p), i) != 1) {
                    std::this_thread::yield();
                }
            }
        });
    }
    for (auto& poster : posters) {
        poster.join();
    }
    // Only the receiver writes `seen` and `ordered`; joining it first makes them readable here
    // without a lock.
    receiver.join();
    EXPECT_EQ(seen, std::vector<int>(kPosters, kEach));
    EXPECT_TRUE(ordered) << "each poster's messages arrive in its order";
    StrovaWindowDestroy(window);
}

TEST(HostWindow, DestroyWakesAWaitingReceiver) {
    StrovaWindow window = StrovaWindowCreate();
    int result = 0;
    std::thread receiver([&] {
        StrovaMessage message{};
        result = StrovaWindowGetMessage(window, &message, -1);
    });
    // Gives the receiver time to enter its unlimited wait, so that the destroy meets a thread
    // already blocked.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    StrovaWindowDestroy(window);
    receiver.join();
    EXPECT_EQ(result, -1);
}

}  // namespace
