/*
 * Defines the one log writer; priority 101 constructs it ahead of 102 to 104.
 */
#include "platform/init_order.h"
#include "log/log_writer.h"

CLogWriter g_LogWriter __attribute__((init_priority(MEDLOX_INIT_LOG_WRITER)));
