// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <utility>

#include "access/exception_report.h"
#include "access/fault_guard.h"
#include "access/fault_injection.h"

// Runs one call under the fault guard. On a fault: reports it under `name`
// and `line`, stores `fault_code` in *err (when err is not null) and returns
// `fault_result`; otherwise returns what the call returned. *err is left
// alone when nothing faults. `kind` is what a test's fault injection counts
// the call as (see fault_injection.h).
template <class R, class F>
R GuardedCallAs(fault_injection::Kind kind, const char* name, int line, int* err, int fault_code,
                R fault_result, F&& call) {
    R result = fault_result;
    ExceptionInfo info;
    const bool inject = fault_injection::Due(kind);
    if (RunGuarded(
            [&] {
                if (inject) fault_injection::RaiseFault();
                result = call();
            },
            &info)) {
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
void GuardedVoidCallAs(fault_injection::Kind kind, const char* name, int line, int* err,
                       int fault_code, F&& call) {
    ExceptionInfo info;
    const bool inject = fault_injection::Due(kind);
    if (RunGuarded(
            [&] {
                if (inject) fault_injection::RaiseFault();
                call();
            },
            &info)) {
        return;
    }
    ReportException(name, line, &info);
    if (err != nullptr) {
        *err = fault_code;
    }
}

// The same for calls that fault injection does not count.
template <class R, class F>
R GuardedCall(const char* name, int line, int* err, int fault_code, R fault_result, F&& call) {
    return GuardedCallAs<R>(fault_injection::Kind::kUncounted, name, line, err, fault_code,
                            fault_result, std::forward<F>(call));
}

template <class F>
void GuardedVoidCall(const char* name, int line, int* err, int fault_code, F&& call) {
    GuardedVoidCallAs(fault_injection::Kind::kUncounted, name, line, err, fault_code,
                      std::forward<F>(call));
}
