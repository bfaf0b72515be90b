/*
 * Defines the codec open lock with an explicit place in static initialisation.
 */
#include "core/codec_open_lock.h"

#include "platform/init_order.h"

platform::RecursiveLock g_CodecOpenLock __attribute__((init_priority(MEDLOX_INIT_CODEC_OPEN_LOCK)));
