// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "options.h"

// --window: plays the source in an SDL window, pictures presented at their
// sample times against the sound device's clock (the system's clock
// without sound), until the source ends or the user quits. Throws
// PlayError: kExitBadArgument without a display.
void PlayInWindow(const Options& options);
