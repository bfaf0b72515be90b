// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <cstdint>
#include <string>

// The decoder's interface names no codec. When the streams of a source do
// not open for want of a decoder (MEDLOX_E_NO_DECODER) or because one did
// not open (MEDLOX_E_CODEC_OPEN_FAILED), this looks at the source with
// FFmpeg itself and names the codecs at fault: "stream 1 (audio): no
// decoder for dts". Empty when it cannot tell (a strv source, say).
std::string CodecTrouble(const std::string& source, int32_t status);
