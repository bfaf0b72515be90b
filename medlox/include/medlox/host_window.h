// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef MEDLOX_HOST_WINDOW_H
#define MEDLOX_HOST_WINDOW_H

/*
 * Message windows: a target that Medlox posts to (subtitle packets) and the
 * host reads from. Posting never blocks and never runs host code on the
 * poster's thread; the host waits for messages on its own thread or drains
 * them when it likes. A handle is a number, so posting to a destroyed window
 * fails cleanly. Provided by libmedlox-host.so.
 */

#include <stdint.h>

#include "medlox/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uintptr_t StrovaWindow;

typedef struct StrovaMessage {
    StrovaWindow window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
} StrovaMessage;

/* Most messages a window holds before posts to it fail. */
#define STROVA_WINDOW_QUEUE_LIMIT 10000

/* A new window; 0 when none can be made. */
MEDLOX_EXPORT StrovaWindow StrovaWindowCreate(void);

/* Destroys the window. Messages still queued are dropped, their payloads
 * with them unfreed, as for any window that goes away with posts pending. */
MEDLOX_EXPORT int StrovaWindowDestroy(StrovaWindow window);

/* Queues a message and returns at once: 1 when queued, 0 when the window
 * does not exist or its queue is full. */
MEDLOX_EXPORT int StrovaWindowPost(StrovaWindow window, uint32_t message, uintptr_t wParam,
                                   intptr_t lParam);

/* Takes the oldest message, waiting up to `timeoutMs` (negative: forever).
 * Returns 1 with `out` filled, 0 on time-out, -1 when the window does not
 * exist or is destroyed while waiting. */
MEDLOX_EXPORT int StrovaWindowGetMessage(StrovaWindow window, StrovaMessage* out, int timeoutMs);

/* Takes the oldest message without waiting: 1 with `out` filled, 0 when the
 * queue is empty, -1 when the window does not exist. */
MEDLOX_EXPORT int StrovaWindowPeekMessage(StrovaWindow window, StrovaMessage* out);

#ifdef __cplusplus
}
#endif

#endif
