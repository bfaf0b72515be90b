// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "medlox/decoder.h"

// The six-character, space-padded name of an output type for log lines;
// "NOTUSE" for a value outside 1 to 8.
const char* VideoOutputTypeName(VideoOutputType nType);
