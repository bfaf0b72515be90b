// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <cstdarg>
#include <cstddef>

// Formats a log message into `out` exactly as vsnprintf(out, size, format,
// args) does, cut to size - 1 bytes and terminated, and returns the bytes
// written before the terminator (at most size - 1; 0 when size is 0).
//
// The conversions the library's messages use (%d, %i, %u, %x, %X with an
// optional precision and an l, ll or z length, %s and %%) are formatted
// here; a format with anything else goes to vsnprintf whole. This saves
// printf's per-call set-up, which costs a log line more than its own
// formatting does.
size_t FormatLogMessage(char* out, size_t size, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
