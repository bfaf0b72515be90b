// SPDX-License-Identifier: LGPL-2.1-or-later
#ifndef MEDLOX_EXPORT_H
#define MEDLOX_EXPORT_H

/* Only what is marked with this is visible outside the Medlox libraries. */
#define MEDLOX_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
#define MEDLOX_EXTERN_C extern "C"
#else
#define MEDLOX_EXTERN_C
#endif

#endif
