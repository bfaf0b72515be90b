// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <cstdint>

#include "core/ffmpeg_objects.h"
#include "platform/recursive_lock.h"

// Held around every codec open and close of every decoder, and around
// nothing else. Taken after a decoder's own lock, before the log writer's.
extern platform::RecursiveLock g_CodecOpenLock;

// Makes the decoder of one stream from its parameters and opens it under
// the codec open lock: 0 with *pCodec set, else the failure, logged. A video
// codec decodes with `video_threads` threads (see DecodeThreadCount); audio
// always with one.
int32_t OpenStreamCodec(const AVStream* stream, int* pFaultSlot, CodecContextPtr* pCodec,
                        int video_threads = 1);

// The threads a host's STREAM_CMD_SET_DECODE_THREADS value asks for: 0 is
// one per core the process may run on, and no more than kMaxDecodeThreads.
constexpr int kMaxDecodeThreads = 16;
int DecodeThreadCount(int requested);
