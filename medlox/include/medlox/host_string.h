// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef MEDLOX_HOST_STRING_H
#define MEDLOX_HOST_STRING_H

/*
 * System strings handed between Medlox and its host (subtitle payloads).
 * A string is a pointer to 16-bit units; a 32-bit byte length sits just in
 * front of them and a 16-bit zero just after. The receiver frees it.
 * Provided by libmedlox-host.so.
 */

#include <stdint.h>

#include "medlox/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint16_t StrovaChar;
typedef StrovaChar* StrovaString;

/* A new string of `length` units. With `source` null the units are zero.
 * Returns null when memory runs out or the length does not fit. */
MEDLOX_EXPORT StrovaString StrovaStringAllocLen(const StrovaChar* source, uint32_t length);

/* Frees a string made by StrovaStringAllocLen. Null is allowed. */
MEDLOX_EXPORT void StrovaStringFree(StrovaString string);

/* Length in 16-bit units; 0 for null. */
MEDLOX_EXPORT uint32_t StrovaStringLen(StrovaString string);

/* Length in bytes, without the terminator; 0 for null. */
MEDLOX_EXPORT uint32_t StrovaStringByteLen(StrovaString string);

#ifdef __cplusplus
}
#endif

#endif
