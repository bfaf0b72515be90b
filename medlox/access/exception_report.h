// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "access/fault_guard.h"

// Writes the report of a caught fault to the log (level TRACE, one line per
// field) and returns 1, the answer that selects the fault branch. Without
// info nothing is written; without a function name the first line is left
// out. At most 15 parameters are printed.
int ReportException(const char* function_name, int line, const ExceptionInfo* info);
