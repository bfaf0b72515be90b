#pragma once

#include <utility>

#include "access/exception_report.h"
#include "access/fault_guard.h"

// Runs one call under the fault guard. On a fault: reports it under `name`
// and `line`, stores `fault_code` in *err (when err is not null) and returns
// `fault_result`; otherwise returns what the call returned. *err is left
// alone when nothing faults.
template <class R, class F>
R GuardedCall(const char* name, int line, int* err, int fault_code, R fault_result, F&& call) {
    R result = fault_result;
    ExceptionInfo info;
    if (RunGuarded([&] { result = call(); }, &info)) {
        return result;
    }
    ReportException(name, line, &info);
    if (err != nullptr) {
        *err = fault_code;
    }
    return fault_result;
}

// The same for a call that returns nothing.
template <class F>
void GuardedVoidCall(const char* name, int line, int* err, int fault_code, F&& call) {
    ExceptionInfo info;
    if (RunGuarded([&] { call(); }, &info)) {
        return;
    }
    ReportException(name, line, &info);
    if (err != nullptr) {
        *err = fault_code;
    }
}
