// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

// The order in which the library's static objects are built at load; they
// are torn down in the reverse order at unload. Use with
// __attribute__((init_priority(...))).
#define MEDLOX_INIT_LOG_WRITER 101
#define MEDLOX_INIT_CODEC_OPEN_LOCK 102
#define MEDLOX_INIT_STREAM_LIBRARY 103
#define MEDLOX_INIT_CPU_FEATURES 104
