#pragma once

#include "platform/recursive_lock.h"

// Held around every codec open and close of every decoder, and around
// nothing else. Taken after a decoder's own lock, before the log writer's.
extern platform::RecursiveLock g_CodecOpenLock;
