// SPDX-License-Identifier: LGPL-2.1-or-later
#include "medlox/host_window.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

// Gives each window handle a message queue that threads can post to and wait on. The registry maps
// handles to shared queues under its own mutex, which is released before a queue's mutex is taken.
// Posting appends and wakes one waiter, while getting and peeking both remove from the front.
// Destroying takes the handle out of the registry first, then marks the queue so that threads
// already holding it stop.
struct WindowQueue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<StrovaMessage> messages;
    bool destroyed = false;
};

// Handles are numbers looked up here, never pointers, so a stale handle
// finds nothing instead of freed memory.
class WindowRegistry {
public:
    StrovaWindow Create() {
        std::lock_guard<std::mutex> guard(mutex_);
        // Counting up before use makes the first handle 1, so 0 is not handed out at the start.
        StrovaWindow handle = ++last_handle_;
        windows_[handle] = std::make_shared<WindowQueue>();
        return handle;
    }

    // The shared pointer keeps the queue alive for a caller even if Remove drops the registry's
    // reference meanwhile.
    std::shared_ptr<WindowQueue> Find(StrovaWindow handle) {
        std::lock_guard<std::mutex> guard(mutex_);
        auto found = windows_.find(handle);
        return found != windows_.end() ? found->second : nullptr;
    }

    std::shared_ptr<WindowQueue> Remove(StrovaWindow handle) {
        std::lock_guard<std::mutex> guard(mutex_);
        auto found = windows_.find(handle);
        if (found == windows_.end()) {
            return nullptr;
        }
        auto queue = found->second;
        windows_.erase(found);
        return queue;
    }

private:
    std::mutex mutex_;
    StrovaWindow last_handle_ = 0;
    std::unordered_map<StrovaWindow, std::shared_ptr<WindowQueue>> windows_;
};

WindowRegistry& Registry() {
    static WindowRegistry* registry =
        new WindowRegistry;  // lives to process exit: posts may come from static teardown
    return *registry;
}

// The caller must hold the queue's mutex. A null `out` still removes the message, discarding it.
bool TakeFront(WindowQueue& queue, StrovaMessage* out) {
    if (queue.messages.empty()) {
        return false;
    }
    if (out != nullptr) {
        *out = queue.messages.front();
    }
    queue.messages.pop_front();
    return true;
}

}  // namespace

StrovaWindow StrovaWindowCreate(void) { return Registry().Create(); }

int StrovaWindowDestroy(StrovaWindow window) {
    auto queue = Registry().Remove(window);
    if (!queue) {
        return 0;
    }
    {
        std::lock_guard<std::mutex> guard(queue->mutex);
        // Set under the mutex so that a waiter cannot test the flag, miss the change and then
        // sleep through the notification.
        queue->destroyed = true;
        queue->messages.clear();
    }
    // Wakes all waiters, since each of them has to see the flag and return -1.
    queue->ready.notify_all();
    return 1;
}

int StrovaWindowPost(StrovaWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    auto queue = Registry().Find(window);
    if (!queue) {
        return 0;
    }
    {
        std::lock_guard<std::mutex> guard(queue->mutex);
        // The flag is tested again here because the window may have been destroyed after Find
        // returned the queue.
        if (queue->destroyed || queue->messages.size() >= STROVA_WINDOW_QUEUE_LIMIT) {
            return 0;
        }
        queue->messages.push_back(StrovaMessage{window, message, wParam, lParam});
    }
    queue->ready.notify_one();
    return 1;
}

// Returns 1 with a message, 0 on timeout and -1 when the window is unknown or is destroyed during
// the wait.
int StrovaWindowGetMessage(StrovaWindow window, StrovaMessage* out, int timeoutMs) {
    auto queue = Registry().Find(window);
    if (!queue) {
        return -1;
    }
    std::unique_lock<std::mutex> lock(queue->mutex);
    auto has_news = [&] { return queue->destroyed || !queue->messages.empty(); };
    // A negative timeout waits without limit; 0 tests the queue once and returns.
    if (timeoutMs < 0) {
        queue->ready.wait(lock, has_news);
    } else if (!queue->ready.wait_for(lock, std::chrono::milliseconds(timeoutMs), has_news)) {
        return 0;
    }
    if (queue->destroyed) {
        return -1;
    }
    return TakeFront(*queue, out) ? 1 : 0;
}

int StrovaWindowPeekMessage(StrovaWindow window, StrovaMessage* out) {
    auto queue = Registry().Find(window);
    if (!queue) {
        return -1;
    }
    std::lock_guard<std::mutex> guard(queue->mutex);
    // Never waits for a message: an empty queue gives 0.
    return TakeFront(*queue, out) ? 1 : 0;
}
