#pragma once

#include <cstdint>

#include "core/ffmpeg_objects.h"
#include "platform/recursive_lock.h"

// Held around every codec open and close of every decoder, and around
// nothing else. Taken after a decoder's own lock, before the log writer's.
extern platform::RecursiveLock g_CodecOpenLock;

// Makes the decoder of one stream from its parameters and opens it under
// the codec open lock: 0 with *pCodec set, else the failure, logged.
int32_t OpenStreamCodec(const AVStream* stream, int* pFaultSlot, CodecContextPtr* pCodec);
