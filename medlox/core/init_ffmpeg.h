// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

// InitFFMPEG is declared with the other exports in the public header.
#include "medlox/decoder.h"
