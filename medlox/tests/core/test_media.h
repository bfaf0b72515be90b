// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <string>
#include <vector>

namespace core_test {

// A small media file made with the ffmpeg tool on first use and kept in the
// test build folder under `name` (its extension picks the container).
// `args` are ffmpeg's arguments between "-y" and the output path, inputs
// included. Test programs running at the same time share the file safely.
// Throws std::runtime_error when ffmpeg fails.
const std::string& MakeMedia(const std::string& name, const std::vector<std::string>& args);

}  // namespace core_test
