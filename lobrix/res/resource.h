// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

// Resource numbers of Lobrix.dll; the registration scripts and the toolbox
// entry refer to them by number.
#define IDS_PROJNAME 100
#define IDR_LOBRIX 101
#define IDB_STROVAFILE 102
#define IDR_STROVAFILE 103
