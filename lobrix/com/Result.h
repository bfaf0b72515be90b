// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <winerror.h>

// Passes a failure up: returns the HRESULT of `expression` from the calling
// function when it failed, and goes on otherwise.
#define LOBRIX_RETURN_IF_FAILED(expression)                \
    do {                                                   \
        const HRESULT lobrixFailure_ = (expression);       \
        if (FAILED(lobrixFailure_)) return lobrixFailure_; \
    } while (false)
