// SPDX-License-Identifier: LGPL-2.1-or-later
#include "platform/init_order.h"
#include "log/log_writer.h"

// Gives the log writer priority 101, the lowest in init_order.h, so it is built first.
CLogWriter g_LogWriter __attribute__((init_priority(MEDLOX_INIT_LOG_WRITER)));
