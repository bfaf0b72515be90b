// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include "access_test_support.h"
#include "pipora_control.h"

namespace access_test {

// strv://<path>?file=1&IOID=<ioid>
std::string StrvFileUrl(const std::string& path, int ioid);

// A stand-in stream that serves the file named in its URL.
pipora_stub::StreamSpec FileStream();

// Opens a strv file URL for `ioid` (registered beforehand) and probes its
// streams; fails the test and returns null when either fails.
AVFormatContext* OpenProbed(const std::string& url);

}  // namespace access_test
