// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include "options.h"
#include "source.h"
#include "subtitle_window.h"

// Reads samples until the end of the stream (or --frames), writes the
// outputs the options ask for and prints what it got. subtitles, when not
// null, is the window given to EnableSubtitle. Throws PlayError.
void Play(const Options& options, Source& source, SubtitleWindow* subtitles);
