// SPDX-License-Identifier: LGPL-2.1-or-later
#include "platform/recursive_lock.h"

namespace platform {

// Wraps a pthread mutex of the recursive type, so each lock or successful try_lock by the owning
// thread needs its own unlock before another thread can enter.
RecursiveLock::RecursiveLock() {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mutex_, &attributes);
    // The mutex keeps its settings after the attributes object is destroyed.
    pthread_mutexattr_destroy(&attributes);
}

RecursiveLock::~RecursiveLock() { pthread_mutex_destroy(&mutex_); }

void RecursiveLock::lock() { pthread_mutex_lock(&mutex_); }

bool RecursiveLock::try_lock() { return pthread_mutex_trylock(&mutex_) == 0; }

void RecursiveLock::unlock() { pthread_mutex_unlock(&mutex_); }

}  // namespace platform
