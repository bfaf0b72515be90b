#pragma once

#include "medlox/export.h"

// Called by the host once per process before the first open: makes FFmpeg
// ready and switches the strv protocol on. Returns 0.
MEDLOX_EXTERN_C MEDLOX_EXPORT int InitFFMPEG();
