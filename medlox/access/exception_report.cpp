// SPDX-License-Identifier: LGPL-2.1-or-later
#include "access/exception_report.h"

#include <cinttypes>

#include "log/log_writer.h"

namespace {
constexpr uint32_t kMaxParams = 15;
}

int ReportException(const char* function_name, int line, const ExceptionInfo* info) {
    if (info == nullptr) {
        return 1;
    }
    if (function_name != nullptr) {
        g_LogWriter.Log(LOG_TRACE, "Exception    : Func: %s,Line: %d\r\n", function_name, line);
    }
    // Addresses and parameters are machine words: printed whole, never cut
    // to 32 bits, with at least eight digits.
    g_LogWriter.Log(LOG_TRACE, "Code         : 0x%.8X\r\n", info->code);
    g_LogWriter.Log(LOG_TRACE, "Address      : 0x%.8" PRIXPTR "\r\n", info->address);
    g_LogWriter.Log(LOG_TRACE, "Flags        : 0x%.8X\r\n", info->flags);
    g_LogWriter.Log(LOG_TRACE, "NumberParams : 0x%.8X\r\n", info->number_params);
    // The line above logs the count as stored, while the loop is capped: 20 is logged as
    // 0x00000014 but only Params[00] to Params[14] follow. An access violation described by the
    // fault guard has 2, the access kind and then the data address.
    uint32_t count = info->number_params < kMaxParams ? info->number_params : kMaxParams;
    for (uint32_t i = 0; i < count; ++i) {
        g_LogWriter.Log(LOG_TRACE, "Params[%.2d]   : 0x%.8" PRIXPTR "\r\n", static_cast<int>(i),
                        info->params[i]);
    }
    return 1;
}
