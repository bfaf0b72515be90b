#pragma once

// InitFFMPEG is declared with the other exports in the public header.
#include "medlox/decoder.h"
